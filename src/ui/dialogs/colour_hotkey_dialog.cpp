/*
 * Lets the user edit one key sequence per row and refuses OK while two of them clash. The
 * constructor makes one editor for each row, and the other methods rely on editors[i] belonging to
 * _rows[i]. accept() asks duplicate_message() first and closes the dialog only when there is no
 * clash. The edited values then stay readable through sequences().
 */
#include "ui/dialogs/colour_hotkey_dialog.h"

#include <map>

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ui/startup/failure_hooks.h"

namespace morvane {

namespace {

// Portable text does not vary with platform or language, so it can be compared with _taken and
// parsed back later. A blank editor gives an empty text.
QString portable(const QKeySequenceEdit& editor) { return editor.keySequence().toString(QKeySequence::PortableText); }

} // namespace

ColourHotkeyDialog::ColourHotkeyDialog(std::vector<ColourHotkeyRow> rows, std::vector<TakenShortcut> taken,
                                       QWidget* parent)
    : QDialog(parent), _rows(std::move(rows)), _taken(std::move(taken))
{
    // A replaceable member, so accept() can run without a blocking box. Plain text keeps a caption
    // containing "<" from being read as markup.
    warn = [](QWidget* owner, const QString& title, const QString& text) {
        QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, owner);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    };
    setWindowTitle(QStringLiteral("Colour Shortcuts and Hotkeys"));
    setMinimumWidth(560);
    auto* column = new QVBoxLayout(this);

    table = new QTableWidget(static_cast<int>(_rows.size()), 2, this);
    table->setHorizontalHeaderLabels({QStringLiteral("Colour command"), QStringLiteral("Shortcut")});
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->setVisible(false);
    for (std::size_t i = 0; i < _rows.size(); ++i) {
        auto* caption = new QTableWidgetItem(_rows[i].caption);
        caption->setFlags(caption->flags() & ~Qt::ItemIsEditable);
        table->setItem(static_cast<int>(i), 0, caption);
        // The table owns its cell widgets, so editors only borrows these pointers and the rows
        // must stay in place while it is used.
        auto* editor = new QKeySequenceEdit(QKeySequence(_rows[i].current, QKeySequence::PortableText), table);
        table->setCellWidget(static_cast<int>(i), 1, editor);
        editors.push_back(editor);
    }
    // Measures the captions, so it has to follow the loop that adds them.
    table->resizeColumnToContents(0);
    column->addWidget(table);

    auto* note = new QLabel(QStringLiteral("Blank shortcuts are allowed. Duplicate colour shortcuts are rejected."), this);
    note->setWordWrap(true);
    column->addWidget(note);

    auto* buttons =
        new QDialogButtonBox(QDialogButtonBox::RestoreDefaults | QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // This button has the reset role, which triggers neither accepted nor rejected, so its own
    // click is connected.
    connect_guarded(buttons->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this,
                    &ColourHotkeyDialog::restore_defaults);
    connect_guarded(buttons, &QDialogButtonBox::accepted, this, &ColourHotkeyDialog::accept);
    connect_guarded(buttons, &QDialogButtonBox::rejected, this, &ColourHotkeyDialog::reject);
    column->addWidget(buttons);
}

std::vector<std::pair<QString, QString>> ColourHotkeyDialog::sequences() const
{
    std::vector<std::pair<QString, QString>> result;
    for (std::size_t i = 0; i < _rows.size(); ++i)
        result.emplace_back(_rows[i].key, portable(*editors[i]));
    return result;
}

std::optional<QString> ColourHotkeyDialog::duplicate_message() const
{
    // Lower-case portable text to the caption of its first holder.
    std::map<QString, QString> seen;
    // These go in first, so a clash with one of them names it before the colour command. Repeats
    // within _taken itself are not reported.
    for (const TakenShortcut& other : _taken)
        if (!other.sequence.isEmpty())
            seen.emplace(other.sequence.toLower(), other.caption);
    for (std::size_t i = 0; i < _rows.size(); ++i) {
        const QString text = portable(*editors[i]);
        if (text.isEmpty())
            continue;
        // emplace() leaves an existing entry alone and returns it. If "Fill" and "Swap" both hold
        // Ctrl+K, the second insertion fails, found points to "Fill", and the message names both.
        const auto [found, fresh] = seen.emplace(text.toLower(), _rows[i].caption);
        if (!fresh)
            return text + QStringLiteral(" is assigned to both ") + found->second + QStringLiteral(" and ")
                   + _rows[i].caption + QStringLiteral(".");
    }
    return std::nullopt;
}

// Only the editors change, so Cancel still discards the defaults, and OK checks them for clashes
// like typed ones.
void ColourHotkeyDialog::restore_defaults()
{
    for (std::size_t i = 0; i < _rows.size(); ++i)
        editors[i]->setKeySequence(QKeySequence(_rows[i].default_shortcut, QKeySequence::PortableText));
}

void ColourHotkeyDialog::accept()
{
    // Returning without the base call keeps the dialog open with the user's edits intact.
    if (const std::optional<QString> message = duplicate_message()) {
        warn(this, QStringLiteral("Duplicate Colour Shortcut"), *message);
        return;
    }
    QDialog::accept();
}

} // namespace morvane
