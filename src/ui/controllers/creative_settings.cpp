/*
 * Defines the table of remembered creative options, reads stored values against it, and puts them
 * into effect at start. read_creative looks a name up in the table and converts the stored value,
 * falling back to the table's default. The restore, a ToolHandling method placed here, goes group
 * by group: it reads the values, sets the panel's widgets and hands the same values to the canvas,
 * so that panel and brush agree. Ranges are not part of the table; the restore clamps the guide
 * mode and the fill-brush numbers itself.
 */
#include "ui/controllers/creative_settings.h"

#include <array>
#include <cmath>
#include <cstring>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include "canvas/raster_canvas.h"
#include "core/common/settings.h"
#include "core/util/numeric.h"
#include "ui/controllers/tool_handling.h"
#include "ui/panels/floating_brush_panel.h"
#include "ui/panels/properties_panel.h"

namespace morvane {

namespace {

using T = CreativeType;

// A fallback is returned as it stands, without conversion, so its value must already have the type
// named beside it. The array size has to match the list: a larger size would leave an entry with a
// null name for key_named to compare.
const std::array<CreativeKey, 38> KEYS{{
    {"pressureCurve", T::real, 1.0},
    {"pressureSmoothing", T::real, 0.12},
    {"tiltEnabled", T::boolean, true},
    {"sizePressure", T::boolean, true},
    {"opacityPressure", T::boolean, true},
    {"minimumPressureSize", T::integer, 2},
    {"minimumPressureOpacity", T::integer, 5},
    {"brushOpacity", T::integer, 100},
    {"startTaper", T::boolean, true},
    {"endTaper", T::boolean, true},
    {"taperLength", T::integer, 100},
    {"pressureSensitivity", T::integer, 115},
    {"recolorStampWithBrushColor", T::boolean, false},
    {"flow", T::real, 1.0},
    {"spacing", T::real, 1.0},
    {"streamline", T::real, 0.55},
    {"scatter", T::real, 0.0},
    {"rotation", T::real, 0.0},
    {"followStrokeRotation", T::boolean, true},
    {"sizeJitter", T::real, 0.0},
    {"opacityJitter", T::real, 0.0},
    {"tiltInfluence", T::real, 0.28},
    {"textureOverride", T::text, QString()},
    {"textureScale", T::real, 1.0},
    {"textureStrength", T::real, 1.0},
    {"textureContrast", T::real, 1.0},
    {"textureRotation", T::real, 0.0},
    {"customTexturePath", T::text, QString()},
    {"perspectiveGuides", T::boolean, false},
    {"crossRulers", T::boolean, false},
    {"guideMode", T::integer, 2},
    {"colorDropThreshold", T::integer, 18},
    {"colorDropGap", T::integer, 0},
    {"colorDropContiguous", T::boolean, true},
    {"colorDropReference", T::text, QStringLiteral("all")},
    {"colorDropExpand", T::integer, 1},
    {"colorDropFeather", T::integer, 0},
    {"customStampPath", T::text, QString()},
}};

// An unknown name throws, so a misspelt key shows up at once instead of reading as some default.
const CreativeKey& key_named(const char* name)
{
    for (const CreativeKey& key : KEYS)
        if (std::strcmp(key.name, name) == 0)
            return key;
    throw std::invalid_argument(name);
}

// Rounds because a plain cast cuts off: 0.29 * 100.0 is slightly below 29 and would turn into 28.
int percent(double fraction) { return static_cast<int>(round_to_int(fraction * 100.0)); }

} // namespace

std::span<const CreativeKey> creative_keys() { return KEYS; }

QVariant read_creative(const QSettings& settings, const char* name)
{
    const CreativeKey& key = key_named(name);
    const QVariant stored = settings.value(QStringLiteral("creative/") + QLatin1String(name));
    if (!stored.isValid())
        return key.fallback;
    switch (key.type) {
    case T::boolean:
        // Text such as "false", "0" or nothing converts to false, even for a key whose default is
        // true.
        return stored.toBool();
    case T::text: {
        const QString text = stored.toString();
        return text.isEmpty() ? key.fallback : QVariant(text);
    }
    case T::integer:
    case T::real: {
        // INI values come back as text; "2.5" for a whole-number key is taken rounded.
        bool ok = false;
        const double number = stored.toString().trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(number))
            return key.fallback;
        if (key.type == T::real)
            return number;
        return static_cast<int>(round_to_int(number));
    }
    }
    return key.fallback;
}

