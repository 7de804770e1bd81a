#pragma once

#include <array>
#include <map>

#include <QFrame>
#include <QString>

class QScrollArea;
class QToolButton;

namespace morvane {

// One tool family of the rail: the id the requests carry, the caption shown and the shortcut
// named in the tooltip (the window installs the keys).
struct ToolFamily {
    const char* id;
    const char* caption;
    const char* shortcut;
};

// The families in rail order, top to bottom.
inline constexpr std::array<ToolFamily, 14> TOOL_FAMILIES{{
    {"Pencil", "Pencil", "P"},
    {"Brush", "Brush", "B"},
    {"Blend", "Blend", "M"},
    {"Eraser Hard", "Eraser", "E"},
    {"Eraser Soft", "Soft Erase", "Shift+E"},
    {"Select", "Select", "V"},
    {"Transform", "Transform", "T"},
    {"Shape", "Shape", "S"},
    {"Fill", "Fill", "G"},
    {"Text", "Text", "X"},
    {"Gradient", "Gradient", "Shift+G"},
    {"Guides", "Guides", "Ctrl+Shift+P"},
    {"Eyedropper", "Pick", "I"},
    {"Hand", "Hand", "H"},
}};

// The tool rail left of the canvas. A click only asks for a family; whoever handles the request
// changes the tool and writes the true state back with set_family and set_guide_active, so the
// rail shows the canvas's tool, not the last click.
class LeftTools : public QFrame {
    Q_OBJECT

public:
    explicit LeftTools(QWidget* parent = nullptr);

    // Family id to its button.
    std::map<QString, QToolButton*> buttons;
    // Holds the buttons; scrolls when the rail is shorter than they are.
    QScrollArea* scroll = nullptr;

    // Checks the family's button only (Guides included); an unknown id unchecks every button.
    void set_family(const QString& family);
    // Checks or unchecks the Guides button alone.
    void set_guide_active(bool active);

Q_SIGNALS:
    void family_requested(const QString& family);
};

} // namespace morvane
