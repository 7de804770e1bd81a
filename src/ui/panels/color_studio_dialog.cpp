/*
 * Keeps one current colour and shows it through a wheel, sliders, a HEX field and rows of
 * swatches. Input from each of them is turned into a QColor and passed to _set_color, which stores
 * it, rewrites the controls under the _updating flag, rebuilds the harmony row and then signals.
 * The flag is what stops the rewritten controls from feeding their rounded values back in. The
 * recent and palette lists are loaded in the constructor, edited in memory and written back in
 * accept. Swatches are thrown away and built anew whenever their row changes.
 */
#include "ui/panels/color_studio_dialog.h"

#include <climits>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/util/numeric.h"
#include "ui/panels/color_drag.h"
#include "ui/panels/hsv_wheel.h"
#include "ui/startup/failure_hooks.h"

namespace morvane {

namespace {

// Written without alpha; _load_colors passes them through normalized_colors, so #2F7FD3 enters the
// list as #FF2F7FD3.
const QStringList RECENT_DEFAULTS{QStringLiteral("#2F7FD3"), QStringLiteral("#202020"), QStringLiteral("#FFFFFF")};
const QStringList PALETTE_DEFAULTS{QStringLiteral("#000000"), QStringLiteral("#FFFFFF"), QStringLiteral("#D94444"),
                                   QStringLiteral("#E39A35"), QStringLiteral("#E6D34B"), QStringLiteral("#4FAF67"),
                                   QStringLiteral("#4396D8"), QStringLiteral("#7655C6")};

// Bare declarations without a selector: the current swatch takes them as they are, the previous
// swatch wraps them in a QToolButton rule.
QString swatch_style(const QColor& color)
{
    return QStringLiteral("background:%1;border:1px solid #69717D;border-radius:5px;").arg(color_css_rgba(color));
}

// The hue of a colour with a grey counting as red.
double hue_of(const QColor& color)
{
    // Qt reports -1 as the hue of a grey, which would put the hue slider and the harmony offsets
    // out of range.
    const double hue = color.hsvHueF();
    return hue < 0 ? 0.0 : hue;
}

int rounded(double value) { return static_cast<int>(round_to_int(value)); }

GradientSlider* add_slider(QFormLayout* form, const QString& label, int maximum, QWidget* parent)
{
    auto* slider = new GradientSlider(Qt::Horizontal, parent);
    slider->setRange(0, maximum);
    form->addRow(label, slider);
    return slider;
}

} // namespace

ColorSwatch::ColorSwatch(const QColor& color_, QWidget* parent) : QToolButton(parent), color(color_)
{
    setFixedSize(30, 26);
    setToolTip(color_hex(color));
    // The face is painted without alpha, so a half-transparent colour looks solid here; the tool
    // tip and the signal still carry the alpha.
    setStyleSheet(QStringLiteral("QToolButton{background:%1;border:1px solid #59616B;border-radius:5px;}"
                                 "QToolButton:hover{border:2px solid #F04A78;}")
                      .arg(color.name(QColor::HexRgb).toUpper()));
    connect_guarded_call(this, &QToolButton::clicked, this, [this] { Q_EMIT color_selected(color); });
}

GradientSlider::GradientSlider(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) { }

// Spreads the colours evenly over the groove: three colours get the stops 0, 0.5 and 1. Each stop
// brings its own leading comma, because the list is put straight after "y2:0" in the gradient.
void GradientSlider::set_colors(const QList<QColor>& colors)
{
    if (colors.isEmpty())
        return;
    QString stops;
    // At least 1, so that a single colour gets stop 0 instead of a division by zero.
    const auto last = std::max<qsizetype>(1, colors.size() - 1);
    for (qsizetype i = 0; i < colors.size(); ++i)
        stops += QStringLiteral(",stop:%1 %2").arg(QString::number(static_cast<double>(i) / last), color_css_rgba(colors[i]));
    setStyleSheet(QStringLiteral("QSlider::groove:horizontal{height:10px;border:1px solid #4A515B;border-radius:5px;"
                                 "background:qlineargradient(x1:0,y1:0,x2:1,y2:0%1);}"
                                 "QSlider::handle:horizontal{width:14px;margin:-4px 0;border:2px solid #F7F8FA;"
                                 "background:#242830;border-radius:7px;}")
                      .arg(stops));
}

// harmony_colors compares against these same texts, so a name changed here must be changed there
// too, or its row comes out empty.
QStringList harmony_names()
{
    return {QStringLiteral("Complementary"), QStringLiteral("Analogous"), QStringLiteral("Triadic"),
            QStringLiteral("Split Complementary"), QStringLiteral("Monochrome")};
}

// Offsets are fractions of a full turn of hue: 1/12 is 30 degrees and 0.5 the opposite colour.
// Saturation, value and alpha are taken over unchanged, except that Monochrome sets its own
// values.
QList<QColor> harmony_colors(const QString& name, const QColor& color)
{
    const double h = hue_of(color);
    const double s = color.hsvSaturationF();
    const double v = color.valueF();
    const double a = color.alphaF();
    QList<double> offsets;
    if (name == QLatin1String("Complementary"))
        offsets = {0.0, 0.5};
    else if (name == QLatin1String("Analogous"))
        offsets = {-1.0 / 12, 0.0, 1.0 / 12};
    else if (name == QLatin1String("Triadic"))
        offsets = {0.0, 1.0 / 3, 2.0 / 3};
    else if (name == QLatin1String("Split Complementary"))
        offsets = {0.0, 5.0 / 12, 7.0 / 12};
    QList<QColor> result;
    if (name == QLatin1String("Monochrome")) {
        // Four fixed brightness steps of the same hue and saturation; the colour's own value is
        // not among them unless it happens to match a step.
        for (const double value : {0.28, 0.5, 0.72, 0.94})
            result.append(QColor::fromHsvF(h, s, value, a));
        return result;
    }
    // A sum such as 0.9 + 0.5, or 0 - 1/12 for red, lies outside the 0 to 1 that fromHsvF accepts,
    // hence wrap_unit.
    for (const double offset : offsets)
        result.append(QColor::fromHsvF(wrap_unit(h + offset), s, v, a));
    return result;
}

void clear_layout(QLayout* layout)
{
    // takeAt hands the item over to the caller, so it must be deleted here. For a nested layout
    // the item is the layout itself, which is why it is emptied before the delete.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        if (QLayout* nested = item->layout())
            clear_layout(nested);
        delete item;
    }
}

