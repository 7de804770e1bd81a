#include "canvas/patch_stack.h"

#include <cstring>

#include "core/common/image.h"

namespace morvane {

PatchStack::PatchStack(int frame, const QString& layer_id, QSize canvas)
    : _frame(frame), _layer_id(layer_id), _canvas(canvas), _columns((canvas.width() + TILE - 1) / TILE)
{
    _ready.assign(std::size_t(_columns) * std::size_t((canvas.height() + TILE - 1) / TILE), false);
}

void PatchStack::take_layers(SceneRenderer::StackSplit split)
{
    _below_layers = std::move(split.below);
    _layer = std::move(split.layer);
    _above = std::move(split.above);
    _has_layers = true;
}

void PatchStack::release_layers()
{
    _below_layers.clear();
    _layer.reset();
    _above.clear();
    _has_layers = false;
}

void PatchStack::prepare_below(const QRect& area)
{
    if (_below.isNull())
        _below = QImage(_canvas, argb32()); // filled tile by tile below
    const QRect canvas(QPoint(0, 0), _canvas);
    for (int row = area.top() / TILE; row <= area.bottom() / TILE; ++row) {
        int column = area.left() / TILE;
        const int last = area.right() / TILE;
        while (column <= last) {
            if (_ready[std::size_t(row * _columns + column)]) {
                ++column;
                continue;
            }
            // A run of missing tiles is blended at once.
            const int first = column;
            while (column <= last && !_ready[std::size_t(row * _columns + column)])
                _ready[std::size_t(row * _columns + column++)] = true;
            const QRect run = QRect(first * TILE, row * TILE, (column - first) * TILE, TILE).intersected(canvas);
            for (int y = run.top(); y <= run.bottom(); ++y)
                std::memset(_below.scanLine(y) + run.left() * 4, 0, std::size_t(run.width()) * 4);
            blend_stack(_below, _below_layers, run);
        }
    }
}

bool PatchStack::patch(QImage& target, const QImage& drawing, const QRect& area)
{
    const QRect canvas(QPoint(0, 0), _canvas);
    if (!_has_layers || target.size() != _canvas || target.format() != argb32() || !canvas.contains(area)
        || (_layer && (drawing.size() != _canvas || drawing.format() != argb32())))
        return false;
    if (area.isEmpty())
        return true;
    prepare_below(area);
    const std::size_t bytes = std::size_t(area.width()) * 4;
    for (int y = area.top(); y <= area.bottom(); ++y)
        std::memcpy(target.scanLine(y) + area.left() * 4, _below.constScanLine(y) + area.left() * 4, bytes);
    std::vector<BlendInput> over;
    over.reserve(_above.size() + 1);
    if (_layer)
        over.push_back(BlendInput{drawing, _layer->mode, _layer->opacity});
    over.insert(over.end(), _above.begin(), _above.end());
    return blend_stack(target, over, area);
}

} // namespace morvane
