#include "ui/i18n/apply_language.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>

#include "core/i18n/languages.h"

namespace morvane {

namespace {

QByteArray source_property(const char* name)
{
    return QByteArray("_morvane_source_") + name;
}

QByteArray applied_property(const char* name)
{
    return QByteArray("_morvane_applied_") + name;
}

// What a pass left showing, so that the next pass can tell a text the program set since.
void remember_applied(QObject* object, const char* name, const QString& shown)
{
    object->setProperty(applied_property(name).constData(), shown);
}

// Action, button, tab and group box texts mark mnemonics with "&" and show "&&" as one "&"; the
// tables hold the text as shown.
QString translate_marked(const QString& text, const QString& language)
{
    if (!text.contains(QLatin1String("&&")))
        return translate(text, language);
    QString shown = text;
    shown.replace(QLatin1String("&&"), QLatin1String("&"));
    const QString translated = translate(shown, language);
    if (translated == shown)
        return text;
    QString marked = translated;
    marked.replace(QLatin1Char('&'), QLatin1String("&&"));
    return marked;
}

// The tooltip QAction reports when it has none of its own: its text without mnemonic markers
// and ellipsis.
QString derived_action_tooltip(QString text)
{
    text.remove(QStringLiteral("..."));
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text.at(i) == QLatin1Char('&'))
            text.remove(i, 1);
    return text.trimmed();
}

void relabel_action(QAction* action, const QString& language)
{
    // A tooltip that only repeats the text is made to follow the text (an action without a
    // tooltip of its own shows its text), so that it never keeps a stale caption. The tooltip
    // source is taken before the text changes. A tooltip still showing what the last pass set
    // stays the action's own even when its translation reads like the translated text.
    const QVariant applied_tooltip = action->property(applied_property("tooltip").constData());
    const bool own_tooltip = (applied_tooltip.isValid() && applied_tooltip.toString() == action->toolTip())
                             || action->toolTip() != derived_action_tooltip(action->text());
    if (!own_tooltip)
        action->setToolTip(QString());
    const QString tooltip = own_tooltip ? _stored_text(action, "tooltip", action->toolTip()) : QString();

    action->setText(translate_marked(_stored_text(action, "text", action->text()), language));
    remember_applied(action, "text", action->text());
    if (own_tooltip) {
        if (!tooltip.isEmpty())
            action->setToolTip(translate(tooltip, language));
        remember_applied(action, "tooltip", action->toolTip());
    }
}

void relabel_tabs(QTabWidget* tabs, const QString& language)
{
    for (int i = 0; i < tabs->count(); ++i) {
        QWidget* page = tabs->widget(i);
        if (!page)
            continue;
        tabs->setTabText(i, translate_marked(_stored_text(page, "tab_text", tabs->tabText(i)), language));
        remember_applied(page, "tab_text", tabs->tabText(i));
    }
}

void relabel_combo(QComboBox* combo, const QString& language)
{
    for (int i = 0; i < combo->count(); ++i) {
        const QString current = combo->itemText(i);
        const QVariant source = combo->itemData(i, ROLE_SOURCE_TEXT);
        const QVariant applied = combo->itemData(i, ROLE_APPLIED_TEXT);
        QString english = source.toString();
        if (!source.isValid() || (applied.isValid() && applied.toString() != current)) {
            english = current;
            combo->setItemData(i, english, ROLE_SOURCE_TEXT);
        }
        combo->setItemText(i, translate(english, language));
        combo->setItemData(i, combo->itemText(i), ROLE_APPLIED_TEXT);
    }
}

template <typename Widget>
void relabel_text(Widget* widget, const QString& language)
{
    widget->setText(translate_marked(_stored_text(widget, "text", widget->text()), language));
    remember_applied(widget, "text", widget->text());
}

void relabel(QObject* object, const QString& language)
{
    if (auto* action = qobject_cast<QAction*>(object))
        relabel_action(action, language);
    if (auto* group = qobject_cast<QGroupBox*>(object)) {
        group->setTitle(translate_marked(_stored_text(group, "title", group->title()), language));
        remember_applied(group, "title", group->title());
    }
    if (auto* label = qobject_cast<QLabel*>(object))
        relabel_text(label, language);
    if (qobject_cast<QPushButton*>(object) || qobject_cast<QToolButton*>(object) || qobject_cast<QCheckBox*>(object)
        || qobject_cast<QRadioButton*>(object))
        relabel_text(static_cast<QAbstractButton*>(object), language);
    if (auto* edit = qobject_cast<QLineEdit*>(object)) {
        const QString placeholder = _stored_text(edit, "placeholder", edit->placeholderText());
        if (!placeholder.isEmpty())
            edit->setPlaceholderText(translate(placeholder, language));
        remember_applied(edit, "placeholder", edit->placeholderText());
    }
    if (auto* tabs = qobject_cast<QTabWidget*>(object))
        relabel_tabs(tabs, language);
    if (auto* combo = qobject_cast<QComboBox*>(object))
        relabel_combo(combo, language);
    if (auto* widget = qobject_cast<QWidget*>(object)) {
        const QString tooltip = _stored_text(widget, "tooltip", widget->toolTip());
        if (!tooltip.isEmpty())
            widget->setToolTip(translate(tooltip, language));
        remember_applied(widget, "tooltip", widget->toolTip());
    }
}

} // namespace

QString _stored_text(QObject* object, const char* name, const QString& current)
{
    const QByteArray source_key = source_property(name);
    const QVariant source = object->property(source_key.constData());
    const QVariant applied = object->property(applied_property(name).constData());
    if (!source.isValid() || (applied.isValid() && applied.toString() != current)) {
        object->setProperty(source_key.constData(), current);
        return current;
    }
    return source.toString();
}

void apply_language(QObject* root, const QString& code)
{
    if (!root)
        return;
    const QString language = normalize_language(code);
    const Qt::LayoutDirection direction = language == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::setLayoutDirection(direction);
    if (auto* widget = qobject_cast<QWidget*>(root))
        widget->setLayoutDirection(direction);

    // Depth first, in the toolkit's child order.
    QList<QObject*> objects{root};
    objects.append(root->findChildren<QObject*>());
    for (QObject* object : objects)
        relabel(object, language);
}

} // namespace morvane