// _previous is copied from _color, which relies on _color being declared first in the class. It
// stays fixed for the dialog's life, so the previous swatch can bring back the opening colour at
// any time.
ProfessionalColorDialog::ProfessionalColorDialog(const QColor& color, QWidget* parent)
    : QDialog(parent),
      _color(color.isValid() ? color : QColor(0x2F, 0x7F, 0xD3)),
      _previous(_color)
{
    setWindowTitle(QStringLiteral("Color Studio"));
    setModal(true);
    setMinimumSize(570, 520);
    recent_colors = _load_colors(QStringLiteral("recentColors"), RECENT_DEFAULTS);
    palette_colors = _load_colors(QStringLiteral("paletteColors"), PALETTE_DEFAULTS);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(12, 12, 12, 12);
    root->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("Color Studio"), this);
    title->setObjectName(QStringLiteral("PanelTitle"));
    root->addWidget(title);
    auto* caption =
        new QLabel(QStringLiteral("Hue ring, saturation/value diamond, precise channels and reusable palettes"), this);
    caption->setObjectName(QStringLiteral("MutedLabel"));
    root->addWidget(caption);

    auto* middle = new QHBoxLayout();
    wheel = new HsvWheel(this);
    middle->addWidget(wheel, 3);
    auto* form = new QFormLayout();
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    hue_slider = add_slider(form, QStringLiteral("H"), 359, this);
    saturation_slider = add_slider(form, QStringLiteral("S"), 100, this);
    value_slider = add_slider(form, QStringLiteral("B"), 100, this);
    red_slider = add_slider(form, QStringLiteral("R"), 255, this);
    green_slider = add_slider(form, QStringLiteral("G"), 255, this);
    blue_slider = add_slider(form, QStringLiteral("B"), 255, this);
    alpha_slider = add_slider(form, QStringLiteral("A"), 255, this);
    hex_edit = new QLineEdit(this);
    // Room for "#" and eight digits, the form color_hex writes.
    hex_edit->setMaxLength(9);
    form->addRow(QStringLiteral("HEX"), hex_edit);
    auto* compare = new QHBoxLayout();
    previous_swatch = new QToolButton(this);
    previous_swatch->setToolTip(QStringLiteral("Previous color"));
    current_swatch = new QFrame(this);
    for (QWidget* swatch : {static_cast<QWidget*>(previous_swatch), static_cast<QWidget*>(current_swatch)}) {
        swatch->setFixedHeight(38);
        swatch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        compare->addWidget(swatch, 1);
    }
    form->addRow(QStringLiteral("Previous / Current"), compare);
    middle->addLayout(form, 2);
    root->addLayout(middle, 1);

    auto* tabs = new QTabWidget(this);
    auto* recent_page = new QWidget(tabs);
    recent_row = new QHBoxLayout(recent_page);
    recent_row->setContentsMargins(8, 8, 8, 8);
    tabs->addTab(recent_page, QStringLiteral("Recent"));
    auto* palette_page = new QWidget(tabs);
    auto* palette_column = new QVBoxLayout(palette_page);
    // The grid is a layout of its own inside the column, so _rebuild_swatches can empty it without
    // removing the two buttons below.
    palette_grid = new QGridLayout();
    palette_column->addLayout(palette_grid);
    auto* palette_buttons = new QHBoxLayout();
    auto* add_current = new QPushButton(QStringLiteral("Add Current"), palette_page);
    auto* remove_last = new QPushButton(QStringLiteral("Remove Last"), palette_page);
    palette_buttons->addWidget(add_current);
    palette_buttons->addWidget(remove_last);
    palette_column->addLayout(palette_buttons);
    tabs->addTab(palette_page, QStringLiteral("Palette"));
    auto* harmony_page = new QWidget(tabs);
    auto* harmony_column = new QVBoxLayout(harmony_page);
    harmony_combo = new QComboBox(harmony_page);
    // Filling the empty combo box selects its first entry. The index signal is connected further
    // down, when harmony_row exists for the rebuild to fill.
    harmony_combo->addItems(harmony_names());
    harmony_column->addWidget(harmony_combo);
    harmony_row = new QHBoxLayout();
    harmony_column->addLayout(harmony_row);
    tabs->addTab(harmony_page, QStringLiteral("Harmony"));
    root->addWidget(tabs);

    auto* bottom = new QHBoxLayout();
    eyedropper_button = new QPushButton(QStringLiteral("Eyedropper"), this);
    bottom->addWidget(eyedropper_button);
    bottom->addStretch(1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    bottom->addWidget(buttons);
    root->addLayout(bottom);

    // The A slider alone decides the alpha, so it is put onto the picked colour before that
    // becomes current.
    connect_guarded_call(wheel, &HsvWheel::color_changed, this, [this](const QColor& picked) {
        QColor next = picked;
        next.setAlpha(alpha_slider->value());
        _set_color(next);
    });
    for (QSlider* slider : {hue_slider, saturation_slider, value_slider})
        connect_guarded(slider, &QSlider::valueChanged, this, &ProfessionalColorDialog::_hsv_moved);
    for (QSlider* slider : {red_slider, green_slider, blue_slider})
        connect_guarded(slider, &QSlider::valueChanged, this, &ProfessionalColorDialog::_rgb_moved);
    connect_guarded(alpha_slider, &QSlider::valueChanged, this, &ProfessionalColorDialog::_alpha_moved);
    connect_guarded(hex_edit, &QLineEdit::editingFinished, this, &ProfessionalColorDialog::_hex_finished);
    connect_guarded_call(previous_swatch, &QToolButton::clicked, this, [this] { _set_color(_previous); });
    connect_guarded(add_current, &QPushButton::clicked, this, &ProfessionalColorDialog::add_current_to_palette);
    connect_guarded(remove_last, &QPushButton::clicked, this, &ProfessionalColorDialog::remove_last_from_palette);
    connect_guarded_call(harmony_combo, &QComboBox::currentIndexChanged, this, [this] { _rebuild_harmonies(); });
    // The dialog closes as rejected, just as for Cancel, so the caller has to look at
    // eyedropper_selected to tell the two apart. The flag is set first because reject ends the
    // dialog. The lists are not written on this path.
    connect_guarded_call(eyedropper_button, &QPushButton::clicked, this, [this] {
        eyedropper_selected = true;
        reject();
    });
    connect_guarded(buttons, &QDialogButtonBox::accepted, this, &ProfessionalColorDialog::accept);
    connect_guarded(buttons, &QDialogButtonBox::rejected, this, &ProfessionalColorDialog::reject);

    // Fills the controls and the harmony row from the opening colour; the recent and palette rows
    // do not depend on it and are built separately.
    _set_color(_color, false);
    _rebuild_swatches();
}

