/*
 * Gathers seed points while the pen is down, sends them at the release to a fill controller
 * together with a reference image, and lays the mask that comes back into the layer as one
 * undoable edit. Each request is kept under its id with the state it was made for, and that state
 * is judged against the present one before the layer is edited. _busy is set from the request
 * until an outcome arrives or playback starts.
 */
#include "canvas/tools/fill_tool.h"

#include <cmath>
#include <utility>

#include <QScopeGuard>

#include "canvas/canvas_project.h"
#include "canvas/tools/tool_context.h"
#include "core/brush/brush_engine.h"
#include "core/health/crash_log.h"
#include "core/util/numeric.h"

namespace morvane {

FillTool::FillTool(ToolContext& context)
    : CanvasTool(context), _controller(std::make_unique<FillBrushController>()), _cursor(make_colordrop_cursor())
{
    // The controller is sender and context of both connections and belongs to the tool, so the
    // lambdas that hold this are disconnected when it goes.
    QObject::connect(_controller.get(), &FillBrushController::fill_ready, _controller.get(),
                     [this](int id, const std::optional<FillBrushResult>& result) {
                         _context.guarded([&] { ready(id, result); });
                     });
    QObject::connect(_controller.get(), &FillBrushController::failed, _controller.get(),
                     [this](const QString& message) { _context.guarded([&] { failed(message); }); });
}

FillTool::~FillTool() = default;

// --- Gesture ----------------------------------------------------------------------------------

void FillTool::press(const ToolPointer& pointer)
{
    // A refused press opens no gesture, so the moves after it are left to the hover and the
    // release does nothing.
    if (!validate_target(pointer.point))
        return;
    _gathering = true;
    _seeds = QList<QPointF>{pointer.point};
    prepare_region(pointer.point);
}

bool FillTool::move(const ToolPointer& pointer)
{
    if (!_gathering)
        return false;
    const CanvasProject& project = _context.project();
    // Outside the frame the move still counts as taken but adds no seed, and the gesture goes on
    // when the pointer comes back.
    if (!inside_frame(pointer.point, QSize(project.width(), project.height())))
        return true;
    if (!_seeds.isEmpty()) {
        // Measured from the last accepted seed, not from the last event, so slow tiny moves add up
        // until they reach the spacing.
        const QPointF d = pointer.point - _seeds.back();
        if (std::hypot(d.x(), d.y()) < fill_seed_spacing(_context.brush().size))
            return true;
    }
    _seeds.append(pointer.point);
    return true;
}

void FillTool::release()
{
    if (!_gathering)
        return;
    _gathering = false;
    // Emptied before the request is made, so the gesture is closed whichever way request_fill()
    // ends.
    const QList<QPointF> seeds = std::exchange(_seeds, {});
    if (!seeds.isEmpty())
        request_fill(seeds, _context.brush().color);
}

void FillTool::other_tool_chosen(ToolId)
{
    // Only the unfinished gesture is dropped. A request already sent stays in _requests and can
    // still be applied.
    _gathering = false;
    _seeds.clear();
}

void FillTool::playback_changed(bool active)
{
    if (active)
        drop_requests();
    else if (_context.active_tool() == ToolId::fill)
        _context.set_cursor(_cursor);
}

void FillTool::drop_requests()
{
    // A result that arrives after this finds no entry, so ready() has it judged with a null
    // request.
    _requests.clear();
    _busy = false;
    _gathering = false;
    _seeds.clear();
    _controller->cancel_preparation();
}

void FillTool::prepare_region(QPointF point)
{
    if (!_context.background_preparation_allowed())
        return;
    // A moved layer's reference is drawn anew at the release, so nothing prepared would match it.
    const CanvasProject& project = _context.project();
    if (!project.active_layer_transform(project.current_frame()).isIdentity())
        return;
    const QImage reference = reference_image();
    // Preparation is a head start only: without a reference it is skipped, and request_fill()
    // takes its own at the release.
    if (!reference.isNull())
        _controller->prepare_fill(reference, point, brush_options());
}

// --- Request ----------------------------------------------------------------------------------

bool FillTool::validate_target(QPointF point)
{
    const CanvasProject& project = _context.project();
    const CanvasProject::PaintTarget target = project.active_paint_target();
    FillTargetFacts facts;
    facts.busy = _busy;
    facts.raster = target.raster;
    facts.locked = target.locked;
    facts.visible = target.visible;
    facts.opacity = target.opacity;
    facts.point = point;
    facts.frame = QSize(project.width(), project.height());
    facts.color_alpha = _context.brush().color.alpha();
    const FillCheck check = validate_fill_target(facts);
    if (!check.accepted && !check.message.isEmpty())
        _context.status(check.message);
    return check.accepted;
}

QImage FillTool::reference_image()
{
    // The latest strokes must be in the project's images before the scene is taken.
    if (_context.refresh_pending())
        _context.flush_refresh();
    const CanvasProject& project = _context.project();
    const int frame = project.current_frame();
    // The composite is in scene coordinates and the seeds are in the layer's, so the layer's
    // transform is needed to bring the two together.
    const QImage scene = project.reference_composite(frame, _options.reference_mode);
    return fill_reference_in_layer(scene, project.active_layer_transform(frame),
                                   QSize(project.width(), project.height()));
}

FillBrushOptions FillTool::brush_options() const
{
    FillBrushOptions options;
    options.threshold = clamp(_options.threshold, 0, 100);
    options.gap_close = _options.gap_close;
    options.contiguous = _options.contiguous;
    options.expand = _options.expand;
    options.feather = _options.feather;
    return options;
}

void FillTool::request_fill(const QList<QPointF>& seeds, const QColor& color)
{
    // Checked a second time because the layer's lock, visibility or opacity may have changed since
    // the press. Each early way out also cancels the preparation that the press may have started.
    if (seeds.isEmpty() || !validate_target(seeds.front())) {
        _controller->cancel_preparation();
        return;
    }
    const QImage reference = reference_image();
    if (reference.isNull()) {
        _controller->cancel_preparation();
        _context.status(QStringLiteral("Fill reference could not be prepared"));
        return;
    }
    // The entry can be stored only once the id is known, so ready() counts on fill_ready arriving
    // after that.
    const int request_id = _controller->request_fill(reference, seeds, brush_options());

    const CanvasProject& project = _context.project();
    const CanvasProject::PaintTarget target = project.active_paint_target();
    // Generation, frame and layer revision let ready() notice that the project has moved on.
    // Colour and selection go along because ready() paints with these and does not ask for the
    // current ones.
    FillRequestContext request;
    request.project_generation = _context.project_generation();
    request.frame = project.current_frame();
    request.layer_id = target.id;
    request.layer_revision = target.revision;
    request.color = color;
    request.selection = _context.selection().path;
    _requests[request_id] = request;
    _busy = true;
    _context.set_cursor(QCursor(Qt::BusyCursor));
    // The layers under the filled one blend before the outcome arrives, for the patch that
    // refreshes the composite.
    _context.prepare_patch_stack();
}

void FillTool::restore_cursor()
{
    if (_context.active_tool() == ToolId::fill)
        _context.set_cursor(_cursor);
    else
        _context.set_cursor(QCursor(Qt::ArrowCursor));
}

// --- Outcome ----------------------------------------------------------------------------------

void FillTool::ready(int request_id, const std::optional<FillBrushResult>& result)
{
    std::optional<FillRequestContext> request;
    if (const auto found = _requests.find(request_id); found != _requests.end()) {
        // Moved out before the erase, which invalidates the iterator. An id is answered once; an
        // unknown one leaves request empty.
        request = std::move(found->second);
        _requests.erase(found);
    }
    _busy = false;
    restore_cursor();

    const CanvasProject& project = _context.project();
    std::optional<CanvasProject::PaintTarget> layer;
    std::optional<FillLayerNow> layer_now;
    if (request) {
        // Looked up by the stored id, as another layer may be active by now. A layer that is gone
        // leaves layer_now empty.
        layer = project.paint_target(request->layer_id);
        if (layer)
            layer_now = FillLayerNow{layer->revision, layer->locked};
    }
    const FillOutcome outcome =
        judge_fill_outcome(request ? &*request : nullptr, _context.project_generation(), result.has_value(),
                           project.current_frame(), project.active_paint_target().id, layer_now);
    // The code below dereferences request, result and layer unchecked, so it relies on apply being
    // returned only when all three are there.
    if (outcome.action != FillOutcomeAction::apply) {
        if (!outcome.message.isEmpty())
            _context.status(outcome.message);
        return;
    }

    const int frame = request->frame;
    const QString layer_id = request->layer_id;
    const bool alpha_locked = layer->alpha_locked;
    PixelEdit edit = project.begin_edit(frame, layer_id, alpha_locked);
    const EditMarks marks = edit.marks();
    QImage* const image = &edit.image();
    if (image->isNull()) {
        _context.status(QStringLiteral("Fill could not edit the target layer"));
        return;
    }
    // A key made for this fill goes again on every way out before the record does, a failure
    // thrown while laying the patch included.
    bool key_settled = !marks.created;
    const auto give_back_key = [&] {
        if (key_settled)
            return;
        // Set before the discard, so that the guard does not discard a second time, even if this
        // call throws.
        key_settled = true;
        edit.discard();
    };
    // Declared after edit and give_back_key, so it runs while both still exist. It runs on each
    // return from here on and does nothing once the key is settled.
    const auto give_back_on_failure = qScopeGuard([&]() noexcept {
        try {
            give_back_key();
        } catch (...) {
            // The guard may run while another exception unwinds the stack, where one escaping from
            // it would end the program, so it is logged instead.
            append_crash_record(std::current_exception());
        }
    });
    const QRect area = fill_area(result->dirty, image->rect());
    if (area.isEmpty() || result->mask.isNull()) {
        give_back_key();
        _context.status(QStringLiteral("Fill produced an invalid mask"));
        return;
    }
    // The patch is laid along scanlines of the one pixel format.
    if (image->format() != QImage::Format_ARGB32_Premultiplied) {
        give_back_key();
        _context.status(QStringLiteral("Fill could not open the target raster"));
        return;
    }
    // Set up on the still unpainted image, because the earlier pixels have to be captured before
    // the patch covers them.
    TileUndo undo(QSize(project.width(), project.height()), frame, layer_id, *image);
    const bool current = frame == project.current_frame();
    // Inside a key the frame already had, the composite takes the filled layer band by band as
    // the patch is laid, while those rows are in the cache.
    const std::unique_ptr<ToolContext::CompositePatch> patch =
        _context.begin_composite_patch(frame, layer_id, *image, area, current && !marks.created);
    // Captured, coloured, laid and compared in one pass; under alpha lock only pixels already
    // painted take the colour.
    std::optional<RasterUndoCommand> record = lay_fill_patch(undo, result->mask, area, request->selection,
                                                             request->color, alpha_locked, result->selected.get(),
                                                             patch->bands());
    patch->laid();
    if (!record) {
        // The composite may already have taken bands of the patch, so the frame is invalidated
        // even though the layer did not change.
        patch->drop();
        give_back_key();
        _context.invalidate(frame);
        if (current)
            _context.refresh_frame();
        _context.status(QStringLiteral("Fill made no pixel change"));
        return;
    }
    // The key now belongs to the record, so the guard must leave it in place.
    key_settled = true;
    // Marked now; the edit holds the drawing until the patch is shown.
    edit.add_dirty(area);
    edit.flush();
    record->created_key = marks.created;
    record->duplicate_held = marks.created && alpha_locked;
    _context.undo_record(*record);
    _context.content_changed(frame);
    _context.invalidate(frame);
    if (current)
        patch->show(marks.created);
}

void FillTool::failed(const QString& message)
{
    // The signal carries no request id, so one failure clears all stored requests and lets the
    // next fill start.
    _requests.clear();
    _busy = false;
    restore_cursor();
    _context.status(QStringLiteral("Fill failed safely: ") + message);
}

} // namespace morvane
