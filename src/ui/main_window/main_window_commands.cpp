#include "ui/main_window/main_window.h"

#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QToolBar>

namespace morvane {

void MainWindow::_register_commands()
{
    commands.add(QStringLiteral("new_project"), [this] { _new_project(); });
    commands.add(QStringLiteral("open_project"), [this] { _open_project(); });
    commands.add(QStringLiteral("project_manager"), [this] { _project_manager(); });
    commands.add(QStringLiteral("save_project"), [this] { _save_project(); });
    commands.add(QStringLiteral("save_project_as"), [this] { _save_project_as(); });
    commands.add(QStringLiteral("undo"), [this] { _undo(); });
    commands.add(QStringLiteral("redo"), [this] { _redo(); });
    commands.add(QStringLiteral("exit"), [this] { close(); });
}

void MainWindow::_build_menus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
    file->addAction(commands.action(this, QStringLiteral("new_project"), QStringLiteral("New Project"),
                                    QStringLiteral("Ctrl+N")));
    file->addAction(commands.action(this, QStringLiteral("open_project"), QStringLiteral("Open Project"),
                                    QStringLiteral("Ctrl+O")));
    file->addAction(commands.action(this, QStringLiteral("project_manager"), QStringLiteral("Project Manager"),
                                    QStringLiteral("Ctrl+Shift+O")));
    file->addAction(commands.action(this, QStringLiteral("save_project"), QStringLiteral("Save"),
                                    QStringLiteral("Ctrl+S")));
    file->addAction(commands.action(this, QStringLiteral("save_project_as"), QStringLiteral("Save As"),
                                    QStringLiteral("Ctrl+Shift+S")));
    file->addSeparator();
    file->addAction(commands.action(this, QStringLiteral("exit"), QStringLiteral("Exit"), QStringLiteral("Alt+F4")));

    QMenu* edit = menuBar()->addMenu(QStringLiteral("Edit"));
    edit->addAction(commands.action(this, QStringLiteral("undo"), QStringLiteral("Undo"), QStringLiteral("Ctrl+Z")));
    edit->addAction(commands.action(this, QStringLiteral("redo"), QStringLiteral("Redo"), QStringLiteral("Ctrl+Y")));
}

void MainWindow::_build_top_toolbar()
{
    top_toolbar = new QToolBar(QStringLiteral("Quick"), this);
    top_toolbar->setObjectName(QStringLiteral("Quick"));
    top_toolbar->setMovable(false);
    top_toolbar->setFloatable(false);
    top_toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    addToolBar(Qt::TopToolBarArea, top_toolbar);

    const auto entry = [this](const char* id, const char* caption, const char* shortcut = "",
                              const char* tooltip = "") {
        QAction* action = commands.action(this, QString::fromLatin1(id), QString::fromLatin1(caption),
                                          QString::fromLatin1(shortcut));
        if (*tooltip)
            action->setToolTip(QString::fromLatin1(tooltip));
        top_toolbar->addAction(action);
        return action;
    };
    entry("new_project", "New");
    entry("open_project", "Open");
    entry("project_manager", "Projects");
    entry("save_project", "Save");
    top_toolbar->addSeparator();
    entry("undo", "Undo");
    entry("redo", "Redo");
    top_toolbar->addSeparator();
    entry("add_exposure_frame", "Add Frame", "",
          "Add one held exposure frame after the current frame; repeated clicks add more timing");
    entry("remove_exposure_frame", "Remove Frame", "",
          "Remove one held exposure frame without deleting drawing keys; repeated clicks remove more timing");
    entry("duplicate_key", "Duplicate Frame", "", "Duplicate the current drawing key");
    top_toolbar->addSeparator();
    entry("previous_frame", "Prev");
    entry("set_animation_key", "Set Key");
    entry("create_auto_tween", "Auto Tween");
    entry("show_brush_studio", "Brush Studio", "Ctrl+Shift+B");
    entry("show_color_wheel", "Color Wheel", "Ctrl+Shift+W");
    entry("show_pose_shape_library", "Pose Library", "Ctrl+Shift+L");
    play_action = entry("play", "Play");
    entry("next_frame", "Next");
    top_toolbar->addSeparator();
    frame_label = new QLabel(QStringLiteral("Frame 1 / 120"), top_toolbar);
    top_toolbar->addWidget(frame_label);
}

void MainWindow::_build_shortcuts() { }

} // namespace morvane
