// The Layers page of the properties panel: the list with its structure, ordering and grouping
// buttons, and the properties of the active layer or selected group. Every control only asks.
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/common/constants.h"
#include "ui/panels/layer_list_thumbnails.h"
#include "ui/panels/layer_list_widget.h"
#include "ui/panels/properties_panel.h"

namespace morvane {

namespace {

// The parent owns the button, so the caller only places it in a layout. The object name is an
// identifier for lookups and style sheets, apart from the caption, which can be as short as "+R".
QToolButton* tool_button(QWidget* parent, const char* object_name, const char* caption, const char* tooltip)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(object_name));
    button->setText(QString::fromUtf8(caption));
    button->setToolTip(QString::fromUtf8(tooltip));
    return button;
}

// A null `tooltip` leaves the button without one, as for "Up" and "Down".
QPushButton* push_button(QWidget* parent, const char* caption, const char* tooltip = nullptr)
{
    auto* button = new QPushButton(QString::fromUtf8(caption), parent);
    if (tooltip)
        button->setToolTip(QString::fromUtf8(tooltip));
    return button;
}

QSlider* percent_slider(QWidget* parent, int value)
{
    auto* slider = new QSlider(Qt::Horizontal, parent);
    // The range comes before the value: a new QSlider ends at 99, so setting 100 first would be
    // cut to 99.
    slider->setRange(0, 100);
    slider->setValue(value);
    return slider;
}

} // namespace

