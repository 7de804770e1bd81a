#pragma once

#ifndef MORVANE_UI_CONTROLLERS_LAYER
#error "a header of the command layer is included from a library below it"
#endif

// The workspace's commands as data: what each command is called and which keys run it, and
// where it is shown. The menus, the Quick toolbar, the single-key shortcuts and the rows of the
// shortcut help are all built from these two tables, so a caption or a key is written once.

#include <span>

namespace morvane {

// The sections of the shortcut help, in the order it lists them. The help lists the eyedropper,
// the hand and the brush size steps after the library, under "Drawing Tools" again.
enum class HelpSection {
    none,
    help,
    file,
    edit,
    view,
    playback,
    drawing_tools,
    creative_tools,
    library,
    more_drawing_tools,
    layers,
    animation,
    colour,
};

// The category text of a help section.
const char* help_section_title(HelpSection section);

// One command. Its caption and key are those of every entry unless an entry says otherwise.
struct CommandSpec {
    const char* id;
    const char* caption;
    // Qt's portable text; empty for none.
    const char* shortcut = "";
    HelpSection help = HelpSection::none;
    // The help's own wording or key text, where it differs from the caption and the key.
    const char* help_caption = nullptr;
    const char* help_shortcut = nullptr;
    // The key under "colourHotkeys/" that holds the user's own shortcut for the command.
    const char* hotkey = nullptr;
};

// Whether an entry shows a check mark, and its initial state.
enum class Check { none, off, on };

// Where an entry sits: a menu path ("File", "File/Import"), the Quick toolbar or the single-key
// shortcuts of the window.
inline constexpr const char* QUICK_TOOLBAR = "Quick";
inline constexpr const char* SINGLE_KEYS = "keys";

// One place that shows a command, in the order of its menu, toolbar or shortcut list. A menu or
// submenu is created where its first entry stands.
struct CommandEntry {
    const char* place;
    // nullptr: a separator, or in a menu with `slot`, the place of a submenu a family fills.
    const char* command = nullptr;
    // nullptr: the command's caption.
    const char* caption = nullptr;
    // Whether the entry shows the command's key beside its caption.
    bool shows_key = true;
    Check check = Check::none;
    const char* tooltip = nullptr;
    // A single-key entry's own sequence, where it is not the command's key.
    const char* sequence = nullptr;
    bool slot = false;
};

// In the order within each help section that the shortcut help lists them.
std::span<const CommandSpec> command_table();
// Menus in menu-bar order, then the Quick toolbar, then the single keys.
std::span<const CommandEntry> command_entries();

// The command of `id`; nullptr when the table has none.
const CommandSpec* find_command(const char* id);

} // namespace morvane
