/*
 * Restores a layer's colour adjustments from their stored JSON and estimates the record's size.
 * The chosen side is converted in full before the layer is edited, so a state that does not
 * convert leaves the layer alone.
 */
#include "ui/history/colour_record.h"

#include "core/colour/color_adjustments.h"
#include "core/project/raster_project.h"
#include "core/util/errors.h"
#include "ui/history/payload_estimate.h"

namespace morvane {

bool ColourRecord::applies_to(const RasterProject& project) const { return project.scene().layer(data.layer) != nullptr; }

bool ColourRecord::apply(RasterProject& project, HistorySide side) const
{
    try {
        const ColorAdjustments adjustments =
            ColorAdjustments::from_json(side == HistorySide::Before ? data.before : data.after);
        return project.edit_layer(data.layer, [&](Layer& l) { l.color_adjustments = adjustments; });
    } catch (const MorvaneError&) {
        // A stored state that no longer converts.
        return false;
    }
}

std::size_t ColourRecord::byte_estimate() const
{
    PayloadEstimate e;
    e.kind("colour");
    e.text("layer", data.layer);
    e.json_sides(data.before, data.after);
    // The frame and the label count only when the record has them; a frame adds 69 bytes, 5 for
    // its name and 64 for the value.
    e.value("frame", data.frame.has_value());
    if (!data.label.isEmpty())
        e.text("label", data.label);
    return e.sum();
}

} // namespace morvane
