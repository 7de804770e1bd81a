// The text tool: placing text layers, dragging their boxes, and the overlay editor that edits their
// text in place, with the live canvas update while typing and the record of each finished edit.

#include <algorithm>
#include <utility>

#include <QFont>
#include <QPainter>
#include <QPen>

#include "canvas/canvas_text_editor.h"
#include "canvas/raster_canvas.h"
#include "canvas/text_box_geometry.h"
#include "canvas/text_undo_command.h"
#include "core/util/numeric.h"

namespace morvane {

namespace {

// Runs two kinds of text interaction over the same project layer: a box drag, fed by press, move
// and release, and an overlay editor that writes each keystroke into the project. Both take a JSON
// snapshot in _text_before when they start and compare it with the layer's data when they end, so
// one undo command covers the whole interaction. Because they share that snapshot, a press closes
// an open editor before it looks for a box handle. An edit is opened by edit_active_text and ended
// by _close_text_editor, which either keeps the live text or writes the snapshot back.
const QColor TEXT_OVERLAY_COLOR(0x2A, 0xC7, 0xDE);
const QColor TEXT_ROTATION_HANDLE_COLOR(0xF0, 0xC8, 0x4F);

// Sets a flag for the lifetime of the scope, and clears it also when the scope is left by an
// exception.
class FlagScope {
public:
    // Leaving the scope sets the flag to false and does not restore an earlier value, so a nested
    // scope on the same flag would clear it too soon. The flag must outlive this object, which
    // holds only a reference.
    explicit FlagScope(bool& flag) : _flag(flag) { _flag = true; }
    ~FlagScope() { _flag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& _flag;
};

} // namespace

CanvasTextEditor* RasterCanvas::text_editor() const
{
    return _text_editor;
}

bool RasterCanvas::edit_active_text()
{
    if (const CanvasProject::TextTarget target = _project.active_text_target(); !target.text || target.locked) {
        Q_EMIT status_changed(QStringLiteral("Select an unlocked text layer"));
        return false;
    }
    // An edit still open is committed first, because the snapshot and layer id set below would
    // overwrite the ones it needs.
    _close_text_editor(true);

    // Read afresh, since closing the old edit emits signals whose slots can change the project.
    const CanvasProject::TextTarget target = _project.active_text_target();

    _text_before = target.data.to_json();
    _text_layer_id = target.id;
    auto* editor = new CanvasTextEditor(this);
    _text_editor = editor;
    _text_editor_open = true;
    // The text goes in before textChanged is connected, so that filling the editor does not count
    // as a keystroke.
    editor->setPlainText(target.data.text);
    _apply_text_editor_font();
    connect(editor, &QPlainTextEdit::textChanged, this, [this] { _guarded([this] { _live_text_changed(); }); });
    connect(editor, &CanvasTextEditor::commit_requested, this,
            [this] { _guarded([this] { _close_text_editor(true); }); });
    connect(editor, &CanvasTextEditor::cancel_requested, this,
            [this] { _guarded([this] { _close_text_editor(false); }); });

    _position_text_editor();
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
    editor->selectAll();
    Q_EMIT status_changed(QStringLiteral("Editing text. Ctrl+Enter commits; Esc cancels."));
    return true;
}

// Also covers a widget that has been destroyed and a layer that was removed while the edit was
// open. Callers dereference the editor and the layer's text data on the strength of this test.
bool RasterCanvas::_text_editor_on_layer() const
{
    return _text_editor_open && _text_editor && _project.text_data(_text_layer_id).has_value();
}

void RasterCanvas::_apply_text_editor_font()
{
    const std::optional<TextData> data = _project.text_data(_text_layer_id);
    if (!_text_editor || !data)
        return;
    QFont font(data->font_family);
    // The font follows the zoom but stays readable at 10 pixels or more: size 24 at view scale 2.0
    // gives 48, while at 0.25 it gives 6 and is raised to 10.
    font.setPixelSize(int(std::max<std::int64_t>(10, truncate_to_int(data->font_size * view_scale()))));
    _text_editor->setFont(font);
}

void RasterCanvas::sync_text_editor()
{
    if (!_text_editor_on_layer())
        return;
    _apply_text_editor_font();
    _position_text_editor();
}

void RasterCanvas::finish_text_edit()
{
    if (_text_editor_open)
        _commit_text_editor();
}

void RasterCanvas::_commit_text_editor()
{
    _close_text_editor(true);
}

void RasterCanvas::_discard_text_editor()
{
    _close_text_editor(false);
}

void RasterCanvas::_position_text_editor()
{
    if (!_text_editor_on_layer())
        return;
    const TextBoxGeometry geometry = text_box_geometry(*_project.text_data(_text_layer_id));
    // Qt applies the left factor first: the box goes through the layer's transform for the current
    // frame, then from canvas to widget.
    const QTransform to_widget = _project.layer_transform(_text_layer_id, _project.current_frame()) * canvas_transform();
    // A rotated box gets the upright rectangle around it, as the editor itself is not rotated. The
    // inset takes 2 pixels off each side, so a 200 by 40 box leaves 196 by 36.
    QRect area = to_widget.map(geometry.box).boundingRect().adjusted(2.0, 2.0, -2.0, -2.0).toAlignedRect();
    area = area.intersected(rect().adjusted(4, 4, -4, -4));
    // The minimum is applied after clipping, so the editor may reach past the 4 pixel margin. A
    // box wholly out of view clips to an empty rectangle at the origin and becomes 80 by 32 there.
    if (area.width() < 80 || area.height() < 32)
        area.setSize(QSize(std::max(80, area.width()), std::max(32, area.height())));
    _text_editor->setGeometry(area);
}

void RasterCanvas::_live_text_changed()
{
    if (!_text_editor_on_layer())
        return;
    // Measured before the update, because shorter text would otherwise leave its old pixels
    // outside the patched region.
    const QRectF before = _project.text_layer_extent(_text_layer_id, _project.current_frame());
    QVariantMap values;
    values.insert(QStringLiteral("text"), _text_editor->toPlainText());
    {
        // A keystroke changes only the pixels its text covers, before and after, on every frame
        // that shows the layer: the previews go and the shown composite is patched there, instead
        // of the whole frame being composited again as the notice of a changed layer record asks.
        const QImage composite = _composite;
        const int composite_frame = _composite_frame;
        _project.update_text_layer(_text_layer_id, values);
        // The image and the frame number it belongs to are put back together, after the update has
        // run its notices.
        _composite = composite;
        _composite_frame = composite_frame;
    }
    invalidate();
    // Patched at once rather than on the refresh timer: the new text shows with the keystroke.
    refresh_region(before.united(_project.text_layer_extent(_text_layer_id, _project.current_frame())));
    _refresh_timer->stop();
    _flush_refresh_region();
}

void RasterCanvas::_close_text_editor(bool commit)
{
    // Hiding the editor or a slot run by the signals below can ask to close again; the committing
    // flag turns that second call away.
    if (!_text_editor_open || _text_editor_committing)
        return;
    const FlagScope guard(_text_editor_committing);

    if (_text_before) {
        // If the layer has gone, there is nothing to restore or record, and only the editor is
        // cleaned up.
        if (const std::optional<TextData> data = _project.text_data(_text_layer_id)) {
            if (!commit) {
                // Typing has already changed the project, so cancelling must write the snapshot
                // back.
                _project.set_text_data(_text_layer_id, TextData::from_json(*_text_before));
            } else if (const Json after = data->to_json(); after != *_text_before) {
                Q_EMIT text_undo_command(TextUndoCommand{_text_layer_id, *_text_before, after});
                Q_EMIT content_changed(_project.current_frame());
            }
        }
    }

    if (CanvasTextEditor* editor = _text_editor) {
        // Hiding moves the focus away: the editor must not ask for another commit.
        editor->blockSignals(true);
        editor->hide();
        // Deletion waits for the event loop, since this call may come from a signal the editor
        // emits inside its own key or focus handler.
        editor->deleteLater();
    }
    _text_editor = nullptr;
    _text_editor_open = false;
    _text_layer_id.clear();
    _text_before.reset();
    invalidate();
    refresh_frame();
}

// Deletes the editor at once, without committing, restoring or emitting an undo command, so it
// must not run from inside one of the editor's own handlers.
void RasterCanvas::_release_text_editor() noexcept
{
    delete _text_editor.data();
    _text_editor_open = false;
}

void RasterCanvas::_begin_text(QPointF point)
{
    // A press elsewhere ends the open edit, as the editor's loss of focus would.
    _close_text_editor(true);

    const CanvasProject::TextTarget target = _project.active_text_target();
    if (!target.text) {
        if (!_project.add_text_layer(point)) {
            Q_EMIT status_changed(QStringLiteral("Maximum layer count reached"));
            return;
        }
        QVariantMap values;
        // HexRgb leaves out the brush colour's alpha: red 42, green 199, blue 222 is stored as
        // "#2AC7DE".
        values.insert(QStringLiteral("color"), _brush.color.name(QColor::HexRgb).toUpper());
        _project.update_text_layer(_project.active_text_target().id, values);
        Q_EMIT layer_structure_changed();
        invalidate();
        refresh_frame();
        edit_active_text();
        return;
    }
    if (target.locked) {
        Q_EMIT status_changed(QStringLiteral("Active text layer is locked"));
        return;
    }
    _text_before = target.data.to_json();
    _text_initial = target.data;
    _text_start = point;
    _text_interaction = text_box_hit(text_box_geometry(target.data), point, view_scale());
    // A press that hits no part of the box opens the editor instead. The drag's snapshots are
    // dropped first, and edit_active_text takes its own.
    if (_text_interaction.isEmpty()) {
        _text_initial.reset();
        _text_before.reset();
        edit_active_text();
    }
}

void RasterCanvas::_move_text(QPointF point)
{
    if (_text_interaction.isEmpty() || !_text_initial)
        return;
    const CanvasProject::TextTarget target = _project.active_text_target();
    if (!target.text)
        return;
    // Each move starts again from the data and point of the press, so rounding does not build up
    // and dragging back to the start undoes the change.
    _project.set_text_data(target.id, dragged_text_data(*_text_initial, _text_interaction, _text_start, point));
    invalidate();
    refresh_frame();
}

void RasterCanvas::_finish_text()
{
    // Without a drag, _text_before may belong to the editor that the press opened, so it has to be
    // left alone here.
    if (_text_interaction.isEmpty())
        return;
    const std::optional<Json> before = std::exchange(_text_before, std::nullopt);
    const CanvasProject::TextTarget target = _project.active_text_target();
    _text_interaction.clear();
    _text_initial.reset();
    if (before && target.text) {
        const Json after = target.data.to_json();
        // A press on a handle that changes nothing leaves no undo step.
        if (after != *before) {
            Q_EMIT text_undo_command(TextUndoCommand{target.id, *before, after});
            Q_EMIT content_changed(_project.current_frame());
        }
    }
    update();
}

void RasterCanvas::_draw_text_overlay(QPainter& painter, double cosmetic_width)
{
    if (_tool != ToolId::text)
        return;
    const CanvasProject::TextTarget target = _project.active_text_target();
    if (!target.text)
        return;
    const TextBoxGeometry geometry = text_box_geometry(target.data);
    // A cosmetic pen fixes only the line width, so the handle radius is scaled by hand: a
    // cosmetic_width of 0.5 gives 2.5 units.
    const double radius = 5.0 * cosmetic_width;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(TEXT_OVERLAY_COLOR, 1.0, Qt::DashLine);
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPolygon(geometry.box);
    painter.drawLine(geometry.top_middle, geometry.rotation_handle);
    painter.setBrush(TEXT_OVERLAY_COLOR);
    painter.drawEllipse(geometry.scale_handle, radius, radius);
    painter.setBrush(TEXT_ROTATION_HANDLE_COLOR);
    painter.drawEllipse(geometry.rotation_handle, radius, radius);
    painter.restore();
}

} // namespace morvane
