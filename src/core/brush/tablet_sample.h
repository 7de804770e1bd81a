#pragma once

#include <utility>

#include <QString>
#include <Qt>

class QEvent;
class QTabletEvent;

namespace morvane {

// One pen or mouse sample. The device name "mouse" (any case) marks mouse input.
struct TabletSample {
    double pressure = 1.0;
    double tilt_amount = 0.0;
    double tilt_angle = 0.0;
    double rotation = 0.0;
    QString device = QStringLiteral("mouse");

    // Folding keeps the length of every letter of "mouse", so a name of another length is told at once.
    bool is_mouse() const { return device.size() == 5 && device_folds_to_mouse(); }
    friend bool operator==(const TabletSample&, const TabletSample&) = default;

private:
    bool device_folds_to_mouse() const;
};

TabletSample tablet_sample(const QTabletEvent& event);
TabletSample mouse_sample();

// The event's position in the receiving widget's coordinates (mouse and tablet events);
// (0, 0) for events that carry no position.
std::pair<double, double> event_position(const QEvent& event);

bool has_modifier(Qt::KeyboardModifiers modifiers, Qt::KeyboardModifier flag);

} // namespace morvane
