#include "ui/startup/style_sheet.h"

namespace morvane {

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
QDockWidget::title { background: #1B1D21; padding: 6px; border-bottom: 1px solid #343942; }
QToolTip { background: #16181B; color: #F1F3F5; border: 1px solid #58616D; padding: 5px; }
)";

} // namespace morvane
