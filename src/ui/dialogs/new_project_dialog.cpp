/*
 * Builds the new-scene dialog, where picking a template card or editing a control leads to one
 * shared redraw of ratio text and canvas preview. A fixed template writes its fitted size into the
 * two size boxes and locks them, while the custom card unlocks them and has its own picture
 * redrawn on edits. The controls themselves hold the chosen values, except the canvas colour,
 * which is a member that the colour button and preview are updated from. Cards are filled before
 * signals are connected, and the first card is selected last, so that its selection initialises
 * the labels and the preview.
 */
#include "ui/dialogs/new_project_dialog.h"

#include <algorithm>
#include <array>

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/common/constants.h"
#include "core/project/project_bounds.h"
#include "core/util/numeric.h"
#include "ui/dialogs/canvas_preview_widget.h"
#include "ui/dialogs/dialog_support.h"

namespace morvane {

namespace {

// Must equal the name of the custom entry in both preset tables; otherwise that card is handled as
// a fixed size and its size boxes stay locked.
constexpr const char* CUSTOM_PRESET = "Custom";
constexpr QSize CARD_GRID(158, 126);
// Leaves 8 pixels of each grid cell free in both directions: 158 x 126 gives 150 x 118.
constexpr QSize CARD_SIZE(CARD_GRID.width() - 8, CARD_GRID.height() - 8);

// Wording for one template card. The name is the lookup key and has to match a project preset's
// name exactly; the title and tooltip are display text.
struct PresetCard {
    const char* name;
    const char* title;
    const char* tooltip;
};

constexpr std::array<PresetCard, 12> PRESET_CARDS{{
    {"Half HD 960 x 540", "Half HD", "Lightweight animation and fast previews"},
    {"HD 1280 x 720", "HD", "Standard HD animation"},
    {"Full HD 1920 x 1080", "Full HD", "Film, YouTube and studio delivery"},
    {"2K 2560 x 1440", "2K", "High-detail production canvas"},
    {"4K UHD 3840 x 2160", "4K UHD", "Ultra-high-resolution delivery"},
    {"Instagram Square 1080 x 1080", "Instagram Square", "Square social animation"},
    {"Instagram Portrait 1080 x 1350", "Instagram Portrait", "Portrait social post"},
    {"Instagram Story / Reels 1080 x 1920", "Story / Reels", "Vertical stories and reels"},
    {"Mobile Portrait HD 720 x 1280", "Mobile Portrait HD", "Lightweight vertical animation"},
    {"Mobile Portrait Full HD 1080 x 1920", "Mobile Portrait Full HD", "Full-HD vertical animation"},
    {"Mobile Landscape 1920 x 1080", "Mobile Landscape", "Landscape mobile and presentation"},
    {"Custom", "Custom Size", "Enter any supported canvas size"},
}};

// Exact, case-sensitive search. The result points into the constant table, so it stays valid and
// is not owned; null means an unknown name.
const PresetCard* find_card(const QString& preset_name)
{
    for (const PresetCard& card : PRESET_CARDS) {
        if (preset_name == QLatin1String(card.name))
            return &card;
    }
    return nullptr;
}

// Finds the size entry for a name stored on a card. Names are decoded as UTF-8 when the cards are
// filled but compared as Latin-1 here, so a preset name has to stay plain ASCII to find itself
// again.
const ProjectPreset* find_preset(const QString& preset_name)
{
    for (const ProjectPreset& preset : PROJECT_PRESETS) {
        if (preset_name == QLatin1String(preset.name))
            return &preset;
    }
    return nullptr;
}

QString size_text(QSize size)
{
    return QString::number(size.width()) + QStringLiteral(" \u00D7 ") + QString::number(size.height());
}

// True when the canvas made differs from the preset's own numbers: 2560 x 1440 becomes 1920 x 1080
// and counts, while 1280 x 720 stays as it is and does not.
bool is_fitted(const ProjectPreset& preset)
{
    return fitted_canvas_size(preset.width, preset.height) != QSize(preset.width, preset.height);
}

// Said wherever a preset's own name names a size the canvas cannot have.
QString fitted_note(QSize made)
{
    return QStringLiteral("Made at ") + size_text(made) + QStringLiteral(": canvases hold at most ")
        + QString::number(MAX_CANVAS_DIMENSION) + QStringLiteral(" px per side");
}

} // namespace

QString preset_card_title(const QString& preset_name)
{
    const PresetCard* card = find_card(preset_name);
    return card ? QString::fromUtf8(card->title) : preset_name;
}

QString preset_card_tooltip(const QString& preset_name)
{
    const PresetCard* card = find_card(preset_name);
    return card ? QString::fromUtf8(card->tooltip) : QStringLiteral("Canvas template");
}

QSize fitted_canvas_size(int width, int height)
{
    // Zero and negative sides count as 1, which keeps the divisions below finite.
    const int w = std::max(1, width);
    const int h = std::max(1, height);
    // Takes a 64-bit side so that the bounds are applied before the value is narrowed to int.
    const auto bounded = [](std::int64_t side) {
        return static_cast<int>(clamp<std::int64_t>(side, MIN_CANVAS_DIMENSION, MAX_CANVAS_DIMENSION));
    };
    if (w <= MAX_CANVAS_DIMENSION && h <= MAX_CANVAS_DIMENSION)
        return {bounded(w), bounded(h)};
    // The smaller ratio makes both sides fit. For 3840 x 2160 the ratios are 0.5 and about 0.89,
    // so 0.5 gives 1920 x 1080.
    const double scale = std::min(static_cast<double>(MAX_CANVAS_DIMENSION) / w,
                                  static_cast<double>(MAX_CANVAS_DIMENSION) / h);
    // Clamping comes after rounding because an extreme shape can lose its short side: 10000 x 1
    // scales by 0.192, the 1 rounds to 0, and the lower bound lifts it again. Proportions give way
    // in that case.
    return {bounded(round_to_int(w * scale)), bounded(round_to_int(h * scale))};
}

// Draws a page of the given proportions with a shadow, using no dialog state, so it serves both
// the initial cards and the redraw of the custom card.
QImage NewProjectDialog::_preset_icon(int width, int height, bool custom)
{
    QImage image(126, 76, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0x24, 0x29, 0x33));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);

    // The margins around this area also leave room for the shadow, which is shifted by 3 pixels.
    const QRectF area(10, 8, 106, 58);
    const double w = std::max(1, width);
    const double h = std::max(1, height);
    // One scale for both sides keeps the ratio. For 1280 x 720 the height decides (58 / 720 is
    // about 0.081), giving a page of about 103 x 58.
    const double scale = std::min(area.width() / w, area.height() / h);
    // Very narrow pages stay visible at the cost of their true ratio: 1920 x 16 would be under 1
    // pixel high and is drawn 4 high.
    QRectF page(0, 0, std::max(4.0, w * scale), std::max(4.0, h * scale));
    page.moveCenter(area.center());

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 95));
    painter.drawRoundedRect(page.translated(3, 3), 3, 3);

    painter.setPen(QPen(QColor(0x8C, 0x96, 0xA8), 1));
    painter.setBrush(custom ? QColor(0xDC, 0xE7, 0xFF) : QColor(0xF4, 0xF5, 0xF7));
    painter.drawRoundedRect(page, 3, 3);

    if (custom) {
        const QPointF centre = page.center();
        painter.setPen(QPen(QColor(0x3E, 0x6D, 0xB3), 2));
        painter.drawLine(centre - QPointF(8, 0), centre + QPointF(8, 0));
        painter.drawLine(centre - QPointF(0, 8), centre + QPointF(0, 8));
    }
    return image;
}

