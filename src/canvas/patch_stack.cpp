#include "canvas/patch_stack.h"

#include <cstdint>
#include <cstring>

#include "core/common/image.h"

namespace morvane {

namespace {

// x * a / 255 rounded on the four channels at once, as the stack blend computes it.
inline std::uint32_t byte_mul(std::uint32_t x, std::uint32_t a)
{
    std::uint32_t t = (x & 0xff00ffu) * a;
    t = ((t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8) & 0xff00ffu;
    x = ((x >> 8) & 0xff00ffu) * a;
    x = (x + ((x >> 8) & 0xff00ffu) + 0x800080u) & 0xff00ff00u;
    return x | t;
}

// The drawing over the layers under it at full opacity, read from both and written once:
// source-over of a transparent pixel keeps the pixel under it, of an opaque one gives itself.
void drawing_over_below(QImage& target, const QImage& below, const QImage& drawing, const QRect& area)
{
    const int width = area.width();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* dst = reinterpret_cast<std::uint32_t*>(target.scanLine(y)) + area.left();
        const auto* under = reinterpret_cast<const std::uint32_t*>(below.constScanLine(y)) + area.left();
        const auto* src = reinterpret_cast<const std::uint32_t*>(drawing.constScanLine(y)) + area.left();
        for (int x = 0; x < width; ++x) {
            const std::uint32_t s = src[x];
            const std::uint32_t alpha = s >> 24;
            dst[x] = alpha == 255u ? s : s == 0u ? under[x] : s + byte_mul(under[x], 255u - alpha);
        }
    }
}

} // namespace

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
    if (_layer && _above.empty() && _layer->mode == QPainter::CompositionMode_SourceOver && _layer->opacity >= 1.0) {
        drawing_over_below(target, _below, drawing, area);
        return true;
    }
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
