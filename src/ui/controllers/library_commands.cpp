/*
 * Moves poses and shapes between the open project and the store that the library panel holds.
 * Saving reads the scene or the selected pixels, settles a name and hands the result to the store.
 * Applying goes the other way: a pose becomes a key set inside a history transaction, a shape is
 * painted into a pixel edit whose old tiles go to the history. Panel and window are watched
 * through QPointer, so a method that needs one checks it first. After saves and imports, the
 * store's notices are shown before the outcome is reported.
 */
#include "ui/controllers/library_commands.h"

#include <QBitmap>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPainter>
#include <QRegion>

#include "canvas/raster_canvas.h"
#include "core/common/constants.h"
#include "core/common/image.h"
#include "core/common/user_folders.h"
#include "core/library/shape_placement.h"
#include "core/library/user_library_store.h"
#include "core/project/raster_project.h"
#include "core/util/errors.h"
#include "core/util/numeric.h"
#include "ui/commands/command_registry.h"
#include "ui/controllers/history_controller.h"
#include "ui/controllers/layer_commands.h"
#include "ui/controllers/transform_key_commands.h"
#include "ui/history/library_shape_record.h"
#include "ui/library/pose_shape_library_panel.h"
#include "ui/lifecycle/project_session.h"
#include "ui/startup/failure_hooks.h"
#include "ui/windows/floating_tool_window.h"

namespace morvane {

namespace {

// Opening also offers .zip and any other file; saving offers one ending, because
// library_bundle_path gives the chosen name that ending anyway.
const QString BUNDLE_OPEN_FILTER = QStringLiteral("Morvane Library (*.mvlib *.zip);;All files (*)");
const QString BUNDLE_SAVE_FILTER = QStringLiteral("Morvane Library (*.mvlib)");
// The first entry covers both formats, so a mixed selection can be made without switching the
// filter.
const QString PICTURE_FILTER =
    QStringLiteral("Shape Images (*.png *.jpg *.jpeg);;PNG Images (*.png);;JPEG Images (*.jpg *.jpeg)");
// Upper limit for the file lines in the warning of import_images, which keeps the box a readable
// height after a large failed import.
constexpr int SHOWN_FAILURES = 8;
// Counted in UTF-16 units, as cut_to counts them, not in visible characters.
constexpr qsizetype SYMBOL_LAYER_NAME_LENGTH = 64;

// A MorvaneError hands over its own message; other exceptions offer just the bytes of what(),
// which are read in the system's 8-bit encoding.
QString error_text(const std::exception& error)
{
    if (const auto* ours = dynamic_cast<const MorvaneError*>(&error))
        return ours->message();
    return QString::fromLocal8Bit(error.what());
}

// The first `length` UTF-16 units, without cutting a character in two.
QString cut_to(const QString& text, qsizetype length)
{
    // Short text comes back unchanged. Past this point the cut holds at least one unit as long as
    // `length` is 1 or more, which back() below relies on.
    if (text.size() <= length)
        return text;
    QString cut = text.left(length);
    // With length 64, a character stored in units 64 and 65 would leave its first half at the end
    // of the cut; dropping that half gives 63 units of valid text.
    if (cut.back().isHighSurrogate())
        cut.chop(1);
    return cut;
}

// The pixels of `image` inside `path`, with its soft antialiased edge, as an image of `bounds`.
QImage cut_out(const QImage& image, const QPainterPath& path, const QRect& bounds)
{
    // Cutting to `bounds` first keeps the mask and the blending as small as the selection instead
    // of the whole canvas.
    QImage clipped = image.copy(bounds).convertToFormat(argb32());
    QImage mask(bounds.size(), argb32());
    // A new QImage has undefined pixels, so without this fill the area outside the path would let
    // random parts of the picture through.
    mask.fill(Qt::transparent);
    {
        // The block ends this painter before the mask is itself drawn as a picture below.
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        // The path is in canvas coordinates, the mask starts at zero. With bounds starting at (40,
        // 25), the path point (50, 30) lands on mask pixel (10, 5).
        painter.translate(-bounds.topLeft());
        painter.fillPath(path, Qt::white);
    }
    QPainter painter(&clipped);
    // DestinationIn keeps the picture's colour and scales its opacity by the mask's: full inside
    // the path, none outside, and about half where an edge pixel has mask alpha 128.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.drawImage(0, 0, mask);
    return clipped;
}

} // namespace

// Each entry is a separate std::function, so one dialog can be replaced on `prompts` without
// touching the others.
LibraryPrompts default_library_prompts()
{
    LibraryPrompts prompts;
    prompts.item_name = [](QWidget* parent, const QString& initial) -> std::optional<QString> {
        bool ok = false;
        const QString text = QInputDialog::getText(parent, QString::fromUtf8(APP_NAME),
                                                   QStringLiteral("Library item name"), QLineEdit::Normal, initial, &ok);
        // getText gives an empty string for a cancelled dialog and for an empty entry alike; `ok`
        // tells them apart.
        return ok ? std::optional<QString>(text) : std::nullopt;
    };
    // For the three file dialogs a cancel comes back as an empty list or an empty string, and the
    // callers end their command on that.
    prompts.open_files = [](QWidget* parent, const QString& title, const QString& filter) {
        return QFileDialog::getOpenFileNames(parent, title, QString(), filter);
    };
    prompts.open_file = [](QWidget* parent, const QString& title, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, title, QString(), filter);
    };
    prompts.save_file = [](QWidget* parent, const QString& title, const QString& filter, const QString& suggested) {
        return QFileDialog::getSaveFileName(parent, title, suggested, filter);
    };
    prompts.warning = [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
        // The text can contain file names and error messages; with Qt's automatic format, angle
        // brackets in them could be taken for markup.
        box.setTextFormat(Qt::PlainText);
        box.exec();
    };
    return prompts;
}

