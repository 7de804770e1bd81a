/*
 * Places text layers, drags their boxes and edits their text in an overlay widget, recording a
 * finished change for undo. A press first commits an open editor, then adds a layer, starts a box
 * drag or opens the editor. Typing and dragging write to the project straight away, while _before
 * keeps the text data from the start; release() or close_editor() compares the two and records
 * only a difference. Drag and editor share _before, so an open edit has to be closed before a drag
 * sets it.
 */
#include "canvas/tools/text_tool.h"

#include <algorithm>
#include <utility>

#include <QFont>
#include <QPainter>
#include <QPen>

#include "canvas/canvas_project.h"
#include "canvas/canvas_text_editor.h"
#include "canvas/text_box_geometry.h"
#include "canvas/text_undo_command.h"
#include "canvas/tools/tool_context.h"
#include "core/brush/brush_engine.h"
#include "core/util/numeric.h"

namespace morvane {

namespace {

const QColor TEXT_OVERLAY_COLOR(0x2A, 0xC7, 0xDE);
const QColor TEXT_ROTATION_HANDLE_COLOR(0xF0, 0xC8, 0x4F);

// Sets a flag for the lifetime of the scope, and clears it also when the scope is left by an
// exception.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : _flag(flag) { _flag = true; }
    ~FlagScope() { _flag = false; }
    // A copy would clear the flag at its own end while the first scope is still running.
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& _flag;
};

} // namespace

// The reference is const, yet edits such as set_text_data go through it, so holding it does not
// mean that the project stays unchanged.
const CanvasProject& TextTool::project() const
{
    return _context.project();
}

CanvasTextEditor* TextTool::editor() const
{
    return _editor;
}

void TextTool::other_tool_chosen(ToolId)
{
    // Choosing any other tool commits the open editor, wherever it was opened from.
    finish_edit();
}

void TextTool::follow_view()
{
    // Only the place is refitted here; a change of the view scale needs sync_editor(), which also
    // sets the font size.
    if (_editor_open)
        position_editor();
}

bool TextTool::edit_active_text()
{
    // Tested before the open editor is closed, so that a refused call leaves a running edit as it
    // was.
    if (const CanvasProject::TextTarget target = project().active_text_target(); !target.text || target.locked) {
        _context.status(QStringLiteral("Select an unlocked text layer"));
        return false;
    }
    close_editor(true);

    // Read again rather than kept from the check, since the close can send signals and run other
    // code in between.
    const CanvasProject::TextTarget target = project().active_text_target();

    _before = target.data.to_json();
    _layer_id = target.id;
    // The canvas widget is the parent and may delete the editor; _editor is a QPointer and turns
    // null when that happens.
    auto* editor = new CanvasTextEditor(&_context.widget());
    _editor = editor;
    _editor_open = true;
    editor->setPlainText(target.data.text);
    apply_editor_font();
    QWidget* canvas = &_context.widget();
    // Connected after setPlainText, so that filling the editor does not count as typing. The
    // canvas is the context object, so the connections end with it.
    QObject::connect(editor, &QPlainTextEdit::textChanged, canvas,
                     [this] { _context.guarded([this] { live_text_changed(); }); });
    QObject::connect(editor, &CanvasTextEditor::commit_requested, canvas,
                     [this] { _context.guarded([this] { close_editor(true); }); });
    QObject::connect(editor, &CanvasTextEditor::cancel_requested, canvas,
                     [this] { _context.guarded([this] { close_editor(false); }); });

    position_editor();
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
    editor->selectAll();
    _context.status(QStringLiteral("Editing text. Ctrl+Enter commits; Esc cancels."));
    return true;
}

bool TextTool::editor_on_layer() const
{
    return _editor_open && _editor && project().text_data(_layer_id).has_value();
}

void TextTool::apply_editor_font()
{
    const std::optional<TextData> data = project().text_data(_layer_id);
    if (!_editor || !data)
        return;
    QFont font(data->font_family);
    // The font follows the zoom but stays at 10 pixels or more: size 48 at scale 0.5 gives 24,
    // while at 0.1 the 4.8 is cut to 4 and raised to 10.
    font.setPixelSize(int(std::max<std::int64_t>(10, truncate_to_int(data->font_size * _context.view_scale()))));
    _editor->setFont(font);
}

void TextTool::sync_editor()
{
    if (!editor_on_layer())
        return;
    apply_editor_font();
    position_editor();
}

void TextTool::finish_edit()
{
    if (_editor_open)
        close_editor(true);
}

void TextTool::discard_edit()
{
    close_editor(false);
}

void TextTool::position_editor()
{
    if (!editor_on_layer())
        return;
    const TextBoxGeometry geometry = text_box_geometry(*project().text_data(_layer_id));
    // QTransform products apply the left factor first: the layer's transform on the current frame,
    // then the canvas to the widget. A rotated box is covered by its upright bounding rectangle.
    const QTransform to_widget = project().layer_transform(_layer_id, project().current_frame()) * _context.canvas_transform();
    QRect area = to_widget.map(geometry.box).boundingRect().adjusted(2.0, 2.0, -2.0, -2.0).toAlignedRect();
    area = area.intersected(_context.widget_rect().adjusted(4, 4, -4, -4));
    // The minimum keeps the editor usable for tiny or mostly hidden boxes: a 50 by 20 area becomes
    // 80 by 32 from the same top left corner, and may then reach past the widget's edge.
    if (area.width() < 80 || area.height() < 32)
        area.setSize(QSize(std::max(80, area.width()), std::max(32, area.height())));
    _editor->setGeometry(area);
}

