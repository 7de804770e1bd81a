/*
 * Turns mouse, key and drop input on the rows into requests, and leaves the changing of groups and
 * layers to whoever receives the signals. Each row carries its identity as text under ROW_ID_ROLE,
 * and row_ref decodes it for the click, key and order code alike. Mouse handlers try
 * _toggle_group_at first and key handlers try _group_toggled_by; what these decline goes on to
 * QListWidget.
 */
#include "ui/panels/layer_list_widget.h"

#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include "ui/startup/failure_hooks.h"

namespace morvane {

// Both prefixes are six characters long, hence mid(6): "group:7" gives Group with id "7". A text
// such as "a:b" matches neither prefix and is kept whole as a layer id.
RowRef parse_row_id(const QString& text)
{
    if (text.isEmpty())
        return {};
    if (text.startsWith(QLatin1String("layer:")))
        return {RowKind::Layer, text.mid(6)};
    if (text.startsWith(QLatin1String("group:")))
        return {RowKind::Group, text.mid(6)};
    return {RowKind::Layer, text};
}

RowRef row_ref(const QListWidgetItem* item)
{
    return item ? parse_row_id(item->data(ROW_ID_ROLE).toString()) : RowRef{};
}

bool in_group_arrow_zone(double x, const QRect& row, Qt::LayoutDirection direction)
{
    // Right to left, the distance is measured from left + width, because QRect::right() is one
    // pixel less. With left 0, width 200 and x 160 the offset is 40, inside the zone.
    const double offset = direction == Qt::RightToLeft ? row.left() + row.width() - x : x - row.left();
    return offset >= 22.0 && offset <= 54.0;
}

void LayerNameDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line) {
        QStyledItemDelegate::setEditorData(editor, index);
        return;
    }
    line->setText(index.data(ROW_NAME_ROLE).toString());
    line->selectAll();
}

void LayerNameDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    // The edited name goes into its own role, so the displayed label and ROW_NAME_ROLE stay as
    // they were until a receiver of the change acts on it.
    model->setData(index, line->text(), ROW_EDITED_NAME_ROLE);
}

LayerListWidget::LayerListWidget() : QListWidget(nullptr)
{
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setToolTip(QStringLiteral("Ctrl-click or Shift-click to select multiple layers for grouping"));
    setItemDelegate(new LayerNameDelegate(this));
}

QStringList LayerListWidget::layer_ids() const
{
    QStringList ids;
    for (int row = 0; row < count(); ++row) {
        const RowRef ref = row_ref(item(row));
        if (ref.kind == RowKind::Layer)
            ids.append(ref.id);
    }
    return ids;
}

QString LayerListWidget::_group_toggled_by(const QKeyEvent& key) const
{
    const RowRef ref = row_ref(currentItem());
    // A missing current item decodes to None and leaves here, so currentItem() below is not null.
    // Keypad keys pass, while Shift, Ctrl or Alt leave the key to the list.
    if (ref.kind != RowKind::Group || key.modifiers() & ~Qt::KeypadModifier)
        return {};
    const bool collapsed = currentItem()->data(ROW_COLLAPSED_ROLE).toBool();
    // Space toggles in both states; Right only opens a collapsed group and Left only closes an
    // open one.
    if (key.key() == Qt::Key_Space || (key.key() == Qt::Key_Right && collapsed)
        || (key.key() == Qt::Key_Left && !collapsed))
        return ref.id;
    return {};
}

bool LayerListWidget::event(QEvent* event)
{
    // The keys the list handles itself are claimed before the window's shortcuts see them.
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt deliver the key as a normal press, which keyPressEvent
        // then handles; both must test for the same keys.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete || !_group_toggled_by(*key).isEmpty()) {
            event->accept();
            return true;
        }
    }
    return QListWidget::event(event);
}

void LayerListWidget::dropEvent(QDropEvent* event)
{
    run_guarded([&] {
        // The base class has to move the row first, or layer_ids() would report the old order.
        QListWidget::dropEvent(event);
        Q_EMIT order_changed(layer_ids());
    });
}

bool LayerListWidget::_toggle_group_at(QMouseEvent& event, bool arrow_only)
{
    QListWidgetItem* row = itemAt(event.position().toPoint());
    if (!row || event.button() != Qt::LeftButton || row_ref(row).kind != RowKind::Group)
        return false;
    if (arrow_only && !in_group_arrow_zone(event.position().x(), visualItemRect(row), layoutDirection()))
        return false;
    // The group becomes current before the request goes out, so a receiver already sees it as the
    // current row. The row is not used after the signal, since a receiver may rebuild the list.
    setCurrentItem(row);
    Q_EMIT group_toggle_requested(row_ref(row).id);
    event.accept();
    return true;
}

void LayerListWidget::mousePressEvent(QMouseEvent* event)
{
    run_guarded([&] {
        if (!_toggle_group_at(*event, true))
            QListWidget::mousePressEvent(event);
    });
}

// A double click on a group row opens or closes it instead of editing its name.
void LayerListWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    run_guarded([&] {
        // The whole row counts here, not just the arrow. Two quick clicks on the arrow arrive as a
        // press and a double click, and so ask for two toggles.
        if (!_toggle_group_at(*event, false))
            QListWidget::mouseDoubleClickEvent(event);
    });
}

void LayerListWidget::keyPressEvent(QKeyEvent* event)
{
    run_guarded([&] {
        if (event->key() == Qt::Key_Delete) {
            Q_EMIT delete_requested();
            event->accept();
            return;
        }
        if (const QString group = _group_toggled_by(*event); !group.isEmpty()) {
            Q_EMIT group_toggle_requested(group);
            event->accept();
            return;
        }
        QListWidget::keyPressEvent(event);
    });
}

} // namespace morvane