QStringList ProfessionalColorDialog::_load_colors(const QString& key, const QStringList& fallback)
{
    QVariantList values;
    // The defaults apply only while the key is absent. A palette the user has emptied and saved
    // therefore stays empty instead of filling up again.
    if (!_settings.contains(key)) {
        for (const QString& text : fallback)
            values.append(text);
    } else {
        const QVariant stored = _settings.value(key);
        // A one-entry list comes back from the INI file as a single text.
        if (stored.typeId() == QMetaType::QString)
            values.append(stored);
        else
            values = stored.toList();
    }
    // No limit is applied on loading; the lists are cut to RECENT_LIMIT and PALETTE_LIMIT where
    // they are shown, added to or saved.
    return normalized_colors(values, INT_MAX);
}

// For #2F7FD3 the sliders get H 210, S 78 and B 83, then R 47, G 127 and B 211. The HSV figures
// are rounded, so the exact colour lives in _color and not in the sliders.
void ProfessionalColorDialog::_set_color(const QColor& color, bool emit)
{
    if (_updating || !color.isValid())
        return;
    {
        // setValue signals at once, and _hsv_moved would then rebuild the colour from sliders that
        // are only partly updated. The rollback ends with this block, before color_changed goes
        // out, so a listener may set another colour in response.
        const QScopedValueRollback updating(_updating, true);
        _color = color;
        wheel->set_color(_color);
        hue_slider->setValue(rounded(hue_of(_color) * 359));
        saturation_slider->setValue(rounded(_color.hsvSaturationF() * 100));
        value_slider->setValue(rounded(_color.valueF() * 100));
        red_slider->setValue(_color.red());
        green_slider->setValue(_color.green());
        blue_slider->setValue(_color.blue());
        alpha_slider->setValue(_color.alpha());
        hex_edit->setText(color_hex(_color));
        current_swatch->setStyleSheet(swatch_style(_color));
        previous_swatch->setStyleSheet(QStringLiteral("QToolButton{") + swatch_style(_previous)
                                       + QStringLiteral("}"));
        _update_gradients();
    }
    _rebuild_harmonies();
    if (emit)
        Q_EMIT color_changed(_color);
}