// Works from local copies, so one read serves both the widget and the canvas. Apart from a custom
// texture choice whose grain did not load, this method writes nothing back itself: where it clamps
// a value or takes a default, it does not correct the store.
void ToolHandling::_restore_creative_settings()
{
    if (!_canvas || !_panel)
        return;
    RasterCanvas& canvas = *_canvas;
    PropertiesPanel& p = *_panel;
    const QSettings& store = _workspace.settings;
    const auto real = [&store](const char* name) { return read_creative(store, name).toDouble(); };
    const auto whole = [&store](const char* name) { return read_creative(store, name).toInt(); };
    const auto flag = [&store](const char* name) { return read_creative(store, name).toBool(); };
    const auto text = [&store](const char* name) { return read_creative(store, name).toString(); };

    // 1-4: pressure and taper.
    const double curve = real("pressureCurve");
    const double smoothing = real("pressureSmoothing");
    const bool tilt = flag("tiltEnabled");
    const bool size_pressure = flag("sizePressure");
    const bool opacity_pressure = flag("opacityPressure");
    const int minimum_size = whole("minimumPressureSize");
    const int minimum_opacity = whole("minimumPressureOpacity");
    const int opacity = whole("brushOpacity");
    const bool start_taper = flag("startTaper");
    const bool end_taper = flag("endTaper");
    const int taper_length = whole("taperLength");
    const int sensitivity = whole("pressureSensitivity");
    set_widget_value_safely(p.pressure_curve, curve);
    // The widget holds whole percents, 0.12 showing as 12, while the canvas below gets the
    // unrounded fraction.
    set_widget_value_safely(p.pressure_smoothing, percent(smoothing));
    set_widget_value_safely(p.minimum_pressure_size, minimum_size);
    set_widget_value_safely(p.minimum_pressure_opacity, minimum_opacity);
    set_widget_value_safely(p.brush_opacity, opacity);
    set_widget_value_safely(p.taper_length, taper_length);
    set_widget_value_safely(p.pressure_sensitivity, sensitivity);
    set_widget_value_safely(p.tilt_check, tilt);
    set_widget_value_safely(p.size_pressure_check, size_pressure);
    set_widget_value_safely(p.opacity_pressure_check, opacity_pressure);
    set_widget_value_safely(p.start_taper_check, start_taper);
    set_widget_value_safely(p.end_taper_check, end_taper);
    canvas.set_pressure_options(curve, smoothing, tilt);
    canvas.set_pressure_dynamics(size_pressure, opacity_pressure, minimum_size, minimum_opacity);
    canvas.set_stroke_taper(start_taper, end_taper, taper_length, sensitivity);
    canvas.set_brush_opacity(opacity);
    canvas.set_stamp_recolor_enabled(flag("recolorStampWithBrushColor"));

    // 5: stroke dynamics.
    const double flow = real("flow");
    const double spacing = real("spacing");
    const double streamline = real("streamline");
    const double scatter = real("scatter");
    const double rotation = real("rotation");
    const bool follow = flag("followStrokeRotation");
    show_brush_dynamics(p, flow, spacing, streamline, scatter, rotation, follow);
    canvas.set_brush_dynamics(flow, spacing, streamline, scatter, rotation, follow);

    // 6: jitter, texture and the custom grain. A grain that loads is loaded; the stored choice
    // of texture stays unless it was the grain that is now gone.
    QString texture = text("textureOverride");
    const QString grain = text("customTexturePath");
    // The tests run left to right, so the loader sees a path just when it names an existing file.
    // The grain is loaded even when another texture is chosen.
    const bool grain_loaded = !grain.isEmpty() && QFileInfo(grain).isFile() && canvas.brush().load_custom_texture(grain);
    if (grain_loaded) {
        if (_studio)
            _studio->set_custom_texture_status(grain);
    } else if (texture == QLatin1String("custom")) {
        // The local copy is cleared along with the stored key, because the canvas is given this
        // copy further down. The path under customTexturePath is not touched.
        texture.clear();
        _write("textureOverride", QString());
        if (_studio)
            _studio->set_custom_texture_status(QString());
    }
    canvas.set_brush_advanced_dynamics(real("sizeJitter"), real("opacityJitter"), real("tiltInfluence"), texture,
                                       real("textureScale"), real("textureStrength"), real("textureContrast"),
                                       real("textureRotation"));

    // 7: guides.
    const bool guides = flag("perspectiveGuides");
    const bool rulers = flag("crossRulers");
    // The combo's rows count from 0 and the modes from 1: a stored 7 is held to 3 and selects row
    // 2, a stored 2 selects row 1.
    const int mode = clamp(whole("guideMode"), 1, 3);
    set_widget_value_safely(p.guides_enabled_check, guides);
    set_widget_value_safely(p.rulers_enabled_check, rulers);
    {
        // Signals are blocked so that showing the stored mode does not set off the combo's
        // handlers. The earlier state is put back rather than plain false, in case a caller had
        // blocked it already.
        const bool was_blocked = p.guide_mode_combo->blockSignals(true);
        p.guide_mode_combo->setCurrentIndex(mode - 1);
        p.guide_mode_combo->blockSignals(was_blocked);
    }
    canvas.set_guide_options(guides, mode, rulers);

    // 8: fill brush.
    const int threshold = clamp(whole("colorDropThreshold"), 0, 100);
    // Out-of-range values go to the nearest end, a gap of 20 becoming 8, before widget and canvas
    // see them.
    const int gap = clamp(whole("colorDropGap"), 0, 8);
    const bool contiguous = flag("colorDropContiguous");
    const QString reference = text("colorDropReference");
    const int expand = clamp(whole("colorDropExpand"), 0, 12);
    const int feather = clamp(whole("colorDropFeather"), 0, 12);
    set_widget_value_safely(p.colordrop_threshold, threshold);
    set_widget_value_safely(p.colordrop_gap, gap);
    set_widget_value_safely(p.colordrop_expand, expand);
    set_widget_value_safely(p.colordrop_feather, feather);
    set_widget_value_safely(p.colordrop_contiguous, contiguous);
    {
        // findData gives -1 for a reference the combo does not list, and the first row is shown
        // then.
        const int row = p.colordrop_reference->findData(reference);
        const bool was_blocked = p.colordrop_reference->blockSignals(true);
        p.colordrop_reference->setCurrentIndex(row >= 0 ? row : 0);
        p.colordrop_reference->blockSignals(was_blocked);
    }
    p.colordrop_threshold_label->setText(QString::number(threshold) + QLatin1Char('%'));
    canvas.set_colordrop_options(threshold, gap, contiguous, reference, expand, feather);

    // 9: the custom stamp is made ready without choosing it.
    const QString stamp = text("customStampPath");
    // A path whose file has gone is passed over and stays in the settings.
    if (!stamp.isEmpty() && QFileInfo(stamp).isFile())
        canvas.brush().load_custom_stamp(stamp);
}

} // namespace morvane