QString library_bundle_path(const QString& chosen)
{
    // Qt paths use '/', but a native separator is accepted too. Without any separator this is -1,
    // so the test below also works for a bare file name.
    const qsizetype slash = std::max(chosen.lastIndexOf(QLatin1Char('/')), chosen.lastIndexOf(QDir::separator()));
    // A dot in a folder name must not count: in "/a.b/lib" the dot is at 2 and the last slash at
    // 4, so the name has no extension and becomes "/a.b/lib.mvlib".
    const qsizetype dot = chosen.lastIndexOf(QLatin1Char('.'));
    // A leading dot names a hidden file, not an extension.
    const bool has_extension = dot > slash + 1;
    // Compared without regard to case, so "Set.MVLIB" keeps its spelling.
    if (has_extension && chosen.mid(dot).toLower() == QLatin1String(".mvlib"))
        return chosen;
    // Just the last extension is replaced: "set.zip" gives "set.mvlib", "a.tar.gz" gives
    // "a.tar.mvlib", and the hidden name ".set" gives ".set.mvlib".
    return (has_extension ? chosen.left(dot) : chosen) + QStringLiteral(".mvlib");
}

bool is_symbol_item(const Json& item)
{
    // The flag comes first, so an item without it is no symbol, whatever its category or key says.
    if (!json_truthy(json_member(item, "builtin")))
        return false;
    // Categories are matched by their beginning, so further text after one of these prefixes still
    // counts.
    const QString category = json_text(json_member(item, "category"));
    for (const char* prefix : {"builtin_comic", "builtin_speech", "builtin_action", "builtin_emotion", "builtin_manga"})
        if (category.startsWith(QLatin1String(prefix)))
            return true;
    // Second chance for a built-in item whose category matches none of the prefixes: its shape key
    // decides.
    return json_text(json_member(item, "shapeKey")).startsWith(QLatin1String("comic_"));
}

// The base class is initialised before the members, so it reads workspace.window before the
// workspace is moved into _workspace.
LibraryCommands::LibraryCommands(Workspace workspace, ProjectSession& session, HistoryController& history,
                                 RasterCanvas& canvas, LayerCommands& layers, TransformKeyCommands& transform_keys,
                                 PoseShapeLibraryPanel& panel, FloatingToolWindow& window)
    : CommandFamily(workspace.window),
      _workspace(std::move(workspace)),
      _session(session),
      _history(history),
      _canvas(canvas),
      _layers(layers),
      _transform_keys(transform_keys),
      _panel(&panel),
      _window(&window)
{
    // Taken from the member, since the parameter has been moved from by now.
    CommandRegistry& commands = _workspace.commands;
    commands.add(QStringLiteral("show_pose_shape_library"), [this] { show_library(); });
    commands.add(QStringLiteral("import_pose_shape_library"), [this] { import_bundle(); });
    commands.add(QStringLiteral("export_pose_shape_library"), [this] { export_bundle(); });

    using Panel = PoseShapeLibraryPanel;
    // The panel's import and export signals run the same methods as the registered commands, so
    // both routes behave alike.
    connect_guarded(&panel, &Panel::save_pose_requested, this, &LibraryCommands::save_pose);
    connect_guarded(&panel, &Panel::save_shape_requested, this, &LibraryCommands::save_shape);
    connect_guarded(&panel, &Panel::apply_pose_requested, this, &LibraryCommands::apply_pose);
    connect_guarded(&panel, &Panel::apply_shape_requested, this, &LibraryCommands::apply_shape);
    connect_guarded(&panel, &Panel::import_requested, this, &LibraryCommands::import_bundle);
    connect_guarded(&panel, &Panel::import_images_requested, this, &LibraryCommands::import_images);
    connect_guarded(&panel, &Panel::export_requested, this, &LibraryCommands::export_bundle);
}