void TextTool::live_text_changed()
{
    if (!editor_on_layer())
        return;
    // Has to be taken before the update, because the changed region is found by comparing these
    // pixels with the new ones.
    const SceneRenderer::TextPixels before = project().text_layer_pixels(_layer_id);
    QVariantMap values;
    values.insert(QStringLiteral("text"), _editor->toPlainText());
    // A keystroke changes only the pixels of the text that differ before and after, on every frame
    // that shows the layer: the previews go and the shown composite is patched there, instead of
    // the whole frame being composited again as the notice of a changed layer record asks.
    project().update_text_as_own_edit(_layer_id, values);
    _context.invalidate();
    // Patched at once rather than on the refresh timer: the new text shows with the keystroke.
    _context.refresh_region(project().text_layer_change(_layer_id, before, project().current_frame()));
    _context.flush_refresh();
}

void TextTool::close_editor(bool commit)
{
    // Hiding the editor or a signal sent below can lead back here; _committing turns that inner
    // call into a no-op, so the edit is not recorded twice.
    if (!_editor_open || _committing)
        return;
    const FlagScope guard(_committing);

    if (_before) {
        // If the layer is gone, nothing is restored or recorded and only the editor is taken down.
        // Typing a letter and deleting it again leaves equal data, hence no undo record.
        if (const std::optional<TextData> data = project().text_data(_layer_id)) {
            if (!commit) {
                project().set_text_data(_layer_id, TextData::from_json(*_before));
            } else if (const Json after = data->to_json(); after != *_before) {
                _context.text_undo_record(TextUndoCommand{_layer_id, *_before, after});
                _context.content_changed(project().current_frame());
            }
        }
    }

    if (CanvasTextEditor* editor = _editor) {
        // Hiding moves the focus away: the editor must not ask for another commit.
        editor->blockSignals(true);
        editor->hide();
        // Deletion waits for the event loop, since this close may be running inside a signal of
        // the same editor.
        editor->deleteLater();
    }
    _editor = nullptr;
    _editor_open = false;
    _layer_id.clear();
    _before.reset();
    _context.invalidate();
    _context.refresh_frame();
}

void TextTool::release_editor() noexcept
{
    // Deleted at once, unlike in close_editor(); deleting null does nothing, and the QPointer
    // clears itself.
    delete _editor.data();
    _editor_open = false;
}

void TextTool::press(const ToolPointer& pointer)
{
    // A press elsewhere ends the open edit, as the editor's loss of focus would.
    close_editor(true);

    const CanvasProject::TextTarget target = project().active_text_target();
    if (!target.text) {
        if (!project().add_text_layer(pointer.point)) {
            _context.status(QStringLiteral("Maximum layer count reached"));
            return;
        }
        QVariantMap values;
        values.insert(QStringLiteral("color"), _context.brush().color.name(QColor::HexRgb).toUpper());
        // The layer just added is expected to be the active text target by now. It takes the brush
        // colour as upper-case hex without alpha, such as #FF8000.
        project().update_text_layer(project().active_text_target().id, values);
        _context.layer_structure_changed();
        _context.invalidate();
        _context.refresh_frame();
        edit_active_text();
        return;
    }
    if (target.locked) {
        _context.status(QStringLiteral("Active text layer is locked"));
        return;
    }
    _before = target.data.to_json();
    _initial = target.data;
    _start = pointer.point;
    // An empty result means that the press took hold of no part of the box; the drag state is then
    // dropped and the editor opens instead.
    _interaction = text_box_hit(text_box_geometry(target.data), pointer.point, _context.view_scale());
    if (_interaction.isEmpty()) {
        _initial.reset();
        _before.reset();
        edit_active_text();
    }
}

bool TextTool::move(const ToolPointer& pointer)
{
    // The transform tool's hover comes before a box drag: chosen in the middle of one, it takes
    // the moves, and the box stays where the drag had taken it until the release.
    if (_interaction.isEmpty() || _context.active_tool() == ToolId::transform)
        return false;
    if (!_initial)
        return true;
    const CanvasProject::TextTarget target = project().active_text_target();
    if (!target.text)
        return true;
    // Worked out from the data and point of the press, not from the previous move, so rounding
    // does not add up over a drag. The project changes here, but the undo record waits for the
    // release.
    project().set_text_data(target.id, dragged_text_data(*_initial, _interaction, _start, pointer.point));
    _context.invalidate();
    _context.refresh_frame();
    return true;
}

void TextTool::release()
{
    if (_interaction.isEmpty())
        return;
    // Emptied along with the rest of the drag state before any signal goes out, so that a handler
    // finds no drag open.
    const std::optional<Json> before = std::exchange(_before, std::nullopt);
    const CanvasProject::TextTarget target = project().active_text_target();
    _interaction.clear();
    _initial.reset();
    if (before && target.text) {
        const Json after = target.data.to_json();
        // A press and release that left the box data alone makes no record.
        if (after != *before) {
            _context.text_undo_record(TextUndoCommand{target.id, *before, after});
            _context.content_changed(project().current_frame());
        }
    }
    _context.update();
}

void TextTool::paint_overlay(QPainter& painter, double cosmetic_width)
{
    if (_context.active_tool() != ToolId::text)
        return;
    const CanvasProject::TextTarget target = project().active_text_target();
    if (!target.text)
        return;
    const TextBoxGeometry geometry = text_box_geometry(target.data);
    // Scaled so that the handles keep their size on screen: at a cosmetic width of 0.5 the radius
    // is 2.5 canvas units.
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