// Each groove shows what its slider would give with the other channels held still. For #2F7FD3 the
// red groove runs from (0,127,211) to (255,127,211). The hue groove is the exception: always the
// full circle at full saturation and value, red at both ends.
void ProfessionalColorDialog::_update_gradients()
{
    const double h = hue_of(_color);
    const double s = _color.hsvSaturationF();
    const double v = _color.valueF();
    const int r = _color.red(), g = _color.green(), b = _color.blue();
    QList<QColor> hues;
    for (int i = 0; i <= 6; ++i)
        hues.append(QColor::fromHsvF(i / 6.0, 1, 1));
    hue_slider->set_colors(hues);
    saturation_slider->set_colors({QColor::fromHsvF(h, 0, v), QColor::fromHsvF(h, 1, v)});
    value_slider->set_colors({QColor(0, 0, 0), QColor::fromHsvF(h, s, 1)});
    red_slider->set_colors({QColor(0, g, b), QColor(255, g, b)});
    green_slider->set_colors({QColor(r, 0, b), QColor(r, 255, b)});
    blue_slider->set_colors({QColor(r, g, 0), QColor(r, g, 255)});
    alpha_slider->set_colors({QColor(r, g, b, 0), QColor(r, g, b, 255)});
}

// Rebuilds the colour from all the slider positions, so moving one also rounds the other two: a
// value of 0.827 becomes 0.83 when only the hue is moved. Dividing by 359 mirrors the scaling in
// _set_color. QColor keeps the HSV numbers it is given, so H stays put even when S or B reaches 0.
void ProfessionalColorDialog::_hsv_moved()
{
    if (_updating)
        return;
    _set_color(QColor::fromHsvF(hue_slider->value() / 359.0, saturation_slider->value() / 100.0,
                                value_slider->value() / 100.0, alpha_slider->value() / 255.0));
}

// These sliders hold whole 8-bit channels, so the channels that were not moved keep their 8-bit
// values.
void ProfessionalColorDialog::_rgb_moved()
{
    if (_updating)
        return;
    _set_color(QColor(red_slider->value(), green_slider->value(), blue_slider->value(), alpha_slider->value()));
}

