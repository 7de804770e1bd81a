#pragma once

#include <functional>
#include <optional>

#include <QString>

#include "ui/dialogs/new_project_dialog.h"

class QWidget;

namespace morvane {

enum class SaveChoice { Save, Discard, Cancel };

// Every question the project commands ask the user, each one call, so that tests can answer
// them without a screen. The defaults are the real dialogs, parented to the given window.
struct ProjectPrompts {
    // "Save changes before continuing?"
    std::function<SaveChoice(QWidget* parent)> save_changes;
    // The file to open, or an empty text when cancelled; the dialog starts in `folder`.
    std::function<QString(QWidget* parent, const QString& folder)> open_file;
    // The file to save as, or an empty text when cancelled; the dialog starts in `folder`.
    std::function<QString(QWidget* parent, const QString& folder)> save_file;
    // Whether an existing file may be replaced.
    std::function<bool(QWidget* parent, const QString& path)> replace_file;
    // The new scene's values, none when cancelled.
    std::function<std::optional<NewProjectValues>(QWidget* parent)> new_scene;
    // A failure the user must see: critical box titled with the program's name, plain text.
    std::function<void(QWidget* parent, const QString& text)> failure;
    // A note the user should see: warning box, plain text.
    std::function<void(QWidget* parent, const QString& text)> notice;
};

ProjectPrompts default_project_prompts();

} // namespace morvane
