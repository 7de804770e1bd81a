#pragma once

// Everything the canvas reads of the project or asks it to do goes through this one file, so that
// the canvas follows the project's interface in one place.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTransform>
#include <QVariantMap>

#include "core/project/pixel_edit.h"
#include "core/project/records.h"
#include "core/project/scene_renderer.h"

namespace morvane {

class RasterProject;

// What an edit of the project means for the canvas's caches.
struct CanvasChange {
    // Anything may look different: every cached preview is stale.
    bool everything = false;
    // Frames whose pixels changed, as inclusive ranges (a key and the frames that hold it).
    std::vector<std::pair<int, int>> frames;
    // Only drawn pixels changed (no key came or went), in the area below when the notice tells it.
    bool pixels_only = false;
    std::optional<QRectF> area; // scene pixels
    // The layers whose drawings changed; empty when the change may reach every layer.
    std::vector<QString> layers;
    // The frame shown changed.
    bool current_frame = false;
    // Made wholly by a pixel edit the canvas opened: its tools refresh what they paint.
    bool own_edit = false;
};

class CanvasProject {
public:
    // `editor` names the pixel edits begin_edit opens, in their notices.
    explicit CanvasProject(RasterProject& project, EditorId editor = 0) : _project(&project), _editor(editor) { }

    RasterProject& model() const { return *_project; }

    int width() const;
    int height() const;
    int fps() const;
    int current_frame() const;
    // The first and last frame of the frame range.
    std::pair<int, int> frame_range() const;
    bool transparent_background() const;
    QColor background_color() const;
    QString memory_pressure_level() const;
    bool low_memory_mode() const;

    // Scene to frame at `frame`; the identity with the camera disabled.
    QTransform camera_transform(int frame) const;
    // The camera's zoom at `frame`; 1 with the camera disabled.
    double camera_zoom(int frame) const;
    // The active layer's pixels to the scene at `frame` (its transform, then its group's).
    QTransform active_layer_transform(int frame) const;

    struct ActiveLayerLook {
        QString id;
        bool filtered = false; // a filter other than "None" or colour adjustments
        bool normal_blend = true;
    };
    ActiveLayerLook active_layer_look() const;
    // Some layer, or the group of some layer, is moved, turned, scaled or faded at `frame`.
    bool any_layer_transformed(int frame) const;

    // The frames that show what `frame` shows on the layer: from its key (or `frame` itself before
    // the first key) to the frame before the layer's next key, or the end of the frame range.
    std::pair<int, int> shown_span(const QString& layer_id, int frame) const;

    QImage composite(int frame, double scale = 1.0, const std::optional<QRect>& source_rect = std::nullopt,
                     bool include_text = true,
                     const std::optional<QStringList>& bypass_filter_layer_ids = std::nullopt) const;
    QImage frame_image(int frame, double scale, bool force_background) const;
    // The drawings shown at `frames` decoded on workers, and whether a frame's are all at hand.
    void decode_ahead(const QList<int>& frames) const;
    // Drops the decodes ahead of every other frame's drawings.
    void keep_decodes_ahead_of(int frame) const;
    bool frame_ready(int frame) const;
    // The full-size stack of `frame` split around one layer (see SceneRenderer::split_stack).
    std::optional<SceneRenderer::StackSplit>
    split_stack(int frame, const QString& layer_id, const std::optional<QStringList>& bypass_filter_layer_ids) const;
    // The layers of `reference_mode` ("all", "current", "reference") at scale 1, without
    // background or camera.
    QImage reference_composite(int frame, const QString& reference_mode) const;
    std::pair<std::vector<int>, std::vector<int>> neighbour_keys(int frame, int pre, int post) const;
    void evict_around(int frame) const;

    // --- Painting into a key ------------------------------------------------------------
    struct PaintTarget {
        QString id;
        bool raster = true;
        bool locked = false; // by itself or its group
        bool alpha_locked = false;
        bool filtered = false; // a filter other than "None" or colour adjustments
        bool visible = true;   // the layer's own switch
        double opacity = 1.0;  // layer x group x "Opacity FX" strength
        int revision = 0;
    };
    PaintTarget active_paint_target() const;
    // No value when no layer has the id.
    std::optional<PaintTarget> paint_target(const QString& layer_id) const;
    // The drawing shown at `frame` (its key or the key before), or nothing before the first key.
    std::optional<QImage> display_image(int frame, const QString& layer_id) const;
    // An edit of the key's cached image (made a key first), painted in place, whose notices name
    // this canvas; `live` while a stroke is under way.
    PixelEdit begin_edit(int frame, const QString& layer_id, bool duplicate_held, bool live = false) const;
    // Changes whenever the active layer's effective transform may have changed.
    struct TransformRevision {
        QString layer_id;
        int layer_revision = 0;
        QString group_id;
        int group_revision = 0;
        friend bool operator==(const TransformRevision&, const TransformRevision&) = default;
    };
    TransformRevision active_layer_transform_revision() const;

    // --- Text layers ----------------------------------------------------------------------
    struct TextTarget {
        QString id;
        bool text = false;
        bool locked = false; // by itself or its group
        TextData data;
    };
    TextTarget active_text_target() const;
    // The text data of the layer when it exists and is a text layer.
    std::optional<TextData> text_data(const QString& layer_id) const;
    // A text layer whose box's top-left corner is `position` becomes the active layer; false when
    // the project holds as many layers as it may.
    bool add_text_layer(QPointF position) const;
    // The text layer's drawn pixels as they are now, to tell after an edit where it changed them.
    SceneRenderer::TextPixels text_layer_pixels(const QString& layer_id) const;
    // The scene pixels at `frame` where the text layer's drawing differs from `before`; empty when
    // it is the same.
    QRectF text_layer_change(const QString& layer_id, const SceneRenderer::TextPixels& before, int frame) const;
    // False for an unknown, non-text or locked layer.
    bool update_text_layer(const QString& layer_id, const QVariantMap& values) const;
    // The same as the canvas's own edit: the canvas keeps what it shows and the caller refreshes
    // the area the text changed.
    bool update_text_as_own_edit(const QString& layer_id, const QVariantMap& values) const;
    // Replaces a text layer's data in place: the layer is touched and the project marked modified.
    void set_text_data(const QString& layer_id, const TextData& data) const;
    // The layer's pixels to the scene at `frame`.
    QTransform layer_transform(const QString& layer_id, int frame) const;

    // Change notices of the project, delivered to `listener` until unsubscribed.
    using Listener = std::function<void(const CanvasChange&)>;
    std::uint64_t subscribe(Listener listener) const;
    void unsubscribe(std::uint64_t token) const;

private:
    RasterProject* _project;
    EditorId _editor = 0;
};

} // namespace morvane