// Creates the widgets top to bottom, keeps those needed later in members, and makes the
// connections last, so that filling in starting values sends no request. Meant to run once per
// panel: another call would build a second page and point the members at it.
void PropertiesPanel::_build_layers_tab()
{
    layers_page = new QWidget(this);
    QWidget* page = layers_page;
    auto* rows = new QVBoxLayout(page);
    rows->setContentsMargins(7, 7, 7, 7);
    rows->setSpacing(6);

    auto* header = new QHBoxLayout();
    // Wrapped, so that a narrow panel shows all of it beside the buttons.
    auto* heading = new QLabel(QStringLiteral("Raster, text, and transformable layer groups"), page);
    heading->setWordWrap(true);
    header->addWidget(heading, 1);
    header->addStretch(0);
    add_raster_button = tool_button(page, "addRasterLayerButton", "+R", "Add a raster layer and make it active");
    add_text_button = tool_button(page, "addTextLayerButton", "+T", "Add an editable text layer and make it active");
    add_group_button = tool_button(page, "addLayerGroupButton", "+G", "Create a group from the selected layers");
    duplicate_layer_button = tool_button(page, "duplicateLayerButton", "Dup",
                                         "Duplicate selected layers with complete layer animation");
    delete_selection_button = tool_button(page, "deleteLayerSelectionButton", "-",
                                          "Delete selected layers, or remove the selected group");
    // The order in the braces is the order on screen, left to right.
    for (QToolButton* button :
         {add_raster_button, add_text_button, add_group_button, duplicate_layer_button, delete_selection_button})
        header->addWidget(button);
    rows->addLayout(header);

    layer_list = new LayerListWidget();
    // Built without a parent, so ownership passes to the page here.
    layer_list->setParent(page);
    // Matches the size of the thumbnail tiles, so the view draws them without shrinking them to
    // the style's default icon size.
    layer_list->setIconSize(LAYER_THUMBNAIL_SIZE);
    // The only row with a stretch factor: extra height goes to the list and the controls below
    // keep their natural height.
    rows->addWidget(layer_list, 1);

    auto* order = new QHBoxLayout();
    move_up_button = push_button(page, "Up");
    move_down_button = push_button(page, "Down");
    assign_group_button =
        push_button(page, "Selected to Group", "Move all selected layers into an existing group");
    ungroup_button =
        push_button(page, "Ungroup Selected", "Remove selected layers from their groups without deleting artwork");
    for (QPushButton* button : {move_up_button, move_down_button, assign_group_button, ungroup_button})
        order->addWidget(button);
    rows->addLayout(order);
    delete_group_button = push_button(page, "Delete Group", "Remove the selected group and preserve its member layers");
    rows->addWidget(delete_group_button);

    auto* locks = new QHBoxLayout();
    lock_check = new QCheckBox(QStringLiteral("Lock"), page);
    alpha_lock_check = new QCheckBox(QStringLiteral("Alpha Lock"), page);
    alpha_lock_check->setToolTip(QStringLiteral("Paint and fill only inside existing layer alpha"));
    locks->addWidget(lock_check);
    locks->addWidget(alpha_lock_check);
    // Takes up the spare width, which keeps both check boxes at the left.
    locks->addStretch(1);
    rows->addLayout(locks);

    rows->addWidget(new QLabel(QStringLiteral("Opacity"), page));
    opacity_slider = percent_slider(page, 0);
    rows->addWidget(opacity_slider);
    rows->addWidget(new QLabel(QStringLiteral("Blend mode"), page));
    blend_combo = new QComboBox(page);
    // The first item added becomes the current one and emits currentTextChanged, which goes
    // nowhere because the connection is made further down. The item text is also what
    // blend_requested receives, so translating or rewording it would change the request.
    for (const char* mode : BLEND_MODES)
        blend_combo->addItem(QString::fromLatin1(mode));
    rows->addWidget(blend_combo);
    rows->addWidget(new QLabel(QStringLiteral("Layer filter"), page));
    filter_combo = new QComboBox(page);
    // As with the blend modes, the visible text is the value passed on by filter_requested.
    for (const char* filter : LAYER_FILTERS)
        filter_combo->addItem(QString::fromLatin1(filter));
    rows->addWidget(filter_combo);
    filter_strength = percent_slider(page, 50);
    rows->addWidget(filter_strength);
    filter_color_button = push_button(page, "Filter Color");
    rows->addWidget(filter_color_button);

    using P = PropertiesPanel;
    // The `clicked` signals carry a checked flag; a receiver that takes no argument simply drops
    // it.
    connect(add_raster_button, &QToolButton::clicked, this, &P::add_layer_requested);
    connect(add_text_button, &QToolButton::clicked, this, &P::add_text_layer_requested);
    connect(add_group_button, &QToolButton::clicked, this, &P::add_group_requested);
    connect(duplicate_layer_button, &QToolButton::clicked, this, &P::duplicate_layer_requested);
    connect(delete_selection_button, &QToolButton::clicked, this, &P::delete_layer_requested);
    // Sends -1 when no row is current. A refill by rebuild_layer_rows does not arrive here or at
    // layer_changed, since it blocks the list's signals.
    connect(layer_list, &QListWidget::currentRowChanged, this, &P::layer_selected);
    // itemChanged fires for a toggled check box, an edited name and any item data set by code
    // alike, so code that touches rows outside a rebuild has to block signals or it will look like
    // a user's edit.
    connect(layer_list, &QListWidget::itemChanged, this, &P::layer_changed);
    connect(layer_list, &LayerListWidget::order_changed, this, &P::layer_order_requested);
    connect(layer_list, &LayerListWidget::group_toggle_requested, this, &P::group_toggle_requested);
    connect(layer_list, &LayerListWidget::delete_requested, this, &P::delete_layer_requested);
    // A lambda, because connecting `clicked` directly would hand over its bool as the number.
    // Layers are stored bottom first and listed top first, so up the screen is +1 in the stack:
    // with A, B, C stored, the rows read C, B, A, and raising B takes it from index 1 to 2.
    connect(move_up_button, &QPushButton::clicked, this, [this] { Q_EMIT move_layer_requested(1); });
    connect(move_down_button, &QPushButton::clicked, this, [this] { Q_EMIT move_layer_requested(-1); });
    connect(assign_group_button, &QPushButton::clicked, this, &P::assign_group_requested);
    connect(ungroup_button, &QPushButton::clicked, this, &P::ungroup_requested);
    connect(delete_group_button, &QPushButton::clicked, this, &P::delete_group_requested);
    // `toggled` also fires when code changes the state, unlike `clicked`. Showing another layer's
    // state in these controls therefore needs their signals blocked, or it would come back as a
    // request; the same holds for the sliders and combo boxes below.
    connect(lock_check, &QCheckBox::toggled, this, &P::lock_requested);
    connect(alpha_lock_check, &QCheckBox::toggled, this, &P::alpha_lock_requested);
    // With the slider's default tracking this fires for each value passed during a drag, not just
    // on release.
    connect(opacity_slider, &QSlider::valueChanged, this, &P::opacity_requested);
    connect(blend_combo, &QComboBox::currentTextChanged, this, &P::blend_requested);
    connect(filter_combo, &QComboBox::currentTextChanged, this, &P::filter_requested);
    connect(filter_strength, &QSlider::valueChanged, this, &P::filter_strength_requested);
    connect(filter_color_button, &QPushButton::clicked, this, &P::filter_color_requested);
}

} // namespace morvane
