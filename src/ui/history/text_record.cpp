/*
 * Writes the stored JSON state of either side of a text edit back into its layer, and estimates
 * the size of both sides.
 */
#include "ui/history/text_record.h"

#include "core/project/raster_project.h"
#include "core/util/errors.h"
#include "ui/history/payload_estimate.h"

namespace morvane {

bool TextRecord::applies_to(const RasterProject& project) const { return project.scene().layer(data.layer) != nullptr; }

bool TextRecord::apply(RasterProject& project, HistorySide side) const
{
    try {
        // Converted before edit_layer is called, so a state that throws here leaves the layer as
        // it was.
        const TextData text = TextData::from_json(side == HistorySide::Before ? data.before : data.after);
        return project.edit_layer(data.layer, [&](Layer& l) { l.text_data = text; });
    } catch (const MorvaneError&) {
        // A stored state that no longer converts.
        return false;
    }
}

std::size_t TextRecord::byte_estimate() const
{
    PayloadEstimate e;
    e.kind("text");
    e.text("layer", data.layer);
    e.json_sides(data.before, data.after);
    return e.sum();
}

} // namespace morvane
