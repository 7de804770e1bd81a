#include "ui/history/raster_record.h"

#include "core/project/raster_project.h"
#include "core/util/errors.h"
#include "ui/history/payload_estimate.h"

namespace morvane {

namespace {

// Lifts the locks of a layer and its group for one write and puts them back however it ends.
class LockLift {
public:
    LockLift(RasterProject& project, const Layer& layer) : _project(project), _layer_id(layer.id)
    {
        _layer_locked = layer.locked;
        if (!layer.group_id.isEmpty()) {
            if (const LayerGroup* group = project.scene().group(layer.group_id)) {
                _group_id = layer.group_id;
                _group_locked = group->locked;
            }
        }
        set(false, false);
    }
    ~LockLift() { set(_layer_locked, _group_locked); }
    LockLift(const LockLift&) = delete;
    LockLift& operator=(const LockLift&) = delete;

private:
    void set(bool layer_locked, bool group_locked) noexcept
    {
        // Only flags that were set change, so an unlocked layer sends no notice at all.
        if (_layer_locked)
            _project.edit_layer(_layer_id, [&](Layer& l) { l.locked = layer_locked; });
        if (_group_locked)
            _project.edit_group(_group_id, [&](LayerGroup& g) { g.locked = group_locked; });
    }

    RasterProject& _project;
    QString _layer_id;
    QString _group_id;
    bool _layer_locked = false;
    bool _group_locked = false;
};

} // namespace

bool RasterRecord::applies_to(const RasterProject& project) const { return project.scene().layer(data.layer) != nullptr; }

bool RasterRecord::apply(RasterProject& project, HistorySide side) const
{
    const Layer* layer = project.scene().layer(data.layer);
    if (!layer)
        return false;
    try {
        LockLift lift(project, *layer);
        project.apply_raster_undo(data, side == HistorySide::After);
    } catch (const MorvaneError&) {
        // A key the project refuses to open.
        return false;
    }
    return true;
}

std::size_t RasterRecord::byte_estimate() const
{
    PayloadEstimate e;
    e.value("frame");
    e.text("layer", data.layer);
    e.sides(data.before, data.after, [&e](const TileImageMap& side) {
        for (const auto& [tile, image] : side) {
            e.total += 2 * PayloadEstimate::OTHER_VALUE_BYTES; // the (x, y) pair
            e.image(image);
        }
    });
    e.value("created_key", data.created_key.has_value());
    e.value("duplicate_held", data.duplicate_held.has_value());
    return e.sum();
}

} // namespace morvane
