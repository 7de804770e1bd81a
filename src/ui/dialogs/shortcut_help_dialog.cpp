/*
 * Shows the given shortcut rows as a tree with one bold top-level item per category, and narrows
 * it as the user types. The constructor builds the whole tree once; after that _filter() only
 * hides and shows items, so clearing the search brings all of them back without rebuilding. The
 * rows are copied into the items as text, so later changes to the shortcuts do not appear in an
 * open dialog.
 */
#include "ui/dialogs/shortcut_help_dialog.h"

#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/common/constants.h"
#include "core/util/text.h"
#include "ui/dialogs/dialog_support.h"

namespace morvane {

ShortcutHelpDialog::ShortcutHelpDialog(const QList<ShortcutRow>& rows, QWidget* parent) : QDialog(parent)
{
    // Non-modal, so the list can stay open beside the work.
    setModal(false);
    setWindowTitle(QString::fromUtf8(APP_NAME) + QStringLiteral(" Shortcut Help"));
    setWindowIcon(application_icon());
    resize(820, 650);
    setMinimumSize(620, 440);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(9);

    auto* heading = new QLabel(QStringLiteral("Keyboard Shortcuts"), this);
    heading->setStyleSheet(QStringLiteral("font-size: 21px; font-weight: 700; color: #F1C75B;"));
    layout->addWidget(heading);

    auto* note = new QLabel(QStringLiteral("Search by command, category, or key. Colour-menu shortcuts may be changed "
                                           "from Colour \u2192 Colour Shortcuts and Hotkeys."),
                            this);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: #C9CDD2;"));
    layout->addWidget(note);

    search = new QLineEdit(this);
    search->setPlaceholderText(QStringLiteral("Search shortcuts..."));
    search->setClearButtonEnabled(true);
    layout->addWidget(search);

    tree = new QTreeWidget(this);
    tree->setColumnCount(3);
    tree->setHeaderLabels({QStringLiteral("Command"), QStringLiteral("Shortcut"), QStringLiteral("Context")});
    tree->setRootIsDecorated(true);
    tree->setAlternatingRowColors(true);
    tree->setUniformRowHeights(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->header()->setStretchLastSection(false);
    tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    tree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    tree->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    tree->setAccessibleName(QStringLiteral("Scrollable Morvane 2D keyboard shortcut list"));
    layout->addWidget(tree, 1);

    QHash<QString, QTreeWidgetItem*> categories;
    for (const ShortcutRow& row : rows) {
        const QString category = row.category.isEmpty() ? QStringLiteral("General") : row.category;
        // A reference into the hash: an unknown category is inserted as null, and the assignment
        // below stores the new item there for later rows. Categories therefore appear in the order
        // of their first row, even when their rows are scattered.
        QTreeWidgetItem*& parent_item = categories[category];
        if (!parent_item) {
            parent_item = new QTreeWidgetItem(tree, QStringList{category, QString(), QString()});
            QFont bold = parent_item->font(0);
            bold.setBold(true);
            parent_item->setFont(0, bold);
        }
        // The replacement text goes into the column itself, so searching for "unassigned" finds
        // the commands without a key.
        const QString shortcut = row.shortcut.isEmpty() ? QStringLiteral("Unassigned") : row.shortcut;
        // The parent item takes ownership, so the pointer need not be kept.
        new QTreeWidgetItem(parent_item, QStringList{row.command, shortcut, category});
    }
    tree->expandAll();

    auto* button_row = new QHBoxLayout;
    button_row->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    button_row->addWidget(close);
    layout->addLayout(button_row);

    connect(search, &QLineEdit::textChanged, this, [this](const QString& text) { run_guarded([&] { _filter(text); }); });
}

// Sets the hidden state of every item from the query alone, so the result does not depend on
// earlier searches.
void ShortcutHelpDialog::_filter(const QString& text)
{
    const QString query = case_fold(text.trimmed());
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* category = tree->topLevelItem(i);
        // Also true for an empty query, since each string contains the empty one.
        const bool category_matches = case_fold(category->text(0)).contains(query);
        bool any_child_visible = false;
        for (int j = 0; j < category->childCount(); ++j) {
            QTreeWidgetItem* child = category->child(j);
            // A matching category shows all its commands. Otherwise the three columns are joined
            // with spaces, so a query may span them: "save ctrl" matches a row with "Save" and
            // "Ctrl+S".
            const bool visible = query.isEmpty() || category_matches
                || case_fold(child->text(0) + u' ' + child->text(1) + u' ' + child->text(2)).contains(query);
            child->setHidden(!visible);
            any_child_visible = any_child_visible || visible;
        }
        // Decided after the children, because a category has to stay visible while one of them
        // matches.
        category->setHidden(!query.isEmpty() && !category_matches && !any_child_visible);
    }
}

} // namespace morvane
