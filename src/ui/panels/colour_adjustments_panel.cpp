/*
 * Builds the colour controls from two constant tables and turns what the user does with them into
 * signals. A moving slider passes through _slider_changed, which keeps the black point under the
 * white point and starts a single-shot timer; the timer's end, the slider's release or a click on
 * a switch sends the complete value map. Loading goes the other way, through set_adjustments,
 * which raises _syncing so that the widgets' own change signals are not taken for edits. A drag or
 * a click on a switch is bracketed by edit_started and edit_finished, with the final values sent
 * just before the latter.
 */
#include "ui/panels/colour_adjustments_panel.h"

#include <array>

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include "core/util/numeric.h"
#include "ui/panels/color_drag.h"
#include "ui/startup/failure_hooks.h"

namespace morvane {

namespace {

// Chooses the format in label_text; stops, percent and degrees get a sign even when the value is
// positive or zero.
enum class Shown { integer, decimals, stops, percent, degrees };

struct SliderSpec {
    // The key into controls, labels and the map that values() returns; the caption is display text
    // and nothing looks it up.
    const char* name;
    const char* caption;
    int minimum;
    int maximum;
    int start;
    // The slider's value is the field times this.
    int scale;
    Shown shown;
};

// The row order is the display order and also the order of `fields` in set_adjustments, which
// pairs the two by index, so a row added or moved here has to change there too. Minimum, maximum
// and start are in slider units: gamma's 10 to 400 at scale 100 means 0.10 to 4.00, starting at
// 1.00.
constexpr std::array<SliderSpec, 11> SLIDERS{{
    {"black_point", "Black point", 0, 254, 0, 1, Shown::integer},
    {"white_point", "White point", 1, 255, 255, 1, Shown::integer},
    {"gamma", "Gamma", 10, 400, 100, 100, Shown::decimals},
    {"exposure", "Exposure", -400, 400, 0, 100, Shown::stops},
    {"brightness", "Brightness", -100, 100, 0, 100, Shown::percent},
    {"contrast", "Contrast", -100, 100, 0, 100, Shown::percent},
    {"hue_shift", "Hue", -180, 180, 0, 1, Shown::degrees},
    {"saturation", "Saturation", -100, 100, 0, 100, Shown::percent},
    {"vibrance", "Vibrance", -100, 100, 0, 100, Shown::percent},
    {"temperature", "Temperature", -100, 100, 0, 100, Shown::percent},
    {"tint", "Tint", -100, 100, 0, 100, Shown::percent},
}};

// The result points into the constant table, so it stays valid and the caller owns nothing. An
// unknown name gives nullptr, which the caller has to test.
const SliderSpec* spec_of(const QString& name)
{
    for (const SliderSpec& spec : SLIDERS)
        if (name == QLatin1String(spec.name))
            return &spec;
    return nullptr;
}

// Expects digits without a sign, so callers pass the magnitude; otherwise a negative value would
// show two minus signs.
QString signed_text(const QString& digits, bool negative) { return (negative ? QStringLiteral("-") : QStringLiteral("+")) + digits; }

// Both must match names in SLIDERS, because _slider_changed looks them up with at(), which throws
// for a missing key.
const QString BLACK = QStringLiteral("black_point");
const QString WHITE = QStringLiteral("white_point");

struct AutoButton {
    const char* caption;
    const char* mode;
};
constexpr std::array<AutoButton, 6> AUTO_BUTTONS{{
    {"Auto Enhance", "enhance"},
    {"Auto Levels", "levels"},
    {"Auto Contrast", "contrast"},
    {"Auto White Balance", "white_balance"},
    {"Auto Saturation", "saturation"},
    {"Build Palette", "palette"},
}};

} // namespace

// The table row decides the format: gamma 100 gives "1.00", exposure -150 gives "-1.50 EV" and
// brightness 0 gives "+0%". A name that is not in the table shows the bare number.
QString ColourAdjustmentsPanel::label_text(const QString& name, int value)
{
    const SliderSpec* spec = spec_of(name);
    if (!spec)
        return QString::number(value);
    const int magnitude = value < 0 ? -value : value;
    switch (spec->shown) {
    case Shown::integer:
        return QString::number(value);
    case Shown::decimals:
        return QString::number(value / 100.0, 'f', 2);
    case Shown::stops:
        return signed_text(QString::number(magnitude / 100.0, 'f', 2), value < 0) + QStringLiteral(" EV");
    case Shown::percent:
        return signed_text(QString::number(magnitude), value < 0) + QStringLiteral("%");
    case Shown::degrees:
        return signed_text(QString::number(magnitude), value < 0) + QStringLiteral("\u00B0");
    }
    // Reached only if `shown` holds none of the enumerators, so that this path returns a text as
    // well.
    return QString::number(value);
}

ColourAdjustmentsPanel::ColourAdjustmentsPanel(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(7);

    auto* colours = new QGroupBox(QStringLiteral("Drawing colours"), this);
    auto* colour_grid = new QGridLayout(colours);
    primary_button = new QPushButton(QStringLiteral("Primary"), colours);
    secondary_button = new QPushButton(QStringLiteral("Secondary"), colours);
    swap_button = new QPushButton(QStringLiteral("Swap"), colours);
    defaults_button = new QPushButton(QStringLiteral("Black / White"), colours);
    colour_grid->addWidget(primary_button, 0, 0);
    colour_grid->addWidget(secondary_button, 0, 1);
    colour_grid->addWidget(swap_button, 1, 0);
    colour_grid->addWidget(defaults_button, 1, 1);
    connect_guarded_call(primary_button, &QPushButton::clicked, this, [this] { Q_EMIT primary_requested(); });
    connect_guarded_call(secondary_button, &QPushButton::clicked, this, [this] { Q_EMIT secondary_requested(); });
    connect_guarded_call(swap_button, &QPushButton::clicked, this, [this] { Q_EMIT swap_requested(); });
    connect_guarded_call(defaults_button, &QPushButton::clicked, this, [this] { Q_EMIT default_colors_requested(); });
    column->addWidget(colours);

    auto* automatic = new QGroupBox(QStringLiteral("Automatic colour"), this);
    auto* auto_grid = new QGridLayout(automatic);
    for (std::size_t i = 0; i < AUTO_BUTTONS.size(); ++i) {
        auto* button = new QPushButton(QString::fromLatin1(AUTO_BUTTONS[i].caption), automatic);
        // Captured by value in the handler, which runs long after this loop's variables are gone.
        const QString mode = QString::fromLatin1(AUTO_BUTTONS[i].mode);
        // Two columns filled row by row: button 3 goes to row 1, column 1.
        auto_grid->addWidget(button, static_cast<int>(i / 2), static_cast<int>(i % 2));
        connect_guarded_call(button, &QPushButton::clicked, this, [this, mode] { Q_EMIT auto_requested(mode); });
    }
    column->addWidget(automatic);

    auto* adjustments = new QGroupBox(QStringLiteral("Active layer colour adjustments"), this);
    auto* grid = new QGridLayout(adjustments);
    grid->setColumnStretch(1, 1);
    int row = 0;
    for (const SliderSpec& spec : SLIDERS) {
        const QString name = QString::fromLatin1(spec.name);
        auto* slider = new QSlider(Qt::Horizontal, adjustments);
        slider->setRange(spec.minimum, spec.maximum);
        // Set before the signals are connected. _slider_changed needs both end-point sliders in
        // `controls` and the timer, and neither is complete at this point.
        slider->setValue(spec.start);
        auto* label = new QLabel(adjustments);
        label->setMinimumWidth(54);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(new QLabel(QString::fromLatin1(spec.caption), adjustments), row, 0);
        grid->addWidget(slider, row, 1);
        grid->addWidget(label, row, 2);
        controls.emplace(name, slider);
        labels.emplace(name, label);
        connect_guarded_call(slider, &QSlider::sliderPressed, this, [this] { Q_EMIT edit_started(); });
        connect_guarded_call(slider, &QSlider::valueChanged, this, [this, name](int) { _slider_changed(name); });
        connect_guarded(slider, &QSlider::sliderReleased, this, &ColourAdjustmentsPanel::_slider_finished);
        ++row;
    }
    enabled = new QCheckBox(QStringLiteral("Enable colour adjustments"), adjustments);
    enabled->setChecked(true);
    grayscale = new QCheckBox(QStringLiteral("Grayscale"), adjustments);
    invert = new QCheckBox(QStringLiteral("Invert"), adjustments);
    // After eleven sliders `row` is 11; the post-increment leaves 12 for the two switches that
    // share the last line.
    grid->addWidget(enabled, row++, 0, 1, 3);
    grid->addWidget(grayscale, row, 0, 1, 2);
    grid->addWidget(invert, row, 2);
    for (QCheckBox* box : {enabled, grayscale, invert}) {
        connect_guarded_call(box, &QCheckBox::pressed, this, [this] { Q_EMIT edit_started(); });
        // Unlike toggled, clicked is not sent by setChecked, so loading a state does not arrive
        // here as an edit.
        connect_guarded(box, &QCheckBox::clicked, this, &ColourAdjustmentsPanel::_switch_clicked);
    }
    column->addWidget(adjustments);

    reset_button = new QPushButton(QStringLiteral("Reset Active Layer Colour"), this);
    connect_guarded_call(reset_button, &QPushButton::clicked, this, [this] { Q_EMIT reset_requested(); });
    column->addWidget(reset_button);

    status = new QLabel(QStringLiteral("Fast proxy preview while dragging; full-quality colour is rebuilt on release."),
                        this);
    status->setWordWrap(true);
    column->addWidget(status);
    column->addStretch(1);

    emit_timer = new QTimer(this);
    emit_timer->setSingleShot(true);
    emit_timer->setInterval(EMIT_INTERVAL_MS);
    connect_guarded(emit_timer, &QTimer::timeout, this, &ColourAdjustmentsPanel::_emit_values);

    _update_labels();
}

// Reads the widgets at the time of the call, so there is no second copy of the state to keep in
// step. Each slider is stored as a double, also at scale 1: black point 12 goes in as 12.0,
// exposure -150 as -1.5.
QVariantMap ColourAdjustmentsPanel::values() const
{
    QVariantMap map;
    map.insert(QStringLiteral("enabled"), enabled->isChecked());
    for (const SliderSpec& spec : SLIDERS) {
        const int value = controls.at(QString::fromLatin1(spec.name))->value();
        map.insert(QString::fromLatin1(spec.name), spec.scale == 1 ? double(value) : value / double(spec.scale));
    }
    map.insert(QStringLiteral("grayscale"), grayscale->isChecked());
    map.insert(QStringLiteral("invert"), invert->isChecked());
    return map;
}

void ColourAdjustmentsPanel::set_adjustments(const ColorAdjustments& adjustments, bool available)
{
    // Must be up before the first setValue: the sliders report changes synchronously, and
    // _slider_changed would otherwise start the timer and send the loaded values back as if the
    // user had made them.
    _syncing = true;
    const ColorAdjustments a = adjustments.normalized();
    const std::array<double, 11> fields{a.black_point, a.white_point, a.gamma,      a.exposure,
                                        a.brightness,  a.contrast,    a.hue_shift,  a.saturation,
                                        a.vibrance,    a.temperature, a.tint};
    for (std::size_t i = 0; i < SLIDERS.size(); ++i) {
        QSlider* slider = controls.at(QString::fromLatin1(SLIDERS[i].name));
        // Rounded rather than cut off, because the product can fall just short of a whole number:
        // 0.29 * 100 is 28.999999999999996 in a double, which a plain cast would turn into 28.
        slider->setValue(static_cast<int>(round_to_int(fields[i] * SLIDERS[i].scale)));
        slider->setEnabled(available);
    }
    enabled->setChecked(a.enabled);
    grayscale->setChecked(a.grayscale);
    invert->setChecked(a.invert);
    // The list type is spelled out because the pointers are of different classes and a bare brace
    // list could not be deduced.
    for (QWidget* widget : std::initializer_list<QWidget*>{enabled, grayscale, invert, reset_button})
        widget->setEnabled(available);
    status->setText(available ? QStringLiteral("Fast proxy preview while dragging; full quality is rebuilt on release.")
                              : QStringLiteral("Select a raster or text layer to edit its colour."));
    _update_labels();
    _syncing = false;
}

void ColourAdjustmentsPanel::set_swatches(const QColor& primary, const QColor& secondary)
{
    // HexRgb leaves out alpha, so the caption shows six digits even for a translucent colour.
    primary_button->setText(QStringLiteral("Primary  ") + primary.name(QColor::HexRgb).toUpper());
    primary_button->setStyleSheet(color_button_style(primary));
    secondary_button->setText(QStringLiteral("Secondary  ") + secondary.name(QColor::HexRgb).toUpper());
    secondary_button->setStyleSheet(color_button_style(secondary));
}

// Runs for each step of a slider. The end points must stay at least 1 apart: dragging black to 120
// while white stands at 100 pushes white to 121. The table's ranges, 0 to 254 and 1 to 255, leave
// room for the neighbour at both ends.
void ColourAdjustmentsPanel::_slider_changed(const QString& name)
{
    if (!_syncing) {
        QSlider* black = controls.at(BLACK);
        QSlider* white = controls.at(WHITE);
        // Each correction is a change of the other slider and comes back here, finding nothing.
        if (name == BLACK && black->value() >= white->value())
            white->setValue(std::min(255, black->value() + 1));
        else if (name == WHITE && white->value() <= black->value())
            black->setValue(std::max(0, white->value() - 1));
    }
    _update_labels();
    // Not restarted by later changes: a drag sends its values at most once per interval.
    if (!_syncing && !emit_timer->isActive())
        emit_timer->start();
}

// The timer is stopped first, or a pending time-out would send the values once more after
// edit_finished. The final values go out at once, without waiting for the interval, so that a
// receiver has them before the edit is closed.
void ColourAdjustmentsPanel::_slider_finished()
{
    emit_timer->stop();
    if (!_syncing)
        _emit_values();
    Q_EMIT edit_finished();
}

void ColourAdjustmentsPanel::_switch_clicked()
{
    if (!_syncing)
        _emit_values();
    Q_EMIT edit_finished();
}

// The common end of the timer, release and click paths. The map is built here and not when the
// change happened, so a time-out sends the slider's latest position, not the one that started the
// timer.
void ColourAdjustmentsPanel::_emit_values()
{
    if (!_syncing)
        Q_EMIT values_changed(values());
}

void ColourAdjustmentsPanel::_update_labels()
{
    // The map iterates in key order, not in display order; that does not matter here because each
    // label is found by its own name.
    for (const auto& [name, slider] : controls)
        labels.at(name)->setText(label_text(name, slider->value()));
}

} // namespace morvane
