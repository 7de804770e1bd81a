/*
 * Describes the program's commands and where they are offered, as two constant arrays joined by
 * command id. COMMANDS holds a row per command with its caption, key and section in the shortcut
 * help. ENTRIES lists, in display order, the menu items, toolbar buttons and single keys that name
 * those commands, written with small constexpr helpers that fill the fields for each kind. The
 * builders of the window walk the entries and resolve each id with find_command, while the help
 * walks the commands. An id used in ENTRIES must therefore have its row in COMMANDS, and nothing
 * checks this at compile time.
 */
#include "ui/commands/command_table.h"

#include <string_view>
#include <unordered_map>

namespace morvane {

namespace {

using H = HelpSection;

// The columns are id, caption, key in Qt's portable text, help section, help caption, help key and
// colour settings key. Trailing columns may be left out; a nullptr only fills a gap before a later
// one. previous_frame, for example, keeps its caption in the help but shows "- or Left Arrow"
// there, because ENTRIES gives it a second key. Row order within a section is the row order of the
// help. The last column marks a colour command with an editable key and names its stored setting,
// so renaming it would lose the key a user has chosen.
constexpr CommandSpec COMMANDS[] = {
    {"show_shortcut_help", "Shortcut Help", "F1", H::help},

    {"new_project", "New Project", "Ctrl+N", H::file},
    {"open_project", "Open Project", "Ctrl+O", H::file},
    {"project_manager", "Project Manager", "Ctrl+Shift+O", H::file},
    {"save_project", "Save", "Ctrl+S", H::file},
    {"save_project_as", "Save As", "Ctrl+Shift+S", H::file},
    {"exit", "Exit", "Alt+F4", H::file},

    {"undo", "Undo", "Ctrl+Z", H::edit},
    {"redo", "Redo", "Ctrl+Y", H::edit},
    {"copy_keys", "Copy Selected Frames", "Ctrl+C", H::edit},
    {"paste_keys", "Paste Frames", "Ctrl+V", H::edit},
    {"delete_timeline_keys", "Delete Selected Frames", "Delete", H::edit},
    {"add_frame", "Add Frame", "Insert", H::edit},
    {"remove_frame", "Remove Frame", "Shift+Delete", H::edit},
    {"select_all", "Select All Drawing", "Ctrl+A", H::edit},
    {"clear_selection", "Clear Drawing Selection", "Ctrl+Shift+A", H::edit},

    {"reset_view", "Reset View", "Home", H::view},
    {"toggle_resolution_gate", "Resolution Gate", "Ctrl+Alt+R", H::view},
    {"toggle_safe_action_gate", "Safe Action Gate", "Ctrl+Alt+S", H::view},
    {"toggle_grid", "Grid", "Ctrl+Alt+G", H::view},
    {"toggle_offcanvas_workspace", "Unclipped Camera Workspace", "Ctrl+Alt+W", H::view},
    {"toggle_view_flip", "Flip Canvas View", "F", H::view},
    {"toggle_onion", "Onion Skin", "O", H::view},

    {"play", "Play / Stop", "Shift+Space", H::playback},
    {"previous_frame", "Previous Frame", "-", H::playback, nullptr, "- or Left Arrow"},
    {"next_frame", "Next Frame", "+", H::playback, nullptr, "+ or Right Arrow"},
    {"previous_key", "Previous Key", ",", H::playback, "Previous Drawing Key"},
    {"next_key", "Next Key", ".", H::playback, "Next Drawing Key"},

    {"select_family_pencil", "Pencil", "P", H::drawing_tools},
    {"select_family_brush", "Brush", "B", H::drawing_tools},
    {"select_family_blend", "Colour Blender", "M", H::drawing_tools},
    {"select_family_eraser_hard", "Hard Eraser", "E", H::drawing_tools},
    {"select_family_eraser_soft", "Soft Eraser", "Shift+E", H::drawing_tools},
    {"select_family_select", "Selection (current mode)", "V", H::drawing_tools},
    {"activate_lasso_selection", "Lasso Select", "L", H::drawing_tools},
    {"activate_rectangle_selection", "Rectangle Select", "Shift+L", H::drawing_tools},
    {"select_family_transform", "Transform", "T", H::drawing_tools},
    {"toggle_pivot_edit_mode", "Edit Transform Pivot", "D", H::drawing_tools},
    {"reset_transform_pivot", "Reset Transform Pivot", "Shift+D", H::drawing_tools},
    {"select_family_shape", "Shape", "S", H::drawing_tools},
    {"select_family_fill", "Fill Tool", "G", H::drawing_tools},
    {"select_family_text", "Text", "X", H::drawing_tools},

    {"gradient_tool_linear", "Linear Gradient", "Shift+G", H::creative_tools},
    {"edit_guides", "Edit Perspective Guide", "Ctrl+Shift+P", H::creative_tools},
    {"show_color_wheel", "Floating Color Wheel", "Ctrl+Shift+W", H::creative_tools},
    {"show_brush_studio", "Floating Brush Studio", "Ctrl+Shift+B", H::creative_tools},
    {"import_custom_texture", "Import Custom Brush Texture", "Ctrl+Shift+T", H::creative_tools},

    {"show_pose_shape_library", "Pose & Shape Library", "Ctrl+Shift+L", H::library},
    {"import_pose_shape_library", "Import Library Bundle", "Ctrl+Alt+Shift+I", H::library},
    {"export_pose_shape_library", "Export Library Bundle", "Ctrl+Alt+Shift+E", H::library},

    {"select_family_eyedropper", "Eyedropper", "I", H::more_drawing_tools},
    {"select_family_hand", "Hand / Pan", "H", H::more_drawing_tools},
    {"decrease_brush_size", "Decrease Brush Size", "[", H::more_drawing_tools},
    {"increase_brush_size", "Increase Brush Size", "]", H::more_drawing_tools},

    {"add_layer", "Add Raster Layer", "Ctrl+Shift+N", H::layers},
    {"add_text_layer", "Add Text Layer", "Ctrl+Alt+T", H::layers},
    {"add_group", "Create Group from Selected Layers", "Ctrl+G", H::layers},
    {"duplicate_layer", "Duplicate Selected Layers with Animation", "Ctrl+J", H::layers},

    {"set_animation_key", "Set Camera / Layer Key", "K", H::animation, "Set Camera / Layer / Group Key"},
    {"delete_animation_key", "Delete Camera / Layer Key", "Shift+K", H::animation,
     "Delete Camera / Layer / Group Key"},
    {"previous_animation_key", "Previous Animation Key", "Alt+,", H::animation},
    {"next_animation_key", "Next Animation Key", "Alt+.", H::animation},
    // Ctrl+Alt+W belongs to "Unclipped Camera Workspace": two commands on one sequence would make
    // Qt run neither. The help reads the empty key as unassigned.
    {"create_auto_tween", "Create Auto Tween", "", H::animation},
    {"create_animation_loop", "Create Transform Loop", "Ctrl+Alt+L", H::animation},
    {"break_animation_loop", "Break Transform Loop", "Ctrl+Alt+B", H::animation},

    {"show_colour_adjustments", "Show Colour Adjustments", "Ctrl+Shift+C", H::colour, nullptr, nullptr, "show_panel"},
    {"choose_color", "Choose Drawing Colour", "Alt+C", H::colour, nullptr, nullptr, "primary"},
    {"choose_secondary_color", "Choose Secondary Colour", "Alt+Shift+C", H::colour, nullptr, nullptr, "secondary"},
    {"swap_colours", "Swap Primary / Secondary", "Alt+X", H::colour, nullptr, nullptr, "swap"},
    {"default_colours", "Reset Primary / Secondary Colours", "Alt+D", H::colour, nullptr, nullptr, "defaults"},
    {"auto_colour_enhance", "Auto Enhance", "Ctrl+Alt+E", H::colour, nullptr, nullptr, "auto_enhance"},
    {"auto_colour_levels", "Auto Levels", "Ctrl+Alt+1", H::colour, nullptr, nullptr, "auto_levels"},
    {"auto_colour_contrast", "Auto Contrast", "Ctrl+Alt+2", H::colour, nullptr, nullptr, "auto_contrast"},
    {"auto_colour_white_balance", "Auto White Balance", "Ctrl+Alt+3", H::colour, nullptr, nullptr, "auto_white"},
    {"auto_colour_saturation", "Auto Saturation", "Ctrl+Alt+4", H::colour, nullptr, nullptr, "auto_saturation"},
    {"auto_colour_palette", "Build Palette from Active Layer", "Ctrl+Alt+P", H::colour, nullptr, nullptr,
     "auto_palette"},
    {"toggle_grayscale", "Toggle Grayscale", "Ctrl+Alt+5", H::colour, nullptr, nullptr, "grayscale"},
    {"toggle_invert", "Toggle Invert", "Ctrl+Alt+6", H::colour, nullptr, nullptr, "invert"},
    {"reset_colour_adjustments", "Reset Active Layer Colour", "Ctrl+Alt+0", H::colour, nullptr, nullptr,
     "reset_adjustments"},

    // Not in the shortcut help.
    {"import_image", "Image"},
    {"import_image_sequence", "Image Sequence"},
    {"import_movie", "Movie Reference"},
    {"import_audio", "WAV Audio"},
    {"replace_timeline_audio", "Replace Timeline WAV Audio", "Ctrl+Alt+A"},
    {"clear_timeline_audio", "Remove Timeline Audio"},
    {"flip_selection_horizontal", "Flip Selection Horizontal"},
    {"flip_selection_vertical", "Flip Selection Vertical"},
    {"rotate_selection_ccw", "Rotate Selection CCW"},
    {"rotate_selection_cw", "Rotate Selection CW"},
    {"crop_active_layer_to_selection", "Crop Active Layer to Selection"},
    {"toggle_fullscreen", "Full Screen Workspace", "F11"},
    {"show_color_mixer", "Floating Color Mixer", "Ctrl+Shift+M"},
    {"cleanup_memory", "Cleanup Frame Cache"},
    {"show_animation_controls", "Transform Keys & Auto Tween"},
    {"playback_mode_cycle", "Cycle Playback"},
    {"playback_mode_ping_pong", "Ping Pong Playback"},
    {"playback_mode_once", "Loop Break / Play Once"},
    {"assign_active_to_group", "Move Selected Layers to Group"},
    {"ungroup_active_layer", "Remove Selected Layers from Group"},
    {"delete_active_group", "Delete Active Group"},
    {"edit_text_layer", "Edit Text Layer"},
    {"rasterize_text_layer", "Rasterize Text Layer"},
    {"delete_layer", "Delete Layer"},
    {"move_layer_up", "Move Layer Up"},
    {"move_layer_down", "Move Layer Down"},
    {"create_ratio_inbetween_half", "Add Assisted In-Between 1/2", "Ctrl+Alt+I"},
    {"copy_animation_key", "Copy Transform Key"},
    {"paste_animation_key", "Paste Transform Key"},
    {"reverse_animation_keys", "Reverse Keys in Playback Range"},
    {"bake_animation_keys", "Bake Tween Every Frame"},
    {"edit_colour_hotkeys", "Colour Shortcuts and Hotkeys"},
    {"gradient_tool_radial", "Radial Gradient"},
    {"import_custom_stamp", "Import Custom Stamp"},
    {"reset_guides", "Reset Perspective Guide"},
    {"clear_custom_texture", "Remove Custom Brush Texture"},
    // The rail's two families whose keys belong to the gradient and guide commands.
    {"select_family_gradient", "Gradient"},
    {"select_family_guides", "Guides"},
    {"export_current_png", "Current Frame PNG"},
    {"export_png_sequence", "PNG Sequence"},
    {"export_mp4", "MP4 Movie"},
    {"export_gif", "Animated GIF"},
    {"export_lottie_json", "Lottie JSON"},
    {"export_webgl_html5", "WebGL HTML5"},
    {"preferences", "Application Preferences"},
    {"show_creative_quick_start", "Creative Tools Quick Start"},
    {"show_about", "About Morvane 2D"},
    {"add_exposure_frame", "Add Frame"},
    {"remove_exposure_frame", "Remove Frame"},
    {"duplicate_key", "Duplicate Frame"},
};

constexpr CommandEntry item(const char* menu, const char* command, const char* caption = nullptr)
{
    return {menu, command, caption};
}

// An entry that leaves the key to the command's other entries.
constexpr CommandEntry keyless(const char* menu, const char* command, const char* caption = nullptr)
{
    // The false is shows_key: build_menus then passes an empty shortcut, so the entry shows no
    // sequence at all, unlike a repeated item, which shows the one it does not own. For
    // show_color_wheel the View entry carries Ctrl+Shift+W and the Creative one only its caption.
    return {menu, command, caption, false};
}

// A menu entry with a tick. Check::on and Check::off both make the action checkable; the value is
// only the state it starts in, so toggle_onion starts ticked and toggle_grid does not. Setting
// that state does not run the command, so it has to match the state the view itself starts in.
constexpr CommandEntry toggle(const char* menu, const char* command, Check check)
{
    return {menu, command, nullptr, true, check};
}

// Only the place is set. The null command tells the builders to draw a line at this point of the
// list, in a menu or, with QUICK_TOOLBAR as the place, on the toolbar. It is not for SINGLE_KEYS,
// whose builder looks up the command of each of its entries.
constexpr CommandEntry separator(const char* menu) { return {menu}; }

// An entry that only makes its submenu exist, to be filled later. Its command is null like a
// separator's, so slot, the last field, is what keeps build_menus from adding a line to it. The
// submenu is found in BuiltMenus::menus by the full path, "Preferences/Interface Language", so
// that text is a lookup key as well as a title. build_toolbar does not read slot, so this is for
// menu paths alone.
constexpr CommandEntry submenu_slot(const char* menu)
{
    return {menu, nullptr, nullptr, false, Check::none, nullptr, nullptr, true};
}

// A toolbar button that takes no key: shows_key is false, so build_toolbar passes an empty
// shortcut. A caption given here replaces the command's on the button alone: play reads "Play"
// here and "Play / Stop" in the menu. To give a tooltip and keep the command's caption, pass
// nullptr between them, as add_exposure_frame does. Its "Add Frame" is the same text as
// add_frame's, although the two are separate commands.
constexpr CommandEntry quick(const char* command, const char* caption = nullptr, const char* tooltip = nullptr)
{
    return {QUICK_TOOLBAR, command, caption, false, Check::none, tooltip};
}

// A toolbar button that also asks for the command's key. The three commands used with it stand in
// menus too, and CommandRegistry gives the key to whichever entry is made first, the others only
// showing it. build_toolbar takes the key from the table and not from the settings, so a command
// with a colour settings key would show its default here, not the user's choice.
constexpr CommandEntry quick_with_key(const char* command, const char* caption)
{
    return {QUICK_TOOLBAR, command, caption, true};
}

// A key without a visible entry, subject to the gate given to build_single_keys. With
// hotkeys_allowed as that gate, "P" picks the pencil but is still typed into a text field. Without
// a sequence the command's own key is used; with one, the command gains an extra key: next_frame
// keeps "+" on its Playback entry and gets Right here. Apart from next_frame and previous_frame,
// the commands placed this way stand in no menu, so this is where their keys come from.
constexpr CommandEntry single_key(const char* command, const char* sequence = nullptr)
{
    return {SINGLE_KEYS, command, nullptr, true, Check::none, nullptr, sequence};
}

// The builders read this from top to bottom. A menu or submenu is made where its path is first
// named: "File/Import" follows five project items and a separator, so the submenu sits there, and
// "Help" is last on the bar. For a command with several menu entries the order also decides which
// is first, and so which one BuiltMenus::action returns and which gets the key.
// show_pose_shape_library is first in File/Library, ahead of View and Animation; moving rows can
// shift both.
constexpr CommandEntry ENTRIES[] = {
    item("File", "new_project"),
    item("File", "open_project"),
    item("File", "project_manager"),
    item("File", "save_project"),
    item("File", "save_project_as"),
    separator("File"),
    item("File/Import", "import_image"),
    item("File/Import", "import_image_sequence"),
    item("File/Import", "import_movie"),
    item("File/Import", "import_audio"),
    item("File/Import", "replace_timeline_audio"),
    item("File/Import", "clear_timeline_audio"),
    separator("File/Import"),
    item("File/Import", "import_pose_shape_library", "Pose & Shape Library Bundle"),
    separator("File"),
    item("File/Library", "show_pose_shape_library", "Open Pose & Shape Library"),
    item("File/Library", "import_pose_shape_library"),
    item("File/Library", "export_pose_shape_library"),
    separator("File"),
    item("File", "exit"),

    item("Edit", "undo"),
    item("Edit", "redo"),
    separator("Edit"),
    item("Edit", "copy_keys"),
    item("Edit", "paste_keys"),
    item("Edit", "delete_timeline_keys"),
    separator("Edit"),
    item("Edit", "add_frame"),
    item("Edit", "remove_frame"),
    separator("Edit"),
    item("Edit", "select_all"),
    item("Edit", "clear_selection"),
    separator("Edit"),
    item("Edit", "flip_selection_horizontal"),
    item("Edit", "flip_selection_vertical"),
    item("Edit", "rotate_selection_ccw"),
    item("Edit", "rotate_selection_cw"),
    item("Edit", "crop_active_layer_to_selection"),

    item("View", "reset_view"),
    toggle("View", "toggle_fullscreen", Check::off),
    toggle("View", "toggle_resolution_gate", Check::on),
    toggle("View", "toggle_safe_action_gate", Check::on),
    toggle("View", "toggle_grid", Check::off),
    toggle("View", "toggle_offcanvas_workspace", Check::on),
    toggle("View", "toggle_view_flip", Check::off),
    toggle("View", "toggle_onion", Check::on),
    separator("View"),
    item("View", "show_color_wheel"),
    item("View", "show_brush_studio"),
    item("View", "show_color_mixer"),
    item("View", "edit_guides"),
    item("View", "cleanup_memory"),
    item("View/Workspace Windows", "show_animation_controls"),
    item("View/Workspace Windows", "show_pose_shape_library"),

    item("Playback", "play"),
    item("Playback", "previous_frame"),
    item("Playback", "next_frame"),
    item("Playback", "previous_key"),
    item("Playback", "next_key"),
    separator("Playback"),
    item("Playback", "replace_timeline_audio", "Change / Replace Timeline WAV Audio"),
    item("Playback", "clear_timeline_audio"),
    separator("Playback"),
    item("Playback", "playback_mode_cycle"),
    item("Playback", "playback_mode_ping_pong"),
    item("Playback", "playback_mode_once"),

    item("Layers", "add_layer"),
    item("Layers", "add_text_layer"),
    item("Layers", "add_group"),
    item("Layers", "duplicate_layer"),
    item("Layers", "assign_active_to_group"),
    item("Layers", "ungroup_active_layer"),
    item("Layers", "delete_active_group"),
    item("Layers", "edit_text_layer"),
    item("Layers", "rasterize_text_layer"),
    item("Layers", "delete_layer"),
    item("Layers", "move_layer_up"),
    item("Layers", "move_layer_down"),

    item("Animation", "show_animation_controls", "Show Transform Keys & Auto Tween"),
    item("Animation", "show_pose_shape_library", "Show Pose & Shape Library"),
    item("Animation", "set_animation_key"),
    item("Animation", "delete_animation_key"),
    item("Animation", "previous_animation_key"),
    item("Animation", "next_animation_key"),
    item("Animation", "create_auto_tween"),
    item("Animation", "create_ratio_inbetween_half"),
    separator("Animation"),
    item("Animation", "copy_animation_key"),
    item("Animation", "paste_animation_key"),
    item("Animation", "reverse_animation_keys"),
    item("Animation", "bake_animation_keys"),
    separator("Animation"),
    item("Animation", "create_animation_loop"),
    item("Animation", "break_animation_loop"),

    item("Colour", "show_colour_adjustments"),
    separator("Colour"),
    item("Colour", "choose_color"),
    item("Colour", "choose_secondary_color"),
    item("Colour", "swap_colours"),
    item("Colour", "default_colours"),
    item("Colour", "show_color_mixer", "Color Mixer"),
    separator("Colour"),
    item("Colour", "auto_colour_enhance"),
    item("Colour", "auto_colour_levels"),
    item("Colour", "auto_colour_contrast"),
    item("Colour", "auto_colour_white_balance"),
    item("Colour", "auto_colour_saturation"),
    item("Colour", "auto_colour_palette"),
    separator("Colour"),
    item("Colour", "toggle_grayscale"),
    item("Colour", "toggle_invert"),
    item("Colour", "reset_colour_adjustments"),
    separator("Colour"),
    item("Colour", "edit_colour_hotkeys"),

    item("Creative", "gradient_tool_linear"),
    item("Creative", "gradient_tool_radial"),
    item("Creative", "import_custom_stamp"),
    separator("Creative"),
    item("Creative", "edit_guides", "Perspective Guide Edit"),
    item("Creative", "reset_guides"),
    keyless("Creative", "show_color_wheel", "Show Floating Color Wheel"),
    keyless("Creative", "show_brush_studio", "Show Floating Brush Studio"),
    item("Creative", "import_custom_texture"),
    item("Creative", "clear_custom_texture"),
    keyless("Creative", "show_color_mixer", "Show Color Mixer"),

    item("Export", "export_current_png"),
    item("Export", "export_png_sequence"),
    item("Export", "export_mp4"),
    item("Export", "export_gif"),
    separator("Export"),
    item("Export", "export_lottie_json"),
    item("Export", "export_webgl_html5"),

    item("Preferences", "preferences"),
    submenu_slot("Preferences/Interface Language"),

    item("Help", "show_shortcut_help"),
    item("Help", "show_creative_quick_start"),
    separator("Help"),
    item("Help", "show_about"),

    quick("new_project", "New"),
    quick("open_project", "Open"),
    quick("project_manager", "Projects"),
    quick("save_project"),
    separator(QUICK_TOOLBAR),
    quick("undo"),
    quick("redo"),
    separator(QUICK_TOOLBAR),
    quick("add_exposure_frame", nullptr,
          "Add one held exposure frame after the current frame; repeated clicks add more timing"),
    quick("remove_exposure_frame", nullptr,
          "Remove one held exposure frame without deleting drawing keys; repeated clicks remove more timing"),
    quick("duplicate_key", nullptr, "Duplicate the current drawing key"),
    separator(QUICK_TOOLBAR),
    // "Prev" and "Next" step the frame as Left and Right do, without the focus gate.
    quick("previous_frame", "Prev"),
    quick("set_animation_key", "Set Key"),
    quick("create_auto_tween", "Auto Tween"),
    quick_with_key("show_brush_studio", "Brush Studio"),
    quick_with_key("show_color_wheel", "Color Wheel"),
    quick_with_key("show_pose_shape_library", "Pose Library"),
    quick("play", "Play"),
    quick("next_frame", "Next"),
    separator(QUICK_TOOLBAR),

    single_key("select_family_pencil"),
    single_key("select_family_brush"),
    single_key("select_family_blend"),
    single_key("select_family_eraser_hard"),
    single_key("select_family_eraser_soft"),
    single_key("select_family_select"),
    single_key("activate_lasso_selection"),
    single_key("activate_rectangle_selection"),
    single_key("select_family_transform"),
    single_key("toggle_pivot_edit_mode"),
    single_key("reset_transform_pivot"),
    single_key("select_family_shape"),
    single_key("select_family_fill"),
    single_key("select_family_text"),
    single_key("select_family_hand"),
    single_key("select_family_eyedropper"),
    single_key("decrease_brush_size"),
    single_key("increase_brush_size"),
    single_key("previous_frame", "Left"),
    single_key("next_frame", "Right"),
};

} // namespace

// The titles are literals, so the pointers stay valid and are not null. The two drawing tool
// sections share one title but remain two sections: the help goes through them separately, so
// their rows come as two runs with the same category text. The eyedropper, the hand and the brush
// size commands belong to more_drawing_tools.
const char* help_section_title(HelpSection section)
{
    // There is no default label, so a compiler that checks enum switches can point out a new
    // section without a title.
    switch (section) {
    case H::none:
        return "";
    case H::help:
        return "Help";
    case H::file:
        return "File";
    case H::edit:
        return "Edit";
    case H::view:
        return "View";
    case H::playback:
        return "Playback";
    case H::drawing_tools:
    case H::more_drawing_tools:
        return "Drawing Tools";
    case H::creative_tools:
        return "Creative Tools";
    case H::library:
        return "Library";
    case H::layers:
        return "Layers";
    case H::animation:
        return "Animation";
    case H::colour:
        return "Colour";
    }
    // Reached only by a value that is no enumerator, such as a stray number cast to HelpSection;
    // it gets an empty title.
    return "";
}

// A view of the array itself, which lives as long as the program, so callers may keep pointers to
// its rows. They can be read but not changed.
std::span<const CommandSpec> command_table() { return COMMANDS; }
// Gives the entries of menus, toolbar and single keys together; the caller picks its own by place.
// Separators and submenu slots come with a null command, to be tested for before a lookup.
std::span<const CommandEntry> command_entries() { return ENTRIES; }

// Gives a pointer into COMMANDS, which the caller does not own and which stays valid, or null for
// an unknown id. Ids are matched whole and case counts. The id itself must not be null, since a
// string_view is made from it. The index is built by the first call, and the language makes that
// step thread-safe.
const CommandSpec* find_command(const char* id)
{
    // Building the window looks up every entry's command: an index, made once.
    static const std::unordered_map<std::string_view, const CommandSpec*> index = [] {
        // The keys are views of the id literals in COMMANDS, so no text is copied and no key can
        // dangle.
        std::unordered_map<std::string_view, const CommandSpec*> made;
        // The loop variable is a reference, so &command is the address of the row; with a copy the
        // index would point at a dead local. Were an id listed twice, emplace would keep the first
        // row, and the second could turn up in the help but not in a lookup.
        for (const CommandSpec& command : COMMANDS)
            made.emplace(command.id, &command);
        return made;
    }();
    const auto found = index.find(id);
    return found == index.end() ? nullptr : found->second;
}

} // namespace morvane
