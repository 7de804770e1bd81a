#pragma once

#include <iterator>
#include <map>

#include <QString>
#include <QTransform>

#include "core/animation/easing.h"
#include "core/util/json.h"

namespace morvane {

// Key value of the camera. Equal when every field is equal.
struct CameraState {
    double pan_x = 0.0;
    double pan_y = 0.0;
    double zoom = 1.0;
    double rotation = 0.0;

    CameraState normalized() const;
    Json to_json() const;
    // Throws ConversionError for a value that is not a finite number, boolean or numeric text.
    static CameraState from_json(const Json& value);
    static CameraState interpolate(const CameraState& first, const CameraState& second, double amount);

    bool operator==(const CameraState&) const = default;
};

// Key value of a layer's or a group's transform. Equal when every field is equal.
struct LayerTransformState {
    double translate_x = 0.0;
    double translate_y = 0.0;
    double scale_x = 1.0;
    double scale_y = 1.0;
    double rotation = 0.0;
    double opacity = 1.0;

    LayerTransformState normalized() const;
    Json to_json() const;
    // Throws ConversionError for a value that is not a finite number, boolean or numeric text.
    static LayerTransformState from_json(const Json& value);
    static LayerTransformState interpolate(const LayerTransformState& first, const LayerTransformState& second,
                                           double amount);

    bool operator==(const LayerTransformState&) const = default;
};

// The state of a track at `frame`: the exact key as stored; before the first and after the
// last key, that key; between keys, the eased blend of its neighbours. An empty track gives
// `fallback`.
template <typename State>
State evaluate_track(const std::map<int, State>& keys, int frame, const QString& interpolation, const State& fallback)
{
    if (keys.empty())
        return fallback;
    const auto right = keys.lower_bound(frame);
    if (right != keys.end() && right->first == frame)
        return right->second;
    if (right == keys.begin())
        return right->second;
    if (right == keys.end())
        return std::prev(right)->second;
    const auto left = std::prev(right);
    const double fraction = static_cast<double>(frame - left->first) / static_cast<double>(right->first - left->first);
    return State::interpolate(left->second, right->second, _eased(fraction, interpolation));
}

// Maps a canvas point p to c + pan + R(rotation) (zoom (p - c)), c the canvas centre.
QTransform camera_transform(const CameraState& state, double width, double height);

// Maps a canvas point p to c + t + R(rotation) (S (p - c)); opacity is not part of the matrix.
QTransform layer_transform(const LayerTransformState& state, double width, double height);

// True when the normalised state is within 1e-9 of the default in every field, opacity included.
bool identity_layer_transform(const LayerTransformState& state);

} // namespace morvane
