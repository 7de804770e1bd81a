// Saves a project after the layer commands collapsed a group, renamed a layer and a group through
// the list's editor and changed a layer's blend mode and opacity and a text layer's style, so
// that an independent reader can check what the archive holds. Usage: save_layer_edits OUT.morvane2d
#include <QApplication>
#include <QComboBox>
#include <QSlider>

#include <cstdio>
#include <memory>

#include "core/archive/project_archive.h"
#include "core/common/settings.h"
#include "support/test_environment.h"
#include "ui/controllers/layer_commands.h"
#include "ui/main_window/main_window.h"
#include "ui/panels/layer_list_widget.h"
#include "ui/panels/properties_panel.h"

using namespace morvane;

namespace {

int row_of(const LayerListWidget& list, const QString& row_id)
{
    for (int row = 0; row < list.count(); ++row)
        if (list.item(row)->data(ROW_ID_ROLE).toString() == row_id)
            return row;
    return -1;
}

// As a plain click selects it: that row alone.
void click(LayerListWidget& list, const QString& row_id)
{
    list.setCurrentRow(row_of(list, row_id), QItemSelectionModel::ClearAndSelect);
}

} // namespace

int main(int argc, char** argv)
{
    morvane::testing::isolate_environment();
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: save_layer_edits OUT.morvane2d\n", stderr);
        return 2;
    }
    ApplicationSettings().clear();
    auto window = std::make_unique<MainWindow>();
    RasterProject& project = window->project();
    LayerCommands& layers = *window->families.find<LayerCommands>();
    LayerListWidget& list = *window->properties->layer_list;
    layers.prompts.text = [](QWidget*, const QString&, const QString&, const QString&) {
        return std::optional<QString>(QStringLiteral("Group [A]"));
    };

    // "Drawing 1" and a text layer "Text 1" on top; a group of the drawing, collapsed.
    const QString drawing = project.scene().active_layer_id();
    window->commands.run(QStringLiteral("add_text_layer"));
    const QString text = project.scene().active_layer_id();
    click(list, QStringLiteral("layer:") + drawing);
    window->commands.run(QStringLiteral("add_group"));
    const QString group = project.scene().active_group_id();

    click(list, QStringLiteral("layer:") + drawing);
    window->properties->blend_combo->setCurrentText(QStringLiteral("Screen"));
    window->properties->opacity_slider->setValue(40);
    list.item(row_of(list, QStringLiteral("layer:") + drawing))->setData(ROW_EDITED_NAME_ROLE, QStringLiteral("[WIP] Hero"));
    QCoreApplication::processEvents();
    list.item(row_of(list, QStringLiteral("group:") + group))->setCheckState(Qt::Unchecked);
    QCoreApplication::processEvents();
    Q_EMIT list.group_toggle_requested(group);

    click(list, QStringLiteral("layer:") + text);
    QVariantMap style = window->properties->text_style_values();
    style[QStringLiteral("font_size")] = 40.0;
    style[QStringLiteral("alignment")] = QStringLiteral("Center");
    Q_EMIT window->properties->text_style_requested(style);

    save_project(project, QString::fromLocal8Bit(argv[1]));
    return 0;
}
