#pragma once

// The layer list of the Layers page: rows the workspace rebuilds from the project, reordered by
// dragging inside the list, several selected at once, groups opened and closed from the mouse
// and the keyboard. It keeps no state beyond the rows, the current row and the selection.

#include <QListWidget>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>

class QEvent;
class QKeyEvent;

namespace morvane {

// The row vocabulary: "layer:<id>" or "group:<id>" in Qt::UserRole, the name when the row was
// built, a group row's collapsed flag, and the bare name an in-place rename gave.
inline constexpr int ROW_ID_ROLE = Qt::UserRole;
inline constexpr int ROW_NAME_ROLE = Qt::UserRole + 1;
inline constexpr int ROW_COLLAPSED_ROLE = Qt::UserRole + 2;
inline constexpr int ROW_EDITED_NAME_ROLE = Qt::UserRole + 3;

enum class RowKind { None, Layer, Group };

struct RowRef {
    RowKind kind = RowKind::None;
    QString id;
};

// The row id text split at the first ":"; a text naming neither kind is a bare layer id, an
// empty one names nothing.
RowRef parse_row_id(const QString& text);
RowRef row_ref(const QListWidgetItem* item);

// Whether `x` lies on the arrow of a group row spanning `row`: 22..54 inclusive from its left
// edge, or from its right edge right to left, where the label and its arrow are mirrored.
bool in_group_arrow_zone(double x, const QRect& row, Qt::LayoutDirection direction);

// Keeps names whole: the in-place editor starts from the bare name of the row, not its label
// with the arrow, indentation and flags, and hands the edited text back in ROW_EDITED_NAME_ROLE.
class LayerNameDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

class LayerListWidget : public QListWidget {
    Q_OBJECT

public:
    LayerListWidget();

    // The layer ids of the rows, top first; group rows are skipped.
    QStringList layer_ids() const;

Q_SIGNALS:
    void order_changed(const QStringList& layer_ids);
    void delete_requested();
    void group_toggle_requested(const QString& group_id);

protected:
    bool event(QEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // A left press on a group row (on its arrow only, when `arrow_only`) makes it current and
    // asks for its toggle; false, doing nothing, otherwise.
    bool _toggle_group_at(QMouseEvent& event, bool arrow_only);
    // The group whose row is current when `key` opens or closes it; empty otherwise.
    QString _group_toggled_by(const QKeyEvent& key) const;
};

} // namespace morvane
