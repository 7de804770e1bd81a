#pragma once

#include <array>

#include <QSize>

namespace morvane {

// One floating tool window of the workspace: its title, its settings key (also its object
// name), the size it starts with and the minimum size its creator sets.
struct FloatingWindowSpec {
    const char* title;
    const char* settings_key;
    QSize default_size;
    QSize minimum_size;
};

inline constexpr FloatingWindowSpec TRANSFORM_KEYS_WINDOW{
    "Transform Keys & Auto Tween", "TransformKeysAutoTweenWindow", QSize(390, 720), QSize(280, 360)};
inline constexpr FloatingWindowSpec POSE_SHAPE_LIBRARY_WINDOW{
    "Pose & Shape Library", "PoseShapeLibraryWindow", QSize(430, 650), QSize(270, 320)};
inline constexpr FloatingWindowSpec COLOUR_ADJUSTMENTS_WINDOW{
    "Colour and Auto Colour", "ProfessionalColourWindow", QSize(390, 700), QSize(280, 340)};
inline constexpr FloatingWindowSpec COLOR_WHEEL_WINDOW{
    "Color Wheel", "FloatingColorWheelWindow", QSize(350, 650), QSize(260, 320)};
inline constexpr FloatingWindowSpec BRUSH_STUDIO_WINDOW{
    "Brush Studio", "FloatingBrushStudioWindow", QSize(350, 520), QSize(260, 300)};
inline constexpr FloatingWindowSpec COLOR_MIXER_WINDOW{
    "Color Mixer", "FloatingColorMixerWindow", QSize(330, 310), QSize(250, 220)};

// In the order the main window builds them.
inline constexpr std::array<FloatingWindowSpec, 6> FLOATING_WINDOW_SPECS{
    TRANSFORM_KEYS_WINDOW, COLOUR_ADJUSTMENTS_WINDOW, COLOR_WHEEL_WINDOW,
    BRUSH_STUDIO_WINDOW,   COLOR_MIXER_WINDOW,        POSE_SHAPE_LIBRARY_WINDOW};

} // namespace morvane
