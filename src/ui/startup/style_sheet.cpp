/*
 * Supplies the program's dark look as one Qt style sheet, which style_application sets on the
 * application after choosing the Fusion style. The first rule gives widgets a common background,
 * text colour and font size, and the rules after it override that by class, state or object name.
 * Where two matching rules are equally specific the later one wins, so the order of the lines
 * matters. A name after # must equal the objectName of its widget; a mismatch drops the rule
 * without an error. The :/style/ images are looked up in the Qt resources.
 */
#include "ui/startup/style_sheet.h"

namespace morvane {

// The raw string ends at the first closing parenthesis directly followed by a double quote, so
// that pair must not occur inside the text. Input fields keep room for their buttons: spin boxes
// pad 22 pixels for 18-pixel buttons, combo boxes 24 for a 20-pixel drop-down. A radio indicator
// is 15 pixels plus a border of 1 on each side, 17 across, so a radius of 8 makes it nearly round;
// its gradient is white up to 0.4 and pink from 0.52, which gives a dot with a soft edge.
// QCheckBox::indicator:checked stands twice and both rules apply, the second adding the image.
const char* const STYLE = R"(QMainWindow, QWidget { background: #1E2024; color: #E8EBEF; font-size: 11px; }
QMenuBar { background: #15171A; color: #F1F3F5; padding: 3px 5px; border-bottom: 1px solid #32363D; }
QMenuBar::item { padding: 5px 9px; border-radius: 4px; }
QMenuBar::item:selected, QMenu::item:selected { background: #E83E6C; color: #FFFFFF; }
QMenu { background: #24272C; border: 1px solid #444A53; padding: 6px; }
QMenu::item:disabled { color: #666D77; }
QMenu::separator { height: 1px; background: #3A3F47; margin: 5px 8px; }
QToolBar { background: #17191D; border: none; border-bottom: 1px solid #343942; spacing: 4px; padding: 5px; }
QToolBar QToolButton { min-height: 25px; padding: 4px 9px; }
QFrame { background: #25282D; }
QFrame#PrimaryToolRail { background: #181A1E; border-right: 1px solid #343942; }
QLabel#RailTitle { color: #858D98; font-size: 9px; font-weight: 700; letter-spacing: 1px; }
QLabel#PanelTitle { color: #F5F7FA; font-size: 16px; font-weight: 700; }
QLabel#MutedLabel { color: #9CA4AF; }
QWidget#InsetPanel { background: #1B1D21; border: 1px solid #3A4049; border-radius: 7px; }
QGroupBox { border: 1px solid #3C424B; border-radius: 7px; margin-top: 9px; padding: 10px 7px 7px 7px; font-weight: 600; }
QGroupBox::title { subcontrol-origin: margin; left: 9px; padding: 0px 5px; color: #CBD1D8; }
QTabWidget::pane { border: 1px solid #3C424B; border-radius: 6px; top: -1px; }
QTabBar::tab { background: #292D33; padding: 7px 13px; border: 1px solid #3C424B; border-bottom: none; }
QTabBar::tab:selected { background: #E83E6C; color: #FFFFFF; }
QTabBar::tab:hover:!selected { background: #373C44; }
QToolButton, QPushButton, QComboBox, QSpinBox, QDoubleSpinBox, QLineEdit { background: #30343B; border: 1px solid #4A515B; border-radius: 6px; padding: 5px 7px; color: #F0F2F4; }
QToolButton:hover, QPushButton:hover, QComboBox:hover { background: #3A4048; border-color: #69727E; }
QToolButton:pressed, QPushButton:pressed { background: #262A30; }
QToolButton:checked { background: #E83E6C; color: #FFFFFF; border-color: #FF6C93; }
QToolButton:disabled, QPushButton:disabled { color: #666D77; background: #272A2F; }
QSlider::groove:horizontal { height: 6px; background: #111317; border: 1px solid #343942; border-radius: 3px; }
QSlider::sub-page:horizontal { background: #31B9D8; border-radius: 3px; }
QSlider::handle:horizontal { width: 14px; margin: -5px 0px; background: #F4F6F8; border: 2px solid #2B3037; border-radius: 7px; }
QListWidget, QTreeWidget, QTableWidget { background: #191B1F; alternate-background-color: #202328; border: 1px solid #3B414A; border-radius: 6px; outline: 0; }
QListWidget::item { padding: 5px; border-radius: 4px; }
QListWidget::item:selected { background: #E83E6C; color: #FFFFFF; }
QListWidget::item:hover:!selected { background: #30353C; }
QScrollArea { border: none; background: transparent; }
QScrollBar:vertical { background: #1A1C20; width: 10px; margin: 0px; }
QScrollBar::handle:vertical { background: #4A515B; min-height: 24px; border-radius: 5px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }
QStatusBar { background: #141619; color: #B5BCC6; border-top: 1px solid #32363D; }
QCheckBox { spacing: 6px; }
QCheckBox::indicator { width: 15px; height: 15px; }
QCheckBox::indicator:checked { background: #E83E6C; border: 1px solid #FF86A6; border-radius: 3px; }
QCheckBox::indicator:unchecked { background: #30343B; border: 1px solid #69727E; border-radius: 3px; }
QCheckBox::indicator:checked { image: url(:/style/check.svg); }
QCheckBox::indicator:unchecked:disabled { background: #272A2F; border-color: #474D56; }
QCheckBox::indicator:checked:disabled { background: #6B3445; border-color: #8A4A5C; image: url(:/style/check_disabled.svg); }
QCheckBox:disabled, QRadioButton:disabled { color: #666D77; }
QRadioButton { spacing: 6px; }
QRadioButton::indicator { width: 15px; height: 15px; }
QRadioButton::indicator:unchecked { background: #30343B; border: 1px solid #69727E; border-radius: 8px; }
QRadioButton::indicator:checked { border: 1px solid #FF86A6; border-radius: 8px; background: qradialgradient(cx: 0.5, cy: 0.5, radius: 0.5, fx: 0.5, fy: 0.5, stop: 0 #FFFFFF, stop: 0.4 #FFFFFF, stop: 0.52 #E83E6C, stop: 1 #E83E6C); }
QRadioButton::indicator:unchecked:disabled { background: #272A2F; border-color: #474D56; }
QRadioButton::indicator:checked:disabled { border-color: #8A4A5C; background: qradialgradient(cx: 0.5, cy: 0.5, radius: 0.5, fx: 0.5, fy: 0.5, stop: 0 #B8A2A9, stop: 0.4 #B8A2A9, stop: 0.52 #6B3445, stop: 1 #6B3445); }
QSpinBox, QDoubleSpinBox { padding-right: 22px; }
QSpinBox::up-button, QDoubleSpinBox::up-button, QSpinBox::down-button, QDoubleSpinBox::down-button { subcontrol-origin: border; width: 18px; background: #383D45; border-left: 1px solid #4A515B; }
QSpinBox::up-button, QDoubleSpinBox::up-button { subcontrol-position: top right; border-top-right-radius: 6px; }
QSpinBox::down-button, QDoubleSpinBox::down-button { subcontrol-position: bottom right; border-bottom-right-radius: 6px; }
QSpinBox::up-button:hover, QDoubleSpinBox::up-button:hover, QSpinBox::down-button:hover, QDoubleSpinBox::down-button:hover { background: #454B55; }
QSpinBox::up-arrow, QDoubleSpinBox::up-arrow { image: url(:/style/arrow_up.svg); width: 9px; height: 6px; }
QSpinBox::down-arrow, QDoubleSpinBox::down-arrow { image: url(:/style/arrow_down.svg); width: 9px; height: 6px; }
QSpinBox::up-arrow:disabled, QSpinBox::up-arrow:off, QDoubleSpinBox::up-arrow:disabled, QDoubleSpinBox::up-arrow:off { image: url(:/style/arrow_up_disabled.svg); }
QSpinBox::down-arrow:disabled, QSpinBox::down-arrow:off, QDoubleSpinBox::down-arrow:disabled, QDoubleSpinBox::down-arrow:off { image: url(:/style/arrow_down_disabled.svg); }
QComboBox { padding-right: 24px; }
QComboBox::drop-down { subcontrol-origin: border; subcontrol-position: top right; width: 20px; border-left: 1px solid #4A515B; }
QComboBox::down-arrow { image: url(:/style/arrow_down.svg); width: 9px; height: 6px; }
QComboBox::down-arrow:disabled { image: url(:/style/arrow_down_disabled.svg); }
QComboBox QAbstractItemView { background: #24272C; border: 1px solid #444A53; selection-background-color: #E83E6C; selection-color: #FFFFFF; }
QComboBox:disabled, QSpinBox:disabled, QDoubleSpinBox:disabled, QLineEdit:disabled { color: #666D77; background: #272A2F; }
QScrollBar:horizontal { background: #1A1C20; height: 10px; margin: 0px; }
QScrollBar::handle:horizontal { background: #4A515B; min-width: 24px; border-radius: 5px; }
QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0px; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QScrollBar::handle:hover { background: #69727E; }
QScrollBar::handle:disabled { background: #2C3036; }
QToolBar QToolBarExtension { padding: 0px; qproperty-icon: url(:/style/more.svg); }
QDockWidget::title { background: #1B1D21; padding: 6px; border-bottom: 1px solid #343942; }
QToolTip { background: #16181B; color: #F1F3F5; border: 1px solid #58616D; padding: 5px; }
)";

} // namespace morvane