void ProfessionalColorDialog::_alpha_moved()
{
    if (_updating)
        return;
    // Starts from the stored colour rather than the sliders, so a change of alpha does not round
    // the hue, saturation or value.
    QColor next = _color;
    next.setAlpha(alpha_slider->value());
    _set_color(next);
}

// Runs on Return and when the field loses focus. Text that cannot be read is replaced by the
// current colour, and nothing is signalled.
void ProfessionalColorDialog::_hex_finished()
{
    if (_updating)
        return;
    QString text = hex_edit->text().trimmed();
    // Lets "2F7FD3" be typed without the sign. It also means that colour names are refused: "red"
    // becomes "#red", which does not parse.
    if (!text.isEmpty() && !text.startsWith(QLatin1Char('#')))
        text.prepend(QLatin1Char('#'));
    QColor parsed = QColor::fromString(text);
    if (!parsed.isValid()) {
        hex_edit->setText(color_hex(_color));
        return;
    }
    // The 3- and 6-digit forms carry no alpha: the A slider's stays.
    if (text.size() <= 7)
        parsed.setAlpha(alpha_slider->value());
    _set_color(parsed);
}

ColorSwatch* ProfessionalColorDialog::_swatch(const QColor& color)
{
    auto* swatch = new ColorSwatch(color, this);
    // c refers to the colour inside the swatch, and _set_color may discard that very swatch while
    // rebuilding the harmonies. Because clear_layout uses deleteLater, the reference holds until
    // the handler has returned.
    connect_guarded_call(swatch, &ColorSwatch::color_selected, this, [this](const QColor& c) { _set_color(c); });
    return swatch;
}

void ProfessionalColorDialog::_rebuild_swatches()
{
    clear_layout(recent_row);
    for (const QString& text : recent_colors.mid(0, RECENT_LIMIT))
        recent_row->addWidget(_swatch(QColor::fromString(text)));
    // clear_layout removed the old stretch along with the swatches, so it is added again to keep
    // them packed to the left.
    recent_row->addStretch(1);
    clear_layout(palette_grid);
    const QStringList shown = palette_colors.mid(0, PALETTE_LIMIT);
    // Eight swatches to a row: index 10 lands in row 1, column 2, and a full palette of 32 takes
    // four rows.
    for (qsizetype i = 0; i < shown.size(); ++i)
        palette_grid->addWidget(_swatch(QColor::fromString(shown[i])), static_cast<int>(i / 8),
                                static_cast<int>(i % 8));
}

// Runs after each accepted colour and each change of the combo box, since the row depends on both.
void ProfessionalColorDialog::_rebuild_harmonies()
{
    clear_layout(harmony_row);
    for (const QColor& color : harmony_colors(harmony_combo->currentText(), _color))
        harmony_row->addWidget(_swatch(color));
    harmony_row->addStretch(1);
}

void ProfessionalColorDialog::add_current_to_palette()
{
    const QString text = color_hex(_color);
    // Taking the text out first moves a colour already present to the front instead of listing it
    // twice. Entries compare as text with alpha, so #80FF0000 and #FFFF0000 are two colours. When
    // the palette is full, the last one drops out.
    palette_colors.removeAll(text);
    palette_colors.prepend(text);
    palette_colors = palette_colors.mid(0, PALETTE_LIMIT);
    _rebuild_swatches();
    _rebuild_harmonies();
}

void ProfessionalColorDialog::remove_last_from_palette()
{
    if (palette_colors.isEmpty())
        return;
    // New colours go in at the front, so the end holds the one that has been there longest. The
    // stored palette changes only if the dialog is accepted.
    palette_colors.removeLast();
    _rebuild_swatches();
}

// The only place where the lists are stored, palette edits included; leaving by Cancel or
// Eyedropper drops them.
void ProfessionalColorDialog::accept()
{
    const QString text = color_hex(_color);
    recent_colors.removeAll(text);
    recent_colors.prepend(text);
    recent_colors = recent_colors.mid(0, RECENT_LIMIT);
    _settings.setValue(QStringLiteral("recentColors"), recent_colors);
    _settings.setValue(QStringLiteral("paletteColors"), palette_colors.mid(0, PALETTE_LIMIT));
    _settings.sync();
    // Called last, so that whoever reacts to the dialog closing finds the lists already written.
    QDialog::accept();
}

} // namespace morvane