NewProjectDialog::NewProjectDialog(QWidget* parent) : QDialog(parent)
{
    setModal(true);
    setWindowTitle(QStringLiteral("Create New Scene"));
    setWindowIcon(application_icon());
    setMinimumSize(720, 520);
    QSize available(940, 700);
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen)
        available = screen->availableGeometry().size();
    // Keeps 40 pixels of the screen free where possible, within 720 to 940 by 520 to 700. An
    // available area of 1366 x 728 gives 940 x 688; the minimum wins on smaller screens.
    resize(std::min(940, std::max(720, available.width() - 40)), std::min(700, std::max(520, available.height() - 40)));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 12);
    outer->setSpacing(8);
    // Only the content scrolls. The button row is added to the outer layout below, so it remains
    // reachable when the window is too short for everything.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll, 1);

    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(18, 16, 18, 8);
    layout->setSpacing(12);
    scroll->setWidget(content);

    auto* heading = new QLabel(QStringLiteral("Choose a canvas template"), content);
    heading->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700;"));
    layout->addWidget(heading);
    auto* hint = new QLabel(
        QStringLiteral("Select a thumbnail to preview its real canvas ratio before creating the scene."), content);
    hint->setStyleSheet(QStringLiteral("color: #AEB6C3;"));
    layout->addWidget(hint);

    preset = new QListWidget(content);
    preset->setObjectName(QStringLiteral("canvasTemplateGallery"));
    preset->setViewMode(QListView::IconMode);
    preset->setResizeMode(QListView::Adjust);
    // Cards keep their places: the user can select them but not drag them around.
    preset->setMovement(QListView::Static);
    preset->setSelectionMode(QAbstractItemView::SingleSelection);
    preset->setIconSize(QSize(126, 76));
    preset->setGridSize(CARD_GRID);
    preset->setSpacing(4);
    preset->setWordWrap(true);
    preset->setUniformItemSizes(true);
    preset->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    preset->setMinimumHeight(235);
    layout->addWidget(preset, 2);

    auto* lower = new QHBoxLayout;
    lower->setSpacing(18);
    auto* preview_box = new QGroupBox(QStringLiteral("Canvas preview"), content);
    auto* preview_layout = new QVBoxLayout(preview_box);
    preview = new CanvasPreviewWidget(preview_box);
    preview_layout->addWidget(preview);
    lower->addWidget(preview_box, 3);

    auto* settings_box = new QGroupBox(QStringLiteral("Scene settings"), content);
    auto* form = new QFormLayout(settings_box);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    lower->addWidget(settings_box, 2);
    layout->addLayout(lower, 3);

    template_name = new QLabel(settings_box);
    template_name->setWordWrap(true);
    // Plain text keeps the line break before the fitted-size note, which rich text would fold into
    // a blank.
    template_name->setTextFormat(Qt::PlainText);
    QFont name_font = template_name->font();
    name_font.setWeight(QFont::DemiBold);
    template_name->setFont(name_font);
    form->addRow(QStringLiteral("Template"), template_name);

    // The range has to be set before a value: a new spin box ends at 99 and would cut 1280 down to
    // that.
    const auto size_box = [settings_box] {
        auto* box = new QSpinBox(settings_box);
        box->setRange(MIN_CANVAS_DIMENSION, MAX_CANVAS_DIMENSION);
        box->setSuffix(QStringLiteral(" px"));
        return box;
    };
    width_value = size_box();
    // Starting size only; selecting a fixed template overwrites it, whereas selecting the custom
    // card keeps whatever the boxes hold.
    width_value->setValue(1280);
    height_value = size_box();
    height_value->setValue(720);
    auto* size_row = new QHBoxLayout;
    size_row->addWidget(width_value, 1);
    size_row->addWidget(new QLabel(QStringLiteral("\u00D7"), settings_box));
    size_row->addWidget(height_value, 1);
    form->addRow(QStringLiteral("Canvas size"), size_row);

    ratio_label = new QLabel(settings_box);
    form->addRow(QStringLiteral("Ratio"), ratio_label);

    fps = new QComboBox(settings_box);
    for (int rate : {12, 24, 30, 48, 60, 120, 144, MAX_FPS})
        fps->addItem(QString::number(rate));
    // The list is not editable, so this text must be one of the entries above; without a match the
    // first rate would stay selected.
    fps->setCurrentText(QStringLiteral("24"));
    form->addRow(QStringLiteral("FPS"), fps);

    frames = new QSpinBox(settings_box);
    frames->setRange(1, MAX_TIMELINE_LENGTH);
    frames->setValue(120);
    form->addRow(QStringLiteral("Frames"), frames);

    color_button = new QPushButton(settings_box);
    form->addRow(QStringLiteral("Canvas color"), color_button);

    transparent = new QCheckBox(QStringLiteral("Transparent background"), settings_box);
    form->addRow(QStringLiteral("Background"), transparent);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The button keeps its accept role under the new caption, so it still triggers the accepted
    // signal connected below.
    create_button = buttons->button(QDialogButtonBox::Ok);
    create_button->setText(QStringLiteral("Create Scene"));
    create_button->setDefault(true);
    auto* button_row = new QHBoxLayout;
    button_row->setContentsMargins(18, 0, 18, 0);
    button_row->addWidget(buttons);
    outer->addLayout(button_row);

    _fill_gallery();

    connect(preset, &QListWidget::itemSelectionChanged, this, [this] { run_guarded([&] { _template_changed(); }); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(color_button, &QPushButton::clicked, this, [this] { run_guarded([&] { _choose_color(); }); });
    connect(transparent, &QCheckBox::toggled, this, [this] { run_guarded([&] { _refresh_preview(); }); });
    // These signals are meant for edits of the custom size; _template_changed blocks them while it
    // writes a template's size.
    for (QSpinBox* box : {width_value, height_value})
        connect(box, &QSpinBox::valueChanged, this, [this] { run_guarded([&] { _custom_size_changed(); }); });
    // Needed once here, because selecting a card refreshes the preview but not the colour button.
    _update_color_button();

    // Runs _template_changed through the connection above, which fills the template name, ratio
    // and preview. It must therefore follow both the filling and the connecting.
    if (preset->count() > 0)
        preset->setCurrentRow(0);
}

std::optional<NewProjectValues> NewProjectDialog::get_values(QWidget* parent)
{
    NewProjectDialog dialog(parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // The values are copied out while the dialog and its controls still exist; both are destroyed
    // on return.
    return dialog.values();
}

NewProjectValues NewProjectDialog::values() const
{
    // The order must follow the fields of NewProjectValues, since they are filled by position. The
    // colour is written without alpha and is returned even when the transparent box is ticked.
    return {width_value->value(), height_value->value(), fps->currentText().toInt(), frames->value(),
            canvas_color.name(QColor::HexRgb).toUpper(), transparent->isChecked()};
}

void NewProjectDialog::set_canvas_color(const QColor& color)
{
    // Stored first, because both updates below read the member.
    canvas_color = color;
    _update_color_button();
    _refresh_preview();
}

// Adds one card per project preset, in that table's order; the card table supplies wording alone.
// The caption shows the size really made, so the 2K card reads 1920 × 1080.
void NewProjectDialog::_fill_gallery()
{
    for (const ProjectPreset& entry : PROJECT_PRESETS) {
        const QString name = QString::fromUtf8(entry.name);
        const bool custom = name == QLatin1String(CUSTOM_PRESET);
        const QSize made = fitted_canvas_size(entry.width, entry.height);
        // Constructing the item with the list as parent appends it and hands over ownership, so
        // _custom_item is a borrowed pointer that lives as long as the list keeps the item.
        auto* item = new QListWidgetItem(preset);
        item->setIcon(QIcon(QPixmap::fromImage(_preset_icon(entry.width, entry.height, custom))));
        item->setText(custom ? preset_card_title(name) + QStringLiteral("\nSet width \u00D7 height")
                             : preset_card_title(name) + u'\n' + size_text(made));
        item->setTextAlignment(Qt::AlignTop | Qt::AlignHCenter);
        // Uniform item sizes take every card's size from the first card, whose two lines would
        // cut a title that wraps before its size line: each card gets the grid cell.
        item->setSizeHint(CARD_SIZE);
        QString tooltip = preset_card_tooltip(name);
        if (!custom && is_fitted(entry))
            tooltip += u'\n' + fitted_note(made);
        item->setToolTip(tooltip);
        // The full preset name travels with the card because the caption is shortened and has a
        // second line, so it cannot serve as a lookup key.
        item->setData(PRESET_ROLE, name);
        if (custom)
            _custom_item = item;
    }
}

// Brings the size boxes, template label and preview in line with the selected card. With nothing
// selected, the previous values stay.
void NewProjectDialog::_template_changed()
{
    const QList<QListWidgetItem*> selected = preset->selectedItems();
    if (selected.isEmpty())
        return;
    const QString name = selected.first()->data(PRESET_ROLE).toString();
    const bool custom = name == QLatin1String(CUSTOM_PRESET);
    width_value->setEnabled(custom);
    height_value->setEnabled(custom);
    QString label = name;
    if (!custom) {
        if (const ProjectPreset* entry = find_preset(name)) {
            const QSize made = fitted_canvas_size(entry->width, entry->height);
            if (is_fitted(*entry))
                label += u'\n' + fitted_note(made);
            // Without blocking, each write would trigger a redraw, the first with a mixed size:
            // going from 1920 x 1080 to 1080 x 1920 would briefly show 1080 x 1080. The single
            // refresh at the end replaces both.
            const QSignalBlocker block_width(width_value);
            const QSignalBlocker block_height(height_value);
            width_value->setValue(made.width());
            height_value->setValue(made.height());
        }
    }
    template_name->setText(label);
    _refresh_preview();
}

void NewProjectDialog::_custom_size_changed()
{
    const QList<QListWidgetItem*> selected = preset->selectedItems();
    // The card picture follows the boxes only while the custom card is selected, so a size set in
    // code under another template leaves it alone.
    if (_custom_item && selected.size() == 1 && selected.first() == _custom_item) {
        _custom_item->setIcon(
            QIcon(QPixmap::fromImage(_preset_icon(width_value->value(), height_value->value(), true))));
    }
    _refresh_preview();
}

// The common last step of every change to size, colour or transparency. It reads the controls and
// the colour member, so callers must update those first.
void NewProjectDialog::_refresh_preview()
{
    const int w = width_value->value();
    const int h = height_value->value();
    ratio_label->setText(canvas_ratio_text(w, h) + QStringLiteral(" \u00B7 ") + canvas_orientation_text(w, h));
    preview->set_canvas(w, h, canvas_color, transparent->isChecked());
}

void NewProjectDialog::_choose_color()
{
    const QColor chosen = QColorDialog::getColor(canvas_color, this, QStringLiteral("Canvas Background Color"));
    // Cancelling the colour dialog yields an invalid colour, which leaves the current one in
    // place.
    if (chosen.isValid())
        set_canvas_color(chosen);
}

void NewProjectDialog::_update_color_button()
{
    const QString name = canvas_color.name(QColor::HexRgb).toUpper();
    color_button->setText(name);
    // Chooses a caption that stays readable on its own background: lightness runs from 0 to 255,
    // so white (255) gets dark text and #202020 (32) gets white text.
    const QString text_color = canvas_color.lightness() < 128 ? QStringLiteral("#FFFFFF") : QStringLiteral("#111111");
    color_button->setStyleSheet(QStringLiteral("background-color: %1; color: %2;").arg(name, text_color));
}

} // namespace morvane
