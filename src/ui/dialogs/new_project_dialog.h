#pragma once

#include <optional>

#include <QColor>
#include <QDialog>
#include <QImage>
#include <QSize>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSpinBox;

namespace morvane {

class CanvasPreviewWidget;

// Item data role of a template card holding its preset name.
inline constexpr int PRESET_ROLE = Qt::UserRole;

// The card caption and tooltip of a preset; a name the tables do not know is its own title,
// with the tooltip "Canvas template".
QString preset_card_title(const QString& preset_name);
QString preset_card_tooltip(const QString& preset_name);

// The canvas a preset makes: a size beyond the canvas bound is scaled down until both sides fit,
// keeping its proportions, rather than clamped side by side (2560 x 1440 makes 1920 x 1080).
QSize fitted_canvas_size(int width, int height);

// What the new-scene command builds the project from.
struct NewProjectValues {
    int width = 0;
    int height = 0;
    int fps = 0;
    int frames = 0;
    QString color; // "#RRGGBB", upper case
    bool transparent = false;
    friend bool operator==(const NewProjectValues&, const NewProjectValues&) = default;
};

// "Create New Scene": a gallery of canvas templates with a preview, and the scene settings.
class NewProjectDialog : public QDialog {
    Q_OBJECT

public:
    explicit NewProjectDialog(QWidget* parent = nullptr);

    // Runs the dialog modally; the chosen values after "Create Scene", none when cancelled or
    // closed.
    static std::optional<NewProjectValues> get_values(QWidget* parent = nullptr);

    // The six values as the controls hold them now.
    NewProjectValues values() const;

    // The card picture for a preset of that size, 126 x 76 pixels.
    static QImage _preset_icon(int width, int height, bool custom);

    // Makes `color` the canvas colour: button and preview follow.
    void set_canvas_color(const QColor& color);

    QListWidget* preset = nullptr;
    CanvasPreviewWidget* preview = nullptr;
    QLabel* template_name = nullptr;
    QSpinBox* width_value = nullptr;
    QSpinBox* height_value = nullptr;
    QLabel* ratio_label = nullptr;
    QComboBox* fps = nullptr;
    QSpinBox* frames = nullptr;
    QPushButton* color_button = nullptr;
    QCheckBox* transparent = nullptr;
    QPushButton* create_button = nullptr;
    QColor canvas_color{0xFF, 0xFF, 0xFF};

private:
    void _fill_gallery();
    void _template_changed();
    void _custom_size_changed();
    void _refresh_preview();
    void _choose_color();
    void _update_color_button();

    QListWidgetItem* _custom_item = nullptr;
};

} // namespace morvane
