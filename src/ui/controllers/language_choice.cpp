/*
 * Holds the interface language and its menu. The stored preference is read at construction,
 * attach() fills the built menu with one checkable action for each entry of LANGUAGES, and a
 * triggered action leads to set_language(), which saves the choice, moves the check mark, applies
 * the language to the window and reports it.
 */
#include "ui/controllers/language_choice.h"

#include <QAction>
#include <QActionGroup>
#include <QMainWindow>
#include <QMenu>

#include "core/common/settings.h"
#include "core/i18n/languages.h"
#include "core/i18n/preference.h"
#include "ui/commands/command_surfaces.h"
#include "ui/i18n/apply_language.h"
#include "ui/startup/failure_hooks.h"

namespace morvane {

LanguageChoice::LanguageChoice(Workspace workspace)
    : CommandFamily(workspace.window), code(load_language_preference(&workspace.settings)), _workspace(std::move(workspace))
{
}

void LanguageChoice::attach(const BuiltMenus& menus)
{
    QMenu& language_menu = *menus.menus.at(QStringLiteral("Preferences/Interface Language"));
    menu = &language_menu;
    group = new QActionGroup(this);
    group->setExclusive(true);
    actions.clear();
    for (const InterfaceLanguage& language : LANGUAGES) {
        const QString language_code = QString::fromLatin1(language.code);
        auto* action = new QAction(QString::fromUtf8(language.native_name), &_workspace.window);
        action->setObjectName(QStringLiteral("language_") + language_code);
        action->setCheckable(true);
        action->setData(language_code);
        action->setChecked(language_code == code);
        group->addAction(action);
        language_menu.addAction(action);
        actions[language_code] = action;
        connect_guarded_call(action, &QAction::triggered, this,
                             [this, language_code](bool) { set_language(language_code); });
    }
}

void LanguageChoice::set_language(const QString& requested)
{
    // Everything below follows the code that the save gives back, not the one requested, so marks,
    // window and status agree.
    code = save_language_preference(requested, &_workspace.settings);
    for (const auto& [language_code, action] : actions) {
        // With its signals blocked an action cannot prompt the group to uncheck the others, so the
        // loop sets each one itself; the earlier blocked state is then put back.
        const bool blocked = action->blockSignals(true);
        action->setChecked(language_code == code);
        action->blockSignals(blocked);
    }
    apply_language(&_workspace.window, code);
    QString label = code;
    for (const InterfaceLanguage& language : LANGUAGES)
        if (code == QLatin1String(language.code))
            label = QString::fromUtf8(language.native_name);
    _workspace.status(QStringLiteral("Interface language: ") + label);
}

} // namespace morvane
