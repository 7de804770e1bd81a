/*
 * Delegates to a temporary RasterRecord built from the stored tiles, so shapes replay by the same
 * rules as raster edits. The estimate adds the label: 29 bytes for the default text.
 */
#include "ui/history/library_shape_record.h"

#include "ui/history/payload_estimate.h"
#include "ui/history/raster_record.h"

namespace morvane {

bool LibraryShapeRecord::apply(RasterProject& project, HistorySide side) const
{
    return RasterRecord(data.tiles).apply(project, side);
}

bool LibraryShapeRecord::applies_to(const RasterProject& project) const
{
    return RasterRecord(data.tiles).applies_to(project);
}

std::size_t LibraryShapeRecord::byte_estimate() const
{
    PayloadEstimate label;
    label.text("label", data.label);
    return RasterRecord(data.tiles).byte_estimate() + label.sum();
}

} // namespace morvane
