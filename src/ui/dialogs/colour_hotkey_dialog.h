#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QDialog>
#include <QString>

class QKeySequenceEdit;
class QTableWidget;

namespace morvane {

// One colour command whose shortcut the user may change: its settings key, its menu caption,
// the shortcut its action has now and the default, both in portable text.
struct ColourHotkeyRow {
    QString key;
    QString caption;
    QString current;
    QString default_shortcut;
};

// A shortcut of the window that is no colour command's: its portable text and what it runs.
struct TakenShortcut {
    QString sequence;
    QString caption;
};

// Edits the colour commands' shortcuts; changes nothing by itself. OK is refused while two
// colour commands, or a colour command and any other shortcut of the window, share a sequence:
// such a pair would silently stop both keys working.
class ColourHotkeyDialog : public QDialog {
    Q_OBJECT

public:
    explicit ColourHotkeyDialog(std::vector<ColourHotkeyRow> rows, std::vector<TakenShortcut> taken = {},
                                QWidget* parent = nullptr);

    // Key and portable text of each editor (empty for a blank one), in row order.
    std::vector<std::pair<QString, QString>> sequences() const;
    // The warning for the first repeated sequence; none when every sequence is unique.
    std::optional<QString> duplicate_message() const;
    void restore_defaults();

    // Shows the warning; tests answer it.
    std::function<void(QWidget* parent, const QString& title, const QString& text)> warn;

    QTableWidget* table = nullptr;
    std::vector<QKeySequenceEdit*> editors;

    void accept() override;

private:
    std::vector<ColourHotkeyRow> _rows;
    std::vector<TakenShortcut> _taken;
};

} // namespace morvane
