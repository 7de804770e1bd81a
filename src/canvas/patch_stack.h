#pragma once

// The stack of one frame around the layer the strokes paint, so that each partial refresh of a
// stroke blends only what lies on and above that layer. The layers under it are blended once per
// tile, when a stroke first reaches the tile, and stay valid from stroke to stroke as long as only
// that layer's drawings change; the layers over it are blended again on every patch, since
// blending is not associative in 8 bits and merging them ahead would change the pixels.

#include <optional>
#include <vector>

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include "core/project/scene_renderer.h"

namespace morvane {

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

    // Writes the composite's pixels of `area` into `target` (a composite of the canvas), with
    // `drawing` as the painted layer's pixels: exactly what the full composite gives there.
    // False, leaving `target` as it was, without layers or when an image does not fit the canvas.
    bool patch(QImage& target, const QImage& drawing, const QRect& area);

private:
    static constexpr int TILE = 32;
    void prepare_below(const QRect& area);

    int _frame;
    QString _layer_id;
    QSize _canvas;
    bool _has_layers = false;
    std::vector<BlendInput> _below_layers;
    std::optional<BlendInput> _layer;
    std::vector<BlendInput> _above;
    QImage _below; // the layers under the painted one, made on first use
    int _columns = 0;
    std::vector<bool> _ready; // tiles of _below blended, row by row
};

} // namespace morvane
