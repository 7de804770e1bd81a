/*
 * Keeps a colour wheel, sliders, number boxes, a HEX field and two colour buttons showing the same
 * primary colour, and fills the palette and history swatch grids. A move of the wheel or a slider
 * updates the other controls, stores the colour and sends primary_changed, while set_colors writes
 * all of them silently. While _syncing is true the control handlers return at once, so a control
 * written by code does not start another round. The palette and history are lists of colour text;
 * their setters send nothing, and the methods behind the user's palette edits signal afterwards.
 */
#include "ui/panels/floating_color_panel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/util/numeric.h"
#include "ui/panels/color_drag.h"
#include "ui/panels/color_studio_dialog.h"
#include "ui/panels/hsv_wheel.h"
#include "ui/startup/failure_hooks.h"

namespace morvane {

namespace {

// One slider and number box row. `key` indexes both maps and `maximum` ends both ranges, so the
// factors in _write_channels and the divisors in _slider_moved must change with it.
struct Channel {
    const char* key;
    const char* label;
    int maximum;
};
constexpr Channel CHANNELS[] = {{"h", "H", 359}, {"s", "S", 100}, {"v", "B", 100}, {"a", "A", 100}};

int rounded(double value) { return static_cast<int>(round_to_int(value)); }

// Picks the text colour by HSL lightness, ignoring alpha: the starting primary 2F7FD3 gives (211 +
// 47) / 2 = 129, not below 128, so its text is dark. Both arguments go into one arg call, so
// nothing inside the first can be taken for a placeholder of the second.
QString button_style(const QColor& color)
{
    const QString text = color.lightness() < 128 ? QStringLiteral("#FFFFFF") : QStringLiteral("#111111");
    return QStringLiteral("QPushButton{color:%1;background:%2;border:2px solid #606975;"
                          "border-radius:6px;min-height:28px;}")
        .arg(text, color_css_rgba(color));
}

// `column` must already be the layout of its page, because _rebuild gets the swatches' parent from
// the grid. The stretch below the grid keeps a few rows at the top.
QGridLayout* swatch_page(QVBoxLayout* column)
{
    auto* grid = new QGridLayout();
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(5);
    column->addLayout(grid);
    column->addStretch(1);
    return grid;
}

} // namespace

FloatingColorPanel::FloatingColorPanel(QWidget* parent)
    : QWidget(parent), _primary(0x2F, 0x7F, 0xD3), _secondary(0xFF, 0xFF, 0xFF)
{
    setMinimumWidth(330);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(10, 10, 10, 10);
    root->setSpacing(8);

    auto* heading = new QHBoxLayout();
    auto* titles = new QVBoxLayout();
    auto* title = new QLabel(QStringLiteral("Color Wheel"), this);
    title->setObjectName(QStringLiteral("PanelTitle"));
    auto* caption = new QLabel(QStringLiteral("Hue ring and saturation / brightness diamond"), this);
    caption->setObjectName(QStringLiteral("MutedLabel"));
    titles->addWidget(title);
    titles->addWidget(caption);
    heading->addLayout(titles, 1);
    mixer_button = new QToolButton(this);
    mixer_button->setText(QStringLiteral("Mixer"));
    mixer_button->setToolTip(QStringLiteral("Open Color Mixer (Ctrl+Shift+M)"));
    heading->addWidget(mixer_button);
    root->addLayout(heading);

    auto* colours = new QHBoxLayout();
    primary_button = new DragColorButton(QStringLiteral("Primary"), this);
    secondary_button = new QPushButton(QStringLiteral("Secondary"), this);
    swap_button = new QToolButton(this);
    swap_button->setText(QStringLiteral("⇄"));
    swap_button->setToolTip(QStringLiteral("Swap primary and secondary colors (Alt+X)"));
    colours->addWidget(primary_button, 1);
    colours->addWidget(secondary_button, 1);
    colours->addWidget(swap_button);
    root->addLayout(colours);

    wheel = new HsvWheel(this);
    wheel->setMinimumSize(230, 230);
    root->addWidget(wheel, 1);

    auto* channels = new QGridLayout();
    channels->setHorizontalSpacing(7);
    channels->setVerticalSpacing(5);
    int row = 0;
    for (const Channel& channel : CHANNELS) {
        const QString key = QString::fromLatin1(channel.key);
        auto* slider = new QSlider(Qt::Horizontal, this);
        slider->setRange(0, channel.maximum);
        auto* spin = new QSpinBox(this);
        spin->setRange(0, channel.maximum);
        spin->setMaximumWidth(62);
        // Arrows would leave too little of 62 pixels to show three digits.
        spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
        channels->addWidget(new QLabel(QString::fromLatin1(channel.label), this), row, 0);
        channels->addWidget(slider, row, 1);
        channels->addWidget(spin, row, 2);
        sliders[key] = slider;
        spins[key] = spin;
        connect_guarded(slider, &QSlider::valueChanged, this, &FloatingColorPanel::_slider_moved);
        connect_guarded_call(spin, &QSpinBox::valueChanged, this, [this, slider](int value) {
            // The slider's own change runs the slider rule; nothing when it already shows the value.
            if (!_syncing)
                slider->setValue(value);
        });
        ++row;
    }
    root->addLayout(channels);

    auto* hex_row = new QHBoxLayout();
    hex_row->addWidget(new QLabel(QStringLiteral("HEX"), this));
    hex_edit = new QLineEdit(QStringLiteral("#FF202020"), this);
    // Nine characters are the hash sign and eight digits. The starting text is replaced by
    // set_colors at the end of the constructor.
    hex_edit->setMaxLength(9);
    hex_edit->setToolTip(QStringLiteral("#RRGGBB or #AARRGGBB"));
    hex_row->addWidget(hex_edit, 1);
    root->addLayout(hex_row);

    tabs = new QTabWidget(this);
    auto* palette_page = new QWidget(tabs);
    auto* palette_column = new QVBoxLayout(palette_page);
    auto* palette_buttons = new QHBoxLayout();
    add_current_button = new QPushButton(QStringLiteral("Add Current"), palette_page);
    clear_button = new QPushButton(QStringLiteral("Clear"), palette_page);
    palette_buttons->addWidget(add_current_button);
    palette_buttons->addWidget(clear_button);
    palette_column->addLayout(palette_buttons);
    palette_grid = swatch_page(palette_column);
    tabs->addTab(palette_page, QStringLiteral("Project Palette"));
    auto* history_page = new QWidget(tabs);
    history_grid = swatch_page(new QVBoxLayout(history_page));
    tabs->addTab(history_page, QStringLiteral("History"));
    root->addWidget(tabs);

    connect_guarded(wheel, &HsvWheel::color_changed, this, &FloatingColorPanel::_wheel_moved);
    connect_guarded(hex_edit, &QLineEdit::editingFinished, this, &FloatingColorPanel::_hex_finished);
    connect_guarded(primary_button, &QPushButton::clicked, this, &FloatingColorPanel::_edit_primary);
    connect_guarded(secondary_button, &QPushButton::clicked, this, &FloatingColorPanel::_edit_secondary);
    // Nothing is swapped here: the buttons change when set_colors is called with the new pair.
    connect_guarded_call(swap_button, &QToolButton::clicked, this, [this] { Q_EMIT swap_requested(); });
    connect_guarded_call(mixer_button, &QToolButton::clicked, this, [this] { Q_EMIT mixer_requested(); });
    connect_guarded(add_current_button, &QPushButton::clicked, this,
                    &FloatingColorPanel::add_current_to_project_palette);
    connect_guarded(clear_button, &QPushButton::clicked, this, &FloatingColorPanel::clear_project_palette);

    // The panel lives in a tool window, which is a dialog: Return in the HEX field must not
    // press a button there.
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setAutoDefault(false);

    // Must follow the building of every control, since set_colors writes to the wheel, both maps,
    // the HEX field and the buttons.
    set_colors(_primary, _secondary);
    _rebuild(palette_grid, _project_palette, true);
    _rebuild(history_grid, _history, false);
}

// An invalid colour means "leave this one as it is", which is how the handlers below change the
// primary alone. The rollback restores the former value of _syncing, not plain false, so a nested
// call does not end an outer guard.
void FloatingColorPanel::set_colors(const QColor& primary, const QColor& secondary)
{
    const QScopedValueRollback syncing(_syncing, true);
    if (primary.isValid())
        _primary = primary;
    if (secondary.isValid())
        _secondary = secondary;
    wheel->set_color(_primary);
    _write_channels(_primary);
    hex_edit->setText(color_hex(_primary));
    _style_buttons();
}

// Callers must hold _syncing, or the first slider written would run _slider_moved with the others
// still at their old values. Fractions are scaled to the slider ranges: a hue of 120 degrees is
// 1/3, times 359 is 119.67, shown as 120.
void FloatingColorPanel::_write_channels(const QColor& color)
{
    // A grey given as RGB has no hue and reports -1, which is shown as 0.
    const double hue = color.hsvHueF();
    const std::map<QString, int> values{{QStringLiteral("h"), rounded((hue < 0 ? 0.0 : hue) * 359)},
                                        {QStringLiteral("s"), rounded(color.hsvSaturationF() * 100)},
                                        {QStringLiteral("v"), rounded(color.valueF() * 100)},
                                        {QStringLiteral("a"), rounded(color.alphaF() * 100)}};
    for (const auto& [key, value] : values) {
        sliders.at(key)->setValue(value);
        spins.at(key)->setValue(value);
    }
}

void FloatingColorPanel::_style_buttons()
{
    primary_button->setStyleSheet(button_style(_primary));
    primary_button->set_color(_primary);
    secondary_button->setStyleSheet(button_style(_secondary));
}

// Last step of a wheel or slider change: the caller has already matched the other controls, so
// just the HEX text and the buttons remain. An invalid colour is dropped without a signal.
void FloatingColorPanel::_emit_primary(const QColor& color)
{
    if (!color.isValid())
        return;
    _primary = color;
    {
        const QScopedValueRollback syncing(_syncing, true);
        hex_edit->setText(color_hex(_primary));
    }
    _style_buttons();
    Q_EMIT primary_changed(_primary);
}

// The alpha slider, not the wheel's colour, decides the opacity of the result. The wheel is not
// written back, as it already shows the new position.
void FloatingColorPanel::_wheel_moved(const QColor& color)
{
    if (_syncing)
        return;
    QColor next = color;
    next.setAlphaF(static_cast<float>(sliders.at(QStringLiteral("a"))->value() / 100.0));
    {
        const QScopedValueRollback syncing(_syncing, true);
        _write_channels(next);
    }
    _emit_primary(next);
}

// Runs for a change of one slider but reads all four. The sliders are not rewritten from the
// resulting colour, so with B at 0 this method leaves H and S where they stand.
void FloatingColorPanel::_slider_moved()
{
    if (_syncing)
        return;
    // Inverse of the scaling in _write_channels: hue 120 becomes 120 / 359 = 0.334, which scales
    // back to 120. The top value 359 gives 1.0, the same red as 0.
    const QColor next = QColor::fromHsvF(sliders.at(QStringLiteral("h"))->value() / 359.0,
                                         sliders.at(QStringLiteral("s"))->value() / 100.0,
                                         sliders.at(QStringLiteral("v"))->value() / 100.0,
                                         sliders.at(QStringLiteral("a"))->value() / 100.0);
    {
        const QScopedValueRollback syncing(_syncing, true);
        for (const auto& [key, slider] : sliders)
            spins.at(key)->setValue(slider->value());
        wheel->set_color(next);
    }
    _emit_primary(next);
}

// Text that names no colour is replaced by the current primary and nothing is sent. Six digits
// carry no alpha, so such an entry makes the colour opaque; colour names such as "red" are
// accepted too.
void FloatingColorPanel::_hex_finished()
{
    if (_syncing)
        return;
    const QColor parsed = QColor::fromString(hex_edit->text().trimmed());
    if (!parsed.isValid()) {
        const QScopedValueRollback syncing(_syncing, true);
        hex_edit->setText(color_hex(_primary));
        return;
    }
    set_colors(parsed, QColor());
    Q_EMIT primary_changed(parsed);
}

// set_colors is silent, so the signal has to be sent here.
void FloatingColorPanel::_swatch_clicked(const QColor& color)
{
    set_colors(color, QColor());
    Q_EMIT primary_changed(color);
}

// While the dialog is open its colours appear in the panel without primary_changed; the signal
// goes out once, on acceptance. Any other ending puts back `before`, undoing the preview.
void FloatingColorPanel::_edit_primary()
{
    const QColor before = _primary;
    QPointer<ProfessionalColorDialog> dialog = new ProfessionalColorDialog(_primary, this);
    connect_guarded_call(dialog.data(), &ProfessionalColorDialog::color_changed, this,
                         [this](const QColor& shown) { set_colors(shown, QColor()); });
    const bool accepted = dialog->exec() == QDialog::Accepted;
    // exec runs a nested event loop, during which the dialog can be destroyed. The QPointer is
    // then null, `chosen` stays invalid, and deleting null does nothing.
    const QColor chosen = dialog ? dialog->selected_color() : QColor();
    delete dialog.data();
    if (accepted && chosen.isValid()) {
        set_colors(chosen, QColor());
        Q_EMIT primary_changed(chosen);
    } else {
        set_colors(before, QColor());
    }
}

// There is no live preview here, so a cancelled dialog has nothing to undo. The wheel and sliders
// stay as they are because they show the primary.
void FloatingColorPanel::_edit_secondary()
{
    QPointer<ProfessionalColorDialog> dialog = new ProfessionalColorDialog(_secondary, this);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    const QColor chosen = dialog ? dialog->selected_color() : QColor();
    delete dialog.data();
    if (!accepted || !chosen.isValid())
        return;
    _secondary = chosen;
    _style_buttons();
    Q_EMIT secondary_changed(chosen);
}

void FloatingColorPanel::set_history(const QStringList& colors)
{
    // Normalising before comparing means that a list differing just in spelling or duplicates does
    // not rebuild the grid.
    const QStringList normal = normalized_colors(QVariant(colors).toList(), MAX_HISTORY_COLORS);
    if (normal == _history)
        return;
    _history = normal;
    _rebuild(history_grid, _history, false);
}

void FloatingColorPanel::set_project_palette(const QStringList& colors)
{
    const QStringList normal = normalized_colors(QVariant(colors).toList(), MAX_PROJECT_COLORS);
    if (normal == _project_palette)
        return;
    _project_palette = normal;
    _rebuild(palette_grid, _project_palette, true);
}

// Moves the colour to the front instead of storing it twice. If 32 other colours are held, the new
// list has 33 entries and the last one falls off. The signal is sent even when the colour was
// already first and the list stays the same.
void FloatingColorPanel::add_current_to_project_palette()
{
    const QString text = color_hex(_primary);
    QStringList next{text};
    for (const QString& entry : _project_palette)
        if (entry != text)
            next.append(entry);
    set_project_palette(next.mid(0, MAX_PROJECT_COLORS));
    Q_EMIT project_palette_changed(_project_palette);
}

// Clearing an empty palette sends nothing.
void FloatingColorPanel::clear_project_palette()
{
    if (_project_palette.isEmpty())
        return;
    _project_palette.clear();
    _rebuild(palette_grid, _project_palette, true);
    Q_EMIT project_palette_changed(_project_palette);
}

// Matches by exact text, so `text` must have the normalised form in which the palette holds its
// entries.
void FloatingColorPanel::_remove_from_palette(const QString& text)
{
    QStringList next = _project_palette;
    next.removeAll(text);
    set_project_palette(next);
    Q_EMIT project_palette_changed(_project_palette);
}

// Replaces the whole grid, eight swatches to a row: index 10 lands in row 1, column 2. Only
// `removable` swatches are connected to _remove_from_palette, so history entries cannot be removed
// from here.
void FloatingColorPanel::_rebuild(QGridLayout* grid, const QStringList& colors, bool removable)
{
    // The old swatches go when control returns to the event loop: one of them may be the sender.
    clear_layout(grid);
    for (qsizetype i = 0; i < colors.size(); ++i) {
        auto* swatch = new SwatchButton(QColor::fromString(colors[i]), removable, grid->parentWidget());
        connect_guarded(swatch, &SwatchButton::color_selected, this, &FloatingColorPanel::_swatch_clicked);
        if (removable)
            connect_guarded(swatch, &SwatchButton::remove_requested, this, &FloatingColorPanel::_remove_from_palette);
        grid->addWidget(swatch, static_cast<int>(i / 8), static_cast<int>(i % 8));
    }
}

} // namespace morvane
