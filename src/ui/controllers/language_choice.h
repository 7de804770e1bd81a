#pragma once

#ifndef MORVANE_UI_CONTROLLERS_LAYER
#error "a header of the command layer is included from a library below it"
#endif

// The interface language: the stored choice, the twelve entries of the Interface Language
// submenu, and relabelling the window when the choice changes.

#include <map>

#include <QString>

#include "ui/controllers/command_family.h"
#include "ui/controllers/workspace.h"

class QAction;
class QActionGroup;
class QMenu;

namespace morvane {

class LanguageChoice : public CommandFamily {
    Q_OBJECT

public:
    // Reads the stored language; a child of the window.
    explicit LanguageChoice(Workspace workspace);

    // Fills the Interface Language submenu with one checkable entry per language, the current
    // one checked.
    void attach(const BuiltMenus& menus) override;

    // Stores the language (an unknown code becomes English), checks its entry alone, relabels
    // the window and says so.
    void set_language(const QString& code);

    // The current language's code, one of LANGUAGES.
    QString code;
    QMenu* menu = nullptr;
    QActionGroup* group = nullptr;
    std::map<QString, QAction*> actions;

private:
    Workspace _workspace;
};

} // namespace morvane