// Asked of the session on each call; this class keeps no reference to a project between commands.
RasterProject& LibraryCommands::_project() const { return _session.project(); }

// The list is refreshed before the window is shown, so it opens with the present content. Panel
// and window are checked separately because either may be gone.
void LibraryCommands::show_library()
{
    if (_panel)
        _panel->refresh();
    if (_window)
        _window->show_panel();
}

// A supplied name of nothing but blanks counts as missing and opens the dialog, with `fallback` as
// its initial text.
QString LibraryCommands::item_name(const QString& supplied, const QString& fallback)
{
    const QString given = supplied.trimmed();
    if (!given.isEmpty())
        return given;
    // A cancelled dialog and a blank entry both end up as an empty string, so callers need a
    // single check.
    return prompts.item_name(&_workspace.window, fallback).value_or(QString()).trimmed();
}

QString LibraryCommands::_pose_group() const
{
    const SceneModel& scene = _project().scene();
    // A group selected in the layer commands comes before the scene's active group.
    const QString id = _layers.selected_group_id.isEmpty() ? scene.active_group_id() : _layers.selected_group_id;
    // The id is looked up because a remembered selection may name a group the scene does not have.
    // Such an id gives an empty result; the active group is not tried in its place.
    return !id.isEmpty() && scene.group(id) ? id : QString();
}

// Notices are joined one per line, so several of them still make one box, and an empty list shows
// none.
void LibraryCommands::_show_notices()
{
    if (!_panel || !_panel->store)
        return;
    const QStringList notices = _panel->store->take_notices();
    if (!notices.isEmpty())
        prompts.warning(&_workspace.window, QStringLiteral("Pose & Shape Library"), notices.join(QLatin1Char('\n')));
}

void LibraryCommands::save_pose(const QString& name, const QString& target)
{
    if (!_panel || !_panel->store)
        return;
    const SceneModel& scene = _project().scene();
    const int frame = scene.current_frame();
    // At frame 12 the dialog suggests "Pose 12"; a name supplied by the panel skips the dialog.
    const QString title = item_name(name, QStringLiteral("Pose %1").arg(frame));
    if (title.isEmpty())
        return;
    // No target means the active layer. The last branch below takes whatever is neither camera nor
    // group.
    const QString chosen = target.isEmpty() ? QStringLiteral("layer") : target;
    Json values;
    if (chosen == QLatin1String("camera")) {
        values = scene.camera_state(frame).to_json();
    } else if (chosen == QLatin1String("group")) {
        // Without a group there are no values to store, so the command stops here with a hint and
        // the store is not touched.
        const QString group = _pose_group();
        if (group.isEmpty()) {
            _workspace.status(QStringLiteral("Select a group before saving a group pose"));
            return;
        }
        values = scene.group_transform_state(group, frame).to_json();
    } else {
        values = scene.layer_transform_state(scene.active_layer_id(), frame).to_json();
    }
    try {
        _panel->store->save_pose(title, chosen, values);
    } catch (const std::exception& error) {
        // Shown on failure as well, so that what the store has to say is not held back until a
        // later command. The panel is not refreshed on this path.
        _show_notices();
        prompts.warning(&_workspace.window, QStringLiteral("Save Pose"),
                        QStringLiteral("The pose could not be saved.\n\n") + error_text(error));
        return;
    }
    _show_notices();
    _panel->refresh();
    _workspace.status(QStringLiteral("Saved reusable pose: ") + title);
}

