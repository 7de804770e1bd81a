/*
 * Reduces Qt input to plain samples and positions; pen and mouse share one struct, told apart by
 * the device name alone.
 */
#include "core/brush/tablet_sample.h"

#include <cmath>
#include <numbers>

#include <QPointingDevice>
#include <QSinglePointEvent>
#include <QTabletEvent>

#include "core/util/numeric.h"

namespace morvane {

bool TabletSample::device_folds_to_mouse() const
{
    // Compared in lower case: a pen whose driver calls itself "Mouse" counts as a mouse.
    return device.compare(QLatin1String("mouse"), Qt::CaseInsensitive) == 0;
}

TabletSample tablet_sample(const QTabletEvent& event)
{
    TabletSample sample;
    double pressure = event.pressure();
    if (!std::isfinite(pressure))
        pressure = 0.0;
    pressure = clamp(pressure, 0.0, 1.0);
    // Zero, even from a non-finite reading, becomes 0.001; only a release keeps a true 0.
    if (pressure == 0.0 && event.type() != QEvent::TabletRelease)
        pressure = 0.001;
    sample.pressure = pressure;

    const double tx = event.xTilt();
    const double ty = event.yTilt();
    // Tilts of 30 and 40 degrees have length 50, giving 50 / 60 = 0.83 at about 53 degrees;
    // lengths past 60 stay at 1.
    sample.tilt_amount = clamp(std::hypot(tx, ty) / 60.0, 0.0, 1.0);
    sample.tilt_angle = sample.tilt_amount > 0.0 ? std::atan2(ty, tx) * 180.0 / std::numbers::pi : 0.0;

    const double rotation = event.rotation();
    sample.rotation = std::isfinite(rotation) ? rotation : 0.0;

    const QPointingDevice* device = event.pointingDevice();
    const QString name = device ? device->name() : QString();
    // Left empty, the name would match no device; the fallback also keeps is_mouse() false.
    sample.device = name.isEmpty() ? QStringLiteral("tablet") : name;
    return sample;
}

TabletSample mouse_sample()
{
    return TabletSample{};
}

std::pair<double, double> event_position(const QEvent& event)
{
    // This check is what makes the downcast below valid.
    if (event.isSinglePointEvent()) {
        const QPointF p = static_cast<const QSinglePointEvent&>(event).position();
        return {p.x(), p.y()};
    }
    return {0.0, 0.0};
}

bool has_modifier(Qt::KeyboardModifiers modifiers, Qt::KeyboardModifier flag)
{
    // Qt::NoModifier has no bits, so asking for it gives false.
    return (modifiers.toInt() & static_cast<int>(flag)) != 0;
}

} // namespace morvane
