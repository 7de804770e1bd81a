/*
 * Turns two stored colours and a slider position into a preview button that can be clicked or
 * dragged. A slider move and a call to set_colors both end in _refresh, which restyles the buttons
 * and hands the blend to the preview. The blend itself is not stored: mixed_color works it out
 * from the current state when asked, so a click, the preview and an outside caller agree. Clicks
 * leave the panel as signals only.
 */
#include "ui/panels/color_mixer_panel.h"

#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "ui/panels/color_drag.h"
#include "ui/startup/failure_hooks.h"

namespace morvane {

// Halfway between #2F7FD3 and white, red is (47 + 255) / 2 = 151, green 191 and blue 233, which
// gives #97BFE9.
QColor mix_colors(const QColor& primary, const QColor& secondary, double t)
{
    const auto blend = [t](float a, float b) { return a * (1.0 - t) + b * t; };
    return QColor::fromRgbF(static_cast<float>(blend(primary.redF(), secondary.redF())),
                            static_cast<float>(blend(primary.greenF(), secondary.greenF())),
                            static_cast<float>(blend(primary.blueF(), secondary.blueF())),
                            static_cast<float>(blend(primary.alphaF(), secondary.alphaF())));
}

ColorMixerPanel::ColorMixerPanel(QWidget* parent)
    : QWidget(parent), _primary(0x2F, 0x7F, 0xD3), _secondary(0xFF, 0xFF, 0xFF)
{
    setMinimumWidth(300);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(10, 10, 10, 10);
    root->setSpacing(9);

    auto* colours = new QHBoxLayout();
    primary_button = new QPushButton(QStringLiteral("Primary"), this);
    secondary_button = new QPushButton(QStringLiteral("Secondary"), this);
    colours->addWidget(primary_button, 1);
    colours->addWidget(secondary_button, 1);
    root->addLayout(colours);

    mix = new QSlider(Qt::Horizontal, this);
    mix->setRange(0, 100);
    mix->setValue(50);
    root->addWidget(mix);

    preview = new DragColorButton(QString(), this);
    preview->setMinimumHeight(64);
    root->addWidget(preview);
    brush_button = new QPushButton(QStringLiteral("Use Colour Mixer Brush"), this);
    root->addWidget(brush_button);
    root->addStretch(1);

    // The panel lives in a tool window, which is a dialog: Return must not press a button there.
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setAutoDefault(false);

    // Connected after setValue(50) and after the preview exists, because _refresh writes to all
    // three colour buttons; the call at the end does the first fill.
    connect_guarded(mix, &QSlider::valueChanged, this, &ColorMixerPanel::_refresh);
    connect_guarded_call(preview, &QPushButton::clicked, this, [this] { Q_EMIT mixed_color_requested(mixed_color()); });
    connect_guarded_call(brush_button, &QPushButton::clicked, this, [this] { Q_EMIT mixer_brush_requested(); });
    _refresh();
}

void ColorMixerPanel::set_colors(const QColor& primary, const QColor& secondary)
{
    // An invalid colour leaves its side as it was, so one side can be changed alone by passing
    // QColor() for the other.
    if (primary.isValid())
        _primary = primary;
    if (secondary.isValid())
        _secondary = secondary;
    _refresh();
}

QColor ColorMixerPanel::mixed_color() const { return mix_colors(_primary, _secondary, mix->value() / 100.0); }

void ColorMixerPanel::_refresh()
{
    primary_button->setStyleSheet(color_button_style(_primary));
    secondary_button->setStyleSheet(color_button_style(_secondary));
    const QColor mixed = mixed_color();
    preview->setStyleSheet(color_button_style(mixed));
    // The label shows six digits without alpha, while the colour given to the preview for dragging
    // keeps it.
    preview->setText(QStringLiteral("Use Mixed Color  ") + mixed.name(QColor::HexRgb).toUpper());
    preview->set_color(mixed);
}

} // namespace morvane