void LibraryCommands::save_shape(const QString& name)
{
    if (!_panel || !_panel->store)
        return;
    RasterProject& project = _project();
    const Layer& layer = project.scene().active_layer();
    const int frame = project.scene().current_frame();
    QImage image;
    // A text layer has to be rendered, here at scale 1.0 to match canvas pixels; another layer
    // gives the image displayed at the current frame, if it has one.
    if (layer.is_text())
        image = project.render_text_layer(layer, 1.0);
    else if (const std::optional<QImage> shown = project.display_image(frame, layer.id))
        image = *shown;
    // Covers a failed text render and a frame without an image alike, since `image` starts out
    // null.
    if (image.isNull()) {
        _workspace.status(QStringLiteral("The active layer has no visible shape at the current frame"));
        return;
    }
    const QPainterPath path = _canvas.selection_path();
    if (path.isEmpty()) {
        _workspace.status(QStringLiteral("Select the shape on the active layer before saving"));
        return;
    }
    const QSize canvas(project.scene().width, project.scene().height);
    // Limited to the canvas, then widened to whole pixels so that no soft edge is lost. On a 100 x
    // 80 canvas, a path spanning x -4.5 to 25.5 and y 10.2 to 30.2 gives position (0, 10) and size
    // 26 x 21.
    const QRect bounds = path.boundingRect().intersected(QRectF(QPointF(0, 0), QSizeF(canvas))).toAlignedRect();
    if (bounds.isEmpty())
        return;
    const QImage shape = cut_out(image, path, bounds);
    // The cut-out's alpha is reduced to a one-bit mask and that to a region. An empty region means
    // the selection lies over blank parts of the layer, so no invisible item is stored.
    if (QRegion(QBitmap::fromImage(shape.createAlphaMask())).boundingRect().isEmpty()) {
        _workspace.status(QStringLiteral("The selected area has no visible shape"));
        return;
    }
    const QString layer_name = layer.name;
    // The layer's name is the suggestion, or "Saved Shape" when it has none. Asking comes after
    // the checks above, so nobody names a shape that is then refused.
    const QString title = item_name(name, layer_name.isEmpty() ? QStringLiteral("Saved Shape") : layer_name);
    if (title.isEmpty())
        return;
    // Records in canvas pixels where the shape was cut from. The example above stores source size
    // 100 x 80, position 0 and 10, and saved size 26 x 21.
    Json metadata = Json::object();
    metadata["sourceWidth"] = canvas.width();
    metadata["sourceHeight"] = canvas.height();
    metadata["sourceX"] = bounds.x();
    metadata["sourceY"] = bounds.y();
    metadata["savedWidth"] = bounds.width();
    metadata["savedHeight"] = bounds.height();
    metadata["sourceLayer"] = to_std(layer_name);
    try {
        _panel->store->save_shape(title, shape, metadata);
    } catch (const std::exception& error) {
        _show_notices();
        prompts.warning(&_workspace.window, QStringLiteral("Save Shape"),
                        QStringLiteral("The shape could not be saved.\n\n") + error_text(error));
        return;
    }
    _show_notices();
    _panel->refresh();
    _workspace.status(QStringLiteral("Saved reusable shape: ") + title);
}

void LibraryCommands::apply_pose(const Json& item)
{
    if (!item.is_object())
        return;
    RasterProject& project = _project();
    // An item without a target is applied to the active layer, the same default that save_pose
    // uses.
    const QString target = item.contains("target") ? json_text(item.at("target")) : QStringLiteral("layer");
    const Json& given = json_member(item, "values");
    // Missing or malformed values become an empty object, so from_json is given an object in each
    // case.
    const Json values = given.is_object() ? given : Json::object();
    const int frame = project.scene().current_frame();
    // The target is settled before the transaction starts, so a refused group pose leaves no
    // history entry. For the camera the id stays empty and unused.
    QString id;
    if (target == QLatin1String("group")) {
        id = _pose_group();
        if (id.isEmpty()) {
            _workspace.status(QStringLiteral("Select a group before applying a group pose"));
            return;
        }
    } else if (target != QLatin1String("camera")) {
        id = project.scene().active_layer_id();
    }
    // The key is set at the current frame, whatever frame the pose was saved from, and the whole
    // step is undone as one.
    _history.transaction(QStringLiteral("apply pose library item"), [&] {
        if (target == QLatin1String("camera"))
            project.set_camera_key(frame, CameraState::from_json(values));
        else if (target == QLatin1String("group"))
            project.set_group_transform_key(id, frame, LayerTransformState::from_json(values));
        else
            project.set_layer_transform_key(id, frame, LayerTransformState::from_json(values));
    });
    // The text editor and the transform panel show values the new key may have changed, so both
    // are brought up to date after it is set.
    _canvas.sync_text_editor();
    _transform_keys.sync_panel();
    const QString shown = json_text(json_member(item, "name"));
    _workspace.status(QStringLiteral("Applied pose: ") + (shown.isEmpty() ? QStringLiteral("Pose") : shown));
}

