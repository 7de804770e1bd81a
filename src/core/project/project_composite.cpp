// Layer opacity, the colour preview, the background, text-layer edits, and rendering through
// the project's renderer.
#include "core/common/image.h"
#include "core/project/raster_project.h"
#include "core/util/errors.h"
#include "core/util/numeric.h"

namespace morvane {

// --- Compositing ------------------------------------------------------------------------

double SceneModel::effective_layer_opacity(const Layer& l) const
{
    // The factors multiply: a layer at 0.8 in a group at 0.5 with an Opacity FX strength of 0.5
    // comes out at 0.2. A group id that finds no group leaves the value as it is.
    double value = l.opacity;
    if (!l.group_id.isEmpty()) {
        if (const LayerGroup* g = group(l.group_id))
            value *= g->opacity;
    }
    // This filter acts as one more opacity factor. Its strength is limited before multiplying, so
    // a strength of 2 counts as 1 and cannot make up for a low layer opacity.
    if (l.filter_name == u"Opacity FX")
        value *= clamp(l.filter_strength, 0.0, 1.0);
    return clamp(value, 0.0, 1.0);
}



// --- Rendering, by the project's own renderer ----------------------------------------------

QImage RasterProject::composite(int frame, double scale, const std::optional<QRect>& source_rect,
                                const QString& reference_mode, bool include_text,
                                const std::optional<QStringList>& bypass_filter_layer_ids)
{
    return _renderer.composite(frame, scale, source_rect, reference_mode, include_text, bypass_filter_layer_ids);
}

QImage RasterProject::frame_image(int frame, double scale, bool force_background, const QString& reference_mode,
                                  bool include_text)
{
    return _renderer.frame_image(frame, scale, force_background, reference_mode, include_text);
}

QImage RasterProject::export_frame_image(int frame, bool force_background)
{
    return _renderer.export_frame_image(frame, force_background);
}

QImage RasterProject::filtered_image(const QImage& image, const Layer& layer, int source_frame)
{
    return _renderer.filtered_image(image, layer, source_frame);
}

std::vector<RasterProject::TextLine> RasterProject::text_layer_lines(const TextData& data)
{
    return SceneRenderer::text_layer_lines(data);
}

QImage RasterProject::render_text_layer(const Layer& layer, double scale)
{
    return _renderer.render_text_layer(layer, scale);
}

RasterProject::TextPixels RasterProject::text_layer_pixels(const Layer& layer)
{
    return _renderer.text_layer_pixels(layer);
}

void RasterProject::set_colour_preview(bool active, const QString& layer_id)
{
    // An empty id stands for the layer previewed so far, so a caller can switch the preview off
    // without naming it.
    const QString target = layer_id.isEmpty() ? _scene._colour_preview_layer_id : layer_id;
    // Worked out before the fields are overwritten. A different layer counts as a change only when
    // the preview is being switched on or stays on; switching off twice does nothing more.
    const bool changed = active != _scene._colour_preview_active || (active && target != _scene._colour_preview_layer_id);
    _scene._colour_preview_active = active;
    // The stored id is cleared when the preview ends, but `target` still names the layer whose
    // filter entries have to be dropped below.
    _scene._colour_preview_layer_id = active ? target : QString();
    if (!changed)
        return;
    // The reduced preview is the renderer's own choice, read by no key but the filter cache's.
    _renderer.drop_filter_entries(target);
    // Sent without modifies(), because a preview does not make the project differ from its saved
    // file.
    note_change(ProjectChange::of(ProjectChange::Settings));
}

void RasterProject::set_background(const QColor& color, std::optional<bool> transparent)
{
    // An invalid colour keeps the present one, so that transparency can be set alone. The colour
    // is stored as upper-case #RRGGBB, such as #FFFFFF for white, and its alpha is dropped.
    if (color.isValid())
        _scene.background_color = color.name(QColor::HexRgb).toUpper();
    if (transparent)
        _scene.transparent_background = *transparent;
    // Goes out even when both values are the same as before, and marks the project as modified
    // each time.
    note_change(ProjectChange::of(ProjectChange::Settings).modifies());
}

void RasterProject::set_up_new_scene(int last_frame, const QColor& background, bool transparent)
{
    // Holds the changes of the three setters together as one pending change, which the last step
    // can still adjust before the batch ends.
    const ChangeBatch batch(*this);
    set_frame_range(_scene._frame_start, last_frame);
    set_playback_range(_scene._playback_start, last_frame);
    set_background(background, transparent);
    // set_background() marks the change as modifying, which a newly set up scene should not be.
    // The flag is cleared only at depth 1: inside an outer batch the pending change may also carry
    // modifications made before this call, and those must keep their mark.
    if (_batch_depth == 1)
        _pending_change.marks_modified = false;
}

// Returns false for a layer that is missing, holds no text or is locked, its group's lock being
// left to effective_layer_locked(). True means the values were accepted, even if nothing differed.
// A value that is not a number throws ConversionError.
bool RasterProject::update_text_layer(const QString& layer_id, const QVariantMap& values, EditorId editor)
{
    Layer* target = _scene._layer(layer_id);
    if (!target || !target->is_text() || _scene.effective_layer_locked(*target))
        return false;
    TextData data = target->text_data;
    const auto number = [](const QString& name, const QVariant& value) {
        const std::optional<double> read = read_number(value);
        // The exception leaves the function before the layer is assigned or a notice is sent, so
        // values already converted are dropped with the copy.
        if (!read)
            throw ConversionError(QStringLiteral("The value of \"%1\" is not a number").arg(name));
        return *read;
    };
    // Everything is converted into a copy first, so that a bad value leaves the layer as it was.
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        const QString& name = it.key();
        const QVariant& value = it.value();
        if (name == u"text") {
            data.text = value.toString();
        } else if (name == u"x") {
            data.x = TextData::limit_x(number(name, value));
        } else if (name == u"y") {
            data.y = TextData::limit_y(number(name, value));
        } else if (name == u"box_width") {
            data.box_width = TextData::limit_box(number(name, value));
        } else if (name == u"box_height") {
            data.box_height = TextData::limit_box(number(name, value));
        } else if (name == u"font_family") {
            const QString family = value.isNull() ? QString() : value.toString();
            // A null or empty family falls back to Arial, so this path never stores an empty
            // family name.
            data.font_family = family.isEmpty() ? QStringLiteral("Arial") : family;
        } else if (name == u"font_size") {
            data.font_size = TextData::limit_font_size(number(name, value));
        } else if (name == u"letter_spacing") {
            data.letter_spacing = TextData::limit_letter_spacing(number(name, value));
        } else if (name == u"line_spacing") {
            data.line_spacing = TextData::limit_line_spacing(number(name, value));
        } else if (name == u"opacity") {
            data.opacity = TextData::limit_opacity(number(name, value));
        } else if (name == u"alignment") {
            data.alignment = TextData::sanitize_alignment(value.toString());
        } else if (name == u"rotation") {
            data.rotation = TextData::limit_rotation(number(name, value));
        } else if (name == u"scale_x") {
            data.scale_x = TextData::limit_scale(number(name, value));
        } else if (name == u"scale_y") {
            data.scale_y = TextData::limit_scale(number(name, value));
        } else if (name == u"color") {
            data.color = _valid_color(value.toString(), data.color);
        }
    }
    // Compared after the limits were applied, so a value that is limited back to what the layer
    // already holds sends no notice and does not mark the project as modified.
    if (!(data == target->text_data)) {
        target->text_data = data;
        // Opened before the notice and alive until after it, so that the change is noted while
        // `editor` is in force.
        const EditorScope scope(*this, editor);
        note_change(ProjectChange::of(ProjectChange::LayerRecords).layer(layer_id).modifies());
    }
    return true;
}

} // namespace morvane
