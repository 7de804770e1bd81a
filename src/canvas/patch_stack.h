#pragma once

// The stack of one frame around the layer the strokes paint, so that each partial refresh of a
// stroke blends only what lies on and above that layer. The layers under it are blended once per
// tile, when a stroke first reaches the tile (or all at once on a worker thread before the
// stroke), and stay valid from stroke to stroke as long as only that layer's drawings change; the
// layers over it are blended again on every patch, since blending is not associative in 8 bits
// and merging them ahead would change the pixels.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include "core/project/scene_renderer.h"

namespace morvane {

class BackgroundJobs;

namespace detail {

// The ways a patch can blend the drawing over the layers under it: one pixel at a time, four
// (SSE2) or eight (AVX2). Patches take the widest the machine has; tests run each.
enum class OverRows { scalar, sse2, avx2 };
bool over_rows_available(OverRows variant);
// Source-over of `width` pixels of `drawing` at full opacity onto `below`, into `target`, with the
// given variant, which must be available; `stream` writes the target past the cache, as the
// bands of a frame-sized fill do.
void over_row(OverRows variant, std::uint32_t* target, const std::uint32_t* below, const std::uint32_t* drawing,
              int width, bool stream = false);

} // namespace detail

class PatchStack {
public:
    PatchStack(int frame, const QString& layer_id, QSize canvas);

    int frame() const { return _frame; }
    const QString& layer_id() const { return _layer_id; }

    // The layers to blend, taken for one stroke; their images are the project's own.
    void take_layers(SceneRenderer::StackSplit split);
    // Lets go of the layers' images (the project may then evict them); the blended tiles stay.
    void release_layers();
    bool has_layers() const { return _has_layers; }

    // Blends `below` (shared copies of the layers under the painted one, as a split gives them)
    // over the whole canvas as a job of `jobs`, for the patches of strokes to come. The first
    // patch takes the result, waiting for a blend under way; tiles it already holds stay.
    void prepare_below_in_background(std::vector<BlendInput> below, BackgroundJobs& jobs);
    // Nothing is to be blended ahead for this stack (its split was refused).
    void skip_preparation() { _preparation_skipped = true; }
    // A background blend was asked for (done or not) or skipped, or every tile is ready.
    bool preparation_settled() const { return _preparation != nullptr || _all_ready || _preparation_skipped; }

    // Writes the composite's pixels of `area` into `target` (a composite of the canvas), with
    // `drawing` as the painted layer's pixels: exactly what the full composite gives there.
    // False, leaving `target` as it was, without layers, when an image does not fit the canvas, or
    // when the painted layer or a layer over it with pixels in `area` is in a mode the blend does
    // not take.
    bool patch(QImage& target, const QImage& drawing, const QRect& area);

    // patch() band by band, alongside an edit that lays `drawing` in bands side by side:
    // begin_bands() readies what patch() reads for `area`, and is false, leaving `target` as it
    // was, where patch() would refuse; then patch_band() writes the composite's pixels of one band
    // of `area` from `drawing` as it is in that band, from any thread, each band by one thread;
    // end_bands() closes. Between the two nothing else may touch `target` or the stack. A target
    // that shares its pixels (with the project's cache, say) is not copied whole: `spare` (reused
    // when it is an image of the canvas that nothing else holds) takes its pixels outside the
    // area and changes places with it, which only pays when the area is most of the canvas, so a
    // shared target with a smaller area is refused.
    bool begin_bands(QImage& target, QImage& spare, const QImage& drawing, const QRect& area);
    void patch_band(const QImage& drawing, const QRect& band) const;
    void end_bands();

private:
    static constexpr int TILE = 32;
    struct Preparation;
    void prepare_below(const QRect& area);
    void take_preparation();
    // Whether layer `index` of _above has a pixel that is not transparent in the tiles of `area`.
    bool above_covers(std::size_t index, const QRect& area);
    // Whether `image` is an image of the canvas in the project format.
    bool fits_canvas(const QImage& image) const;
    // Whether the drawing is laid over the layers under it with source-over at full opacity.
    bool lays_plainly() const;
    // What patch() checks and readies for `area`: the layers under it blended, _over holding the
    // layers over it that have pixels there. True when the drawing is only laid over the layers
    // under it; no value when the patch is refused, for an image that does not fit the canvas or
    // a layer that the blend does not take.
    std::optional<bool> ready(const QImage& target, const QImage& drawing, const QRect& area);
    // The composite's pixels of `rows`, within the area ready() readied, into the target's pixels
    // at `target_bits`: the drawing over the layers under it, then the layers over it blended on
    // this thread alone or, when `side_by_side`, in bands as the blend sees fit. `stream` writes
    // past the cache rows that nothing blends over. False where the blend refuses an input.
    bool compose(uchar* target_bits, qsizetype target_stride, const QImage& drawing, const QRect& rows, bool stream,
                 bool side_by_side) const;

    int _frame;
    QString _layer_id;
    QSize _canvas;
    bool _has_layers = false;
    std::vector<BlendInput> _below_layers;
    std::optional<BlendInput> _layer;
    std::vector<BlendInput> _above;
    std::vector<BlendInput> _over; // the drawing and _above, kept to spare an allocation per patch
    // Per layer of _above, per tile: 0 not looked at yet, 1 transparent, 2 holds pixels. A layer
    // transparent over a patch changes none of its pixels in any mode and is left out.
    std::vector<std::vector<std::uint8_t>> _above_marks;
    QImage _below;                 // the layers under the painted one, made on first use
    int _columns = 0;
    std::vector<bool> _ready; // tiles of _below blended, row by row
    bool _all_ready = false;
    bool _preparation_skipped = false;
    std::shared_ptr<Preparation> _preparation;
    // The target of the bands under way, as begin_bands() found it.
    struct Bands {
        uchar* target = nullptr;
        qsizetype stride = 0;
        bool large = false;
    };
    std::optional<Bands> _bands;
};

} // namespace morvane