void LibraryCommands::apply_shape(const Json& item)
{
    if (!item.is_object() || !_panel || !_panel->store)
        return;
    RasterProject& project = _project();
    const bool symbol = is_symbol_item(item);
    if (symbol) {
        // An open text edit is finished while its own layer is still the active one; the new layer
        // takes that place next.
        _canvas.finish_text_edit();
        if (!project.add_layer(QStringLiteral("raster"), std::nullopt, QString()))
            return;
        // With the group selection gone the new layer is the one picked out, and _pose_group falls
        // back to the scene's active group.
        _layers.selected_group_id.clear();
        const QString given = json_text(json_member(item, "name")).trimmed();
        const QString layer_name =
            cut_to(given.isEmpty() ? QStringLiteral("Comic Symbol") : given, SYMBOL_LAYER_NAME_LENGTH);
        project.edit_layer(project.scene().active_layer_id(), [&layer_name](Layer& layer) { layer.name = layer_name; });
    } else {
        // A saved shape is painted into the existing layer, so that layer must hold pixels and be
        // unlocked. The check uses the effective lock, not just the layer's own flag.
        const Layer& active = project.scene().active_layer();
        if (!active.is_raster()) {
            _workspace.status(QStringLiteral("Select a raster layer before applying a saved shape"));
            return;
        }
        if (project.scene().effective_layer_locked(active)) {
            _workspace.status(QStringLiteral("Active layer is locked"));
            return;
        }
    }
    const QImage image = _panel->store->shape_image(item);
    if (image.isNull()) {
        _workspace.status(QStringLiteral("The saved shape asset is unavailable"));
        return;
    }
    const QSize canvas(project.scene().width, project.scene().height);
    // Position and size on the canvas. The rectangle may reach past the canvas; the intersection
    // below takes care of that.
    const QRect placed = place_library_shape(item, image.size(), canvas);
    const Layer& layer = project.scene().active_layer();
    // Copied now because the edit and the history push come before their last use.
    const QString layer_id = layer.id;
    const QString layer_name = layer.name;
    const bool alpha_locked = layer.alpha_locked;
    const int frame = project.scene().current_frame();

    PixelEdit edit;
    try {
        edit = project.begin_edit(layer_id, frame, EditOptions{.duplicate_held = true, .live = false,
                                                               .editor = new_editor_id()});
    } catch (const MorvaneError&) {
        return; // a text layer or a lock: the checks above already spoke
    }
    // Remembered while the edit is open; the undo command needs to know whether a key was made
    // along with the pixels.
    const bool created = edit.marks().created;
    // With an image of 100 x 80 and a shape placed at (90, 70) in size 30 x 30, the part to paint
    // is (90, 70) in size 10 x 10.
    const QRect dirty = placed.intersected(edit.image().rect());
    // A shape placed wholly outside has no pixel to change, so the edit is dropped and no history
    // entry is made.
    if (dirty.isEmpty()) {
        edit.discard();
        return;
    }
    TileUndo undo(canvas, frame, layer_id, edit.image());
    // Must come before painting: these are the old pixels that undo brings back.
    undo.capture(dirty);
    {
        // Drawn at the logical size straight into the clip: no scaled copy of the image is made.
        QPainter painter(&edit.image());
        // Painting is confined to the captured area; a pixel changed outside it could not be
        // restored by undo.
        painter.setClipRect(dirty);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // With locked alpha, SourceAtop recolours existing pixels and leaves their opacity as it
        // was, so empty areas stay empty.
        painter.setCompositionMode(alpha_locked ? QPainter::CompositionMode_SourceAtop
                                                : QPainter::CompositionMode_SourceOver);
        // The target is the full placed rectangle, not `dirty`, so a shape cut off by the canvas
        // edge keeps its scale.
        painter.drawImage(QRectF(placed), image);
    }
    // Called after the painter's block has closed, so the drawing is complete when the tiles are
    // finished.
    if (std::optional<RasterUndoCommand> tiles = undo.finish()) {
        tiles->created_key = created;
        tiles->duplicate_held = created;
        edit.add_dirty(dirty);
        // The edit is closed before the push, so the command enters the history once the pixels
        // are final.
        edit.close();
        _history.push(LibraryShapeUndoCommand{std::move(*tiles)});
    } else {
        // Nothing changed: a key made for it goes again.
        edit.discard();
    }
    // A symbol's new layer is in the list, active, at once.
    _layers._sync_layers();
    _workspace.status((symbol ? QStringLiteral("Inserted comic symbol layer: ")
                              : QStringLiteral("Applied shape to selected layer: "))
                      + layer_name);
}

