#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class QLineEdit;
class QTreeWidget;

namespace morvane {

// One line of the shortcut reference. An empty category is shown under "General", an empty
// shortcut as "Unassigned".
struct ShortcutRow {
    QString category;
    QString command;
    QString shortcut;
};

// The searchable keyboard shortcut reference: one top-level item per category, in the order
// the categories first appear in the rows, each row under its category.
class ShortcutHelpDialog : public QDialog {
    Q_OBJECT

public:
    explicit ShortcutHelpDialog(const QList<ShortcutRow>& rows, QWidget* parent = nullptr);

    // Shows the rows whose command, shortcut or category holds `text` (trimmed, compared under
    // full case folding); every row for an empty query.
    void _filter(const QString& text);

    QLineEdit* search = nullptr;
    QTreeWidget* tree = nullptr;
};

} // namespace morvane
