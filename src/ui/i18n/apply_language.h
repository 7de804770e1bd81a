#pragma once

#include <QObject>
#include <QString>

namespace morvane {

// Item data role of a combo box item that holds its English text.
inline constexpr int ROLE_SOURCE_TEXT = Qt::UserRole + 141;
// Item data role holding the text the last relabelling pass gave the item.
inline constexpr int ROLE_APPLIED_TEXT = Qt::UserRole + 142;

// Relabels `root` and every object below it (action texts and tooltips, menu titles, group box
// titles, label and button texts, line edit placeholders, tab texts, combo items, widget
// tooltips) into a language, and lays the application and `root` out right to left for Arabic,
// left to right otherwise. The English text of each object is remembered on the object, so any
// language, English included, can be applied again; a text the program changed since the last
// pass becomes the object's new English text.
void apply_language(QObject* root, const QString& code);

// The English text of one kind of text of `object` (property "_morvane_source_" + `name`):
// the first text seen, or `current` when it differs from what the last pass set.
QString _stored_text(QObject* object, const char* name, const QString& current);

} // namespace morvane