void LibraryCommands::import_images()
{
    if (!_panel || !_panel->store)
        return;
    const QStringList files =
        prompts.open_files(&_workspace.window, QStringLiteral("Import PNG and JPG Shapes"), PICTURE_FILTER);
    if (files.isEmpty())
        return;
    int imported = 0;
    QStringList failures;
    for (const QString& file : files) {
        // Each file has its own try, so one unreadable picture does not stop the rest of the
        // selection.
        try {
            _panel->store->import_shape_file(file);
            ++imported;
        } catch (const std::exception& error) {
            failures << QFileInfo(file).fileName() + QStringLiteral(": ") + error_text(error);
        }
    }
    _show_notices();
    if (imported > 0) {
        // The panel switches to shapes before it refreshes, so the new pictures are listed. With
        // no successful import the view stays as it was.
        _panel->kind->setCurrentIndex(_panel->kind->findData(QStringLiteral("shapes")));
        _panel->refresh(true);
        _workspace.status(QStringLiteral("Imported %1 custom shape image(s)").arg(imported));
    }
    if (!failures.isEmpty()) {
        QStringList lines = failures.mid(0, SHOWN_FAILURES);
        // With 10 failures, eight are named and the last line reads "And 2 more file(s)".
        if (failures.size() > SHOWN_FAILURES)
            lines << QStringLiteral("And %1 more file(s)").arg(failures.size() - SHOWN_FAILURES);
        prompts.warning(&_workspace.window, QStringLiteral("Import Shape Images"),
                        QStringLiteral("Some images could not be imported safely.\n\n") + lines.join(QLatin1Char('\n')));
    }
}

void LibraryCommands::import_bundle()
{
    if (!_panel || !_panel->store)
        return;
    const QString path =
        prompts.open_file(&_workspace.window, QStringLiteral("Import Pose & Shape Library"), BUNDLE_OPEN_FILTER);
    if (path.isEmpty())
        return;
    // Declared outside the try because the status text after it needs the counts.
    LibraryCounts counts;
    try {
        counts = _panel->store->import_bundle(path);
    } catch (const std::exception& error) {
        _show_notices();
        prompts.warning(&_workspace.window, QStringLiteral("Import Library"),
                        QStringLiteral("The library could not be imported safely.\n\n") + error_text(error));
        return;
    }
    _show_notices();
    _panel->refresh();
    _workspace.status(QStringLiteral("Imported %1 pose(s) and %2 shape(s)").arg(counts.poses).arg(counts.shapes));
}

void LibraryCommands::export_bundle()
{
    if (!_panel || !_panel->store)
        return;
    // A full path in the home folder, so the dialog starts there with a name already filled in.
    const QString suggested = QDir(user_home_text()).filePath(QStringLiteral("Morvane_Pose_Shape_Library.mvlib"));
    const QString chosen = prompts.save_file(&_workspace.window, QStringLiteral("Export Pose & Shape Library"),
                                             BUNDLE_SAVE_FILTER, suggested);
    if (chosen.isEmpty())
        return;
    LibraryCounts counts;
    try {
        // The name is adjusted here because the dialog may return it without an extension or with
        // a different one.
        counts = _panel->store->export_bundle(library_bundle_path(chosen));
    } catch (const std::exception& error) {
        prompts.warning(&_workspace.window, QStringLiteral("Export Library"),
                        QStringLiteral("The library could not be exported.\n\n") + error_text(error));
        return;
    }
    _workspace.status(QStringLiteral("Exported %1 pose(s) and %2 shape(s)").arg(counts.poses).arg(counts.shapes));
}

} // namespace morvane
