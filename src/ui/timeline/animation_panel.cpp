/*
 * Builds a form of transform fields, key buttons and range operations, and turns what the user
 * does there into signals. Edits run outward: a field that finishes editing goes through
 * _value_edited, which emits values_edited, and a listener can then read values(). State runs
 * inward through set_state, which fills the widgets with their signals blocked, so that showing a
 * frame does not come back as an edit. The fields hold scales and opacity as percentages while
 * TransformValues holds fractions, so values() and set_state convert in opposite directions. With
 * the camera as target, Scale Y and Opacity are disabled and follow fixed rules.
 */
#include "ui/timeline/animation_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/animation/easing.h"

namespace morvane {

namespace {

QDoubleSpinBox* value_box(QWidget* parent, double low, double high, double value, int decimals,
                          const QString& suffix = {})
{
    auto* box = new QDoubleSpinBox(parent);
    // The range is set before the value because a new box goes only up to 99.99: setting 100 first
    // would leave 99.99 in the scale and opacity fields.
    box->setRange(low, high);
    box->setValue(value);
    box->setSingleStep(1.0);
    box->setDecimals(decimals);
    box->setSuffix(suffix);
    // A value counts once editing finishes.
    box->setKeyboardTracking(false);
    return box;
}

// Blocks the widget's signals while it is set.
template <typename Widget, typename Set>
void set_quietly(Widget* widget, Set&& set)
{
    // The blocker lives until the function returns and then restores the earlier blocking state,
    // even if set throws. Only this widget's signals are held back; it still repaints with the new
    // value.
    const QSignalBlocker blocker(widget);
    set(widget);
}

} // namespace

// The widgets are created and filled first and connected afterwards, so default values and added
// items reach none of the handlers. Children belong to their Qt parents, which delete them.
AnimationPanel::AnimationPanel(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(7);

    auto* box = new QGroupBox(QStringLiteral("Transform and Tween"), this);
    auto* form = new QFormLayout(box);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // The visible text is only a label; the item data is the key that target_name() returns and
    // the camera tests compare with, so changing the data changes behaviour and changing a label
    // does not.
    target = new QComboBox(box);
    target->addItem(QStringLiteral("Camera"), QStringLiteral("camera"));
    target->addItem(QStringLiteral("Active Layer"), QStringLiteral("layer"));
    target->addItem(QStringLiteral("Active Group"), QStringLiteral("group"));
    form->addRow(QStringLiteral("Animate"), target);
    camera_enabled = new QCheckBox(QStringLiteral("Enable camera in preview and export"), box);
    camera_enabled->setChecked(true);
    form->addRow(camera_enabled);
    // _target_changed hides this row by handing the widget to the form, so the pointer has to name
    // a widget that was added to the form as a row.
    _camera_row = camera_enabled;
    position_x = value_box(box, -100000, 100000, 0, 2);
    position_y = value_box(box, -100000, 100000, 0, 2);
    // The lower bound of 1 % keeps a scale from reaching zero or turning negative: values() gives
    // at least 0.01.
    scale_x = value_box(box, 1, 10000, 100, 2, QStringLiteral(" %"));
    scale_y = value_box(box, 1, 10000, 100, 2, QStringLiteral(" %"));
    rotation = value_box(box, -100000, 100000, 0, 2, QStringLiteral("°"));
    opacity = value_box(box, 0, 100, 100, 1, QStringLiteral(" %"));
    form->addRow(QStringLiteral("Pan / TX"), position_x);
    form->addRow(QStringLiteral("Pan / TY"), position_y);
    form->addRow(QStringLiteral("Zoom / Scale X"), scale_x);
    form->addRow(QStringLiteral("Scale Y"), scale_y);
    form->addRow(QStringLiteral("Rotation"), rotation);
    form->addRow(QStringLiteral("Opacity"), opacity);
    interpolation = new QComboBox(box);
    for (const char* mode : INTERPOLATION_MODES)
        interpolation->addItem(QString::fromLatin1(mode));
    interpolation->setCurrentText(QString::fromLatin1(DEFAULT_INTERPOLATION));
    form->addRow(QStringLiteral("Interpolation"), interpolation);
    auto_key = new QCheckBox(QStringLiteral("Auto Key edited values"), box);
    form->addRow(auto_key);
    column->addWidget(box);

    const auto button = [this](const QString& text) { return new QPushButton(text, this); };
    auto* keys = new QHBoxLayout();
    set_key_button = button(QStringLiteral("Set Key"));
    delete_key_button = button(QStringLiteral("Delete Key"));
    copy_button = button(QStringLiteral("Copy"));
    paste_button = button(QStringLiteral("Paste"));
    for (QPushButton* b : {set_key_button, delete_key_button, copy_button, paste_button})
        keys->addWidget(b);
    column->addLayout(keys);

    auto* navigation = new QHBoxLayout();
    previous_button = button(QStringLiteral("Previous"));
    next_button = button(QStringLiteral("Next"));
    reset_button = button(QStringLiteral("Reset"));
    for (QPushButton* b : {previous_button, next_button, reset_button})
        navigation->addWidget(b);
    column->addLayout(navigation);

    auto* tween = new QHBoxLayout();
    tween_button = button(QStringLiteral("Create Auto Tween"));
    inbetween_ratio = new QComboBox(this);
    for (const double ratio : {0.25, 1.0 / 3.0, 0.5, 2.0 / 3.0, 0.75})
        inbetween_ratio->addItem(inbetween_label(ratio), ratio);
    inbetween_ratio->setCurrentIndex(2);
    inbetween_button = button(QStringLiteral("Add In-between"));
    tween->addWidget(tween_button, 2);
    tween->addWidget(inbetween_ratio);
    tween->addWidget(inbetween_button, 2);
    column->addLayout(tween);

    auto* operations = new QGroupBox(QStringLiteral("Range and Motion Operations"), this);
    auto* grid = new QGridLayout(operations);
    loop_mode = new QComboBox(operations);
    loop_mode->addItems({QString::fromLatin1(LOOP_CYCLE), QString::fromLatin1(LOOP_PING_PONG)});
    loop_button = new QPushButton(QStringLiteral("Loop Tween"), operations);
    break_loop_button = new QPushButton(QStringLiteral("Break Loop"), operations);
    grid->addWidget(loop_mode, 0, 0);
    grid->addWidget(loop_button, 0, 1);
    grid->addWidget(break_loop_button, 0, 2);
    reverse_button = new QPushButton(QStringLiteral("Reverse Keys"), operations);
    bake_step = new QSpinBox(operations);
    bake_step->setRange(1, 24);
    bake_step->setValue(1);
    bake_step->setSuffix(QStringLiteral(" fr"));
    bake_button = new QPushButton(QStringLiteral("Bake Tween"), operations);
    grid->addWidget(reverse_button, 1, 0);
    grid->addWidget(bake_step, 1, 1);
    grid->addWidget(bake_button, 1, 2);
    mirror_x_button = new QPushButton(QStringLiteral("Mirror X"), operations);
    mirror_y_button = new QPushButton(QStringLiteral("Mirror Y"), operations);
    grid->addWidget(mirror_x_button, 2, 0, 1, 2);
    grid->addWidget(mirror_y_button, 2, 2);
    column->addWidget(operations);

    key_status = new QLabel(QStringLiteral("No animation key on this frame"), this);
    key_status->setWordWrap(true);
    column->addWidget(key_status);
    column->addStretch(1);

    connect(target, &QComboBox::currentIndexChanged, this, [this] { _target_changed(); });
    // editingFinished comes from the user's input and not from setValue(), so fields filled by
    // code do not reach _value_edited.
    for (QDoubleSpinBox* field : {position_x, position_y, scale_x, scale_y, rotation, opacity})
        connect(field, &QDoubleSpinBox::editingFinished, this, [this] { _value_edited(); });
    connect(interpolation, &QComboBox::currentTextChanged, this, &AnimationPanel::interpolation_changed);
    connect(camera_enabled, &QCheckBox::toggled, this, &AnimationPanel::camera_enabled_changed);
    connect(set_key_button, &QPushButton::clicked, this, &AnimationPanel::key_requested);
    connect(delete_key_button, &QPushButton::clicked, this, &AnimationPanel::delete_requested);
    connect(copy_button, &QPushButton::clicked, this, &AnimationPanel::copy_requested);
    connect(paste_button, &QPushButton::clicked, this, &AnimationPanel::paste_requested);
    connect(previous_button, &QPushButton::clicked, this, &AnimationPanel::previous_requested);
    connect(next_button, &QPushButton::clicked, this, &AnimationPanel::next_requested);
    connect(reset_button, &QPushButton::clicked, this, &AnimationPanel::reset_requested);
    connect(tween_button, &QPushButton::clicked, this, &AnimationPanel::tween_requested);
    connect(loop_button, &QPushButton::clicked, this, [this] { Q_EMIT loop_requested(loop_mode->currentText()); });
    connect(break_loop_button, &QPushButton::clicked, this, &AnimationPanel::break_loop_requested);
    connect(reverse_button, &QPushButton::clicked, this, &AnimationPanel::reverse_requested);
    connect(bake_button, &QPushButton::clicked, this, [this] { Q_EMIT bake_requested(bake_step->value()); });
    connect(inbetween_button, &QPushButton::clicked, this, [this] {
        const QVariant data = inbetween_ratio->currentData();
        Q_EMIT inbetween_requested(data.isValid() ? data.toDouble() : 0.5);
    });
    connect(mirror_x_button, &QPushButton::clicked, this, [this] { Q_EMIT mirror_requested(QStringLiteral("x")); });
    connect(mirror_y_button, &QPushButton::clicked, this, [this] { Q_EMIT mirror_requested(QStringLiteral("y")); });

    // Brings the row visibility and the disabled fields in line with the first item, the camera.
    // Its target_changed reaches no outside listener, since none can connect before the
    // constructor ends.
    _target_changed();
}

QString AnimationPanel::target_name() const
{
    // With no current item the data is empty, which counts as the camera, so callers get a usable
    // name even then.
    const QString data = target->currentData().toString();
    return data.isEmpty() ? QStringLiteral("camera") : data;
}

TransformValues AnimationPanel::values() const
{
    // Only scales and opacity are divided: 150 % becomes 1.5 and 80 % becomes 0.8, while position
    // and rotation pass as shown. The values are matched to the members of TransformValues by
    // position, so their order matters.
    return {position_x->value(),      position_y->value(), scale_x->value() / 100.0,
            scale_y->value() / 100.0, rotation->value(),   opacity->value() / 100.0};
}

void AnimationPanel::_target_changed()
{
    const bool camera = target_name() == QLatin1String("camera");
    if (auto* form = qobject_cast<QFormLayout*>(_camera_row->parentWidget()->layout()))
        form->setRowVisible(_camera_row, camera);
    scale_y->setEnabled(!camera);
    opacity->setEnabled(!camera);
    // The disabled fields still feed values(), so they must hold what the camera uses: with Scale
    // X at 150, Scale Y becomes 150 and opacity 100, and values() gives 1.5, 1.5 and 1.0.
    if (camera && !_syncing) {
        scale_y->setValue(scale_x->value());
        opacity->setValue(100.0);
    }
    Q_EMIT target_changed(target_name());
}

void AnimationPanel::_value_edited()
{
    // set_state holds this flag while it fills the fields, so an edit signal raised in that time
    // is dropped.
    if (_syncing)
        return;
    // The camera has one zoom.
    if (target_name() == QLatin1String("camera"))
        set_quietly(scale_y, [this](QDoubleSpinBox* box) { box->setValue(scale_x->value()); });
    Q_EMIT values_edited();
}

// Fills the panel from outside without touching the target choice. The boxes clamp and round what
// they are given: a scale of 0.001 would be 0.1 %, is shown as 1 %, and values() then gives back
// 0.01.
void AnimationPanel::set_state(const TransformValues& v, const QString& mode, bool exact_key, int key_count,
                               bool camera_on, const std::optional<AnimationLoopRecord>& loop_info,
                               bool target_available)
{
    // The destructor clears the flag on each way out of the function, an exception included; a
    // flag left set would make _value_edited ignore the user's edits from then on.
    struct Syncing {
        bool& flag;
        explicit Syncing(bool& f) : flag(f) { flag = true; }
        ~Syncing() { flag = false; }
    } syncing(_syncing);

    // Fractions become percentages here, the reverse of values(): a scale of 1.5 is shown as 150
    // and an opacity of 0.25 as 25.
    const std::pair<QDoubleSpinBox*, double> fields[] = {{position_x, v.x},           {position_y, v.y},
                                                         {scale_x, v.scale_x * 100.0}, {scale_y, v.scale_y * 100.0},
                                                         {rotation, v.rotation},       {opacity, v.opacity * 100.0}};
    for (const auto& [field, value] : fields)
        set_quietly(field, [value = value](QDoubleSpinBox* box) { box->setValue(value); });
    set_quietly(interpolation, [&](QComboBox* box) { box->setCurrentText(sanitize_interpolation(mode)); });
    set_quietly(camera_enabled, [&](QCheckBox* box) { box->setChecked(camera_on); });

    // The text grows in parts: an exact key and a count of 1 give "Keyframe on current frame  |  1
    // key", while a count of 0 or 2 ends in "keys".
    QString status = exact_key ? QStringLiteral("Keyframe on current frame")
                               : QStringLiteral("Interpolated value on current frame");
    status += QStringLiteral("  |  ") + QString::number(key_count) + QStringLiteral(" key")
              + (key_count == 1 ? QString() : QStringLiteral("s"));
    // Without an enabled loop the mode box keeps its last choice. An enabled loop with an empty
    // mode counts as LOOP_CYCLE, both in the text and in the box.
    if (loop_info && loop_info->enabled) {
        const QString loop = loop_info->mode.isEmpty() ? QString::fromLatin1(LOOP_CYCLE) : loop_info->mode;
        status += QStringLiteral("  |  ") + loop + QStringLiteral(" loop ") + QString::number(loop_info->start)
                  + QLatin1Char('-') + QString::number(loop_info->end);
        set_quietly(loop_mode, [&](QComboBox* box) { box->setCurrentText(loop); });
    }
    if (!target_available)
        status = QStringLiteral("No active group. Create or select a layer group first.");
    key_status->setText(status);
    // Previous, Next and Reset are left out and stay usable without a target.
    for (QPushButton* b : {set_key_button, delete_key_button, copy_button, paste_button, tween_button, inbetween_button,
                           loop_button, break_loop_button, reverse_button, bake_button, mirror_x_button,
                           mirror_y_button})
        b->setEnabled(target_available);
}

} // namespace morvane
