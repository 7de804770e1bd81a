/*
 * Replays a pixel edit in either direction through the project, and adds up the tiles of both
 * sides to estimate what the record holds.
 */
#include "ui/history/raster_record.h"

#include "core/project/raster_project.h"
#include "core/util/errors.h"
#include "ui/history/payload_estimate.h"

namespace morvane {

bool RasterRecord::applies_to(const RasterProject& project) const { return project.scene().layer(data.layer) != nullptr; }

bool RasterRecord::apply(RasterProject& project, HistorySide side) const
{
    // Callers that skip applies_to still get false for a missing layer, before the project is
    // asked to write.
    if (!project.scene().layer(data.layer))
        return false;
    try {
        // The flag is true going forward and false going back.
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
            // Ten tiles add twenty OTHER_VALUE_BYTES besides their images.
            e.total += 2 * PayloadEstimate::OTHER_VALUE_BYTES; // the (x, y) pair
            e.image(image);
        }
    });
    e.value("created_key", data.created_key.has_value());
    e.value("duplicate_held", data.duplicate_held.has_value());
    return e.sum();
}

} // namespace morvane
