/*
 * Brings outside pictures into the project in two ways. A single picture is decoded here, fitted
 * to the canvas and painted into one drawing through a pixel edit, with the tile undo producing
 * its record. Image sequences and movies go to the frame importers, which run inside one history
 * transaction with a progress dialog. Each import checks the active layer before asking for files,
 * and a cancelled file dialog leaves before the project is touched.
 */
#include "ui/controllers/import_commands.h"

#include <QFileDialog>
#include <QImageReader>
#include <QMainWindow>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QProgressDialog>

#include "canvas/performance_governor.h"
#include "core/brush/tile_undo.h"
#include "core/common/constants.h"
#include "core/health/data_folder.h"
#include "core/import/frame_import.h"
#include "core/media/media_capabilities.h"
#include "core/project/raster_project.h"
#include "core/timeline/playback_controller.h"
#include "ui/commands/command_registry.h"
#include "ui/controllers/history_controller.h"
#include "ui/export/export_controller.h"
#include "ui/history/raster_record.h"
#include "ui/lifecycle/project_session.h"

namespace morvane {

namespace {

const QString IMAGE_FILTER = QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp *.tif *.tiff *.webp)");
const QString SEQUENCE_FILTER = QStringLiteral("Image Sequence (*.png *.jpg *.jpeg *.bmp *.tif *.tiff *.webp)");
const QString MOVIE_FILTER = QStringLiteral("Movies (*.mp4 *.mov *.avi *.mkv *.webm *.wmv *.m4v *.mpeg *.mpg)");
const QString LOCKED = QStringLiteral("Active layer is locked");

// Progress of one import at a time. The pointers are guarded because event passes may run code
// that destroys the window or the dialog; after close() the last answer about cancelling stays in
// _cancelled.
class DialogFeedback final : public ImportFeedback {
public:
    explicit DialogFeedback(QWidget* parent) : _parent(parent) { }
    ~DialogFeedback() override { close(); }

    void open(const QString& label, int maximum) override
    {
        close();
        _dialog = new QProgressDialog(label, QStringLiteral("Cancel"), 0, maximum, _parent);
        _dialog->setWindowTitle(QString::fromUtf8(APP_NAME));
        _dialog->setWindowModality(Qt::WindowModal);
        _dialog->setMinimumDuration(0);
        // Left on, these two would reset and hide the dialog as soon as the value reached the
        // maximum, even with the import still at work.
        _dialog->setAutoClose(false);
        _dialog->setAutoReset(false);
        _dialog->setValue(0);
        _dialog->show();
        _cancelled = false;
    }
    void close() override
    {
        if (_dialog) {
            // Read before close(), because closing a QProgressDialog counts as a cancel. The
            // delete empties the guarded pointer, so a second close() does nothing.
            _cancelled = _dialog->wasCanceled();
            _dialog->close();
            delete _dialog.data();
        }
    }
    void set_value(int value) override
    {
        if (_dialog)
            _dialog->setValue(value);
    }
    void set_label(const QString& label) override
    {
        if (_dialog)
            _dialog->setLabelText(label);
    }
    bool cancelled() override { return _dialog ? _dialog->wasCanceled() : _cancelled; }
    void event_pass() override { process_ui_events(); }

private:
    QPointer<QWidget> _parent;
    QPointer<QProgressDialog> _dialog;
    bool _cancelled = false;
};

} // namespace

ImportPrompts default_import_prompts()
{
    ImportPrompts prompts;
    prompts.open_files = [](QWidget* parent, const QString& title, const QString& filter) {
        return QFileDialog::getOpenFileNames(parent, title, QString(), filter);
    };
    prompts.open_file = [](QWidget* parent, const QString& title, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, title, QString(), filter);
    };
    prompts.warning = [](QWidget* parent, const QString& text) {
        QMessageBox box(QMessageBox::Warning, QString::fromUtf8(APP_NAME), text, QMessageBox::Ok, parent);
        // Without this Qt guesses the format, and a decoder message with angle brackets could be
        // shown as markup.
        box.setTextFormat(Qt::PlainText);
        box.exec();
    };
    prompts.progress = [](QWidget* parent) -> std::unique_ptr<ImportFeedback> {
        return std::make_unique<DialogFeedback>(parent);
    };
    return prompts;
}

ImportCommands::ImportCommands(Workspace workspace, ProjectSession& session, HistoryController& history,
                               ExportController& exporter, PlaybackController& playback)
    : CommandFamily(workspace.window),
      _workspace(std::move(workspace)),
      _session(session),
      _history(history),
      _exporter(exporter),
      _playback(playback)
{
    raise_image_allocation_limit();
    _workspace.commands.add(QStringLiteral("import_image"), [this] { import_image(); });
    _workspace.commands.add(QStringLiteral("import_image_sequence"), [this] { import_image_sequence(); });
    _workspace.commands.add(QStringLiteral("import_movie"), [this] { import_movie(); });
}

RasterProject& ImportCommands::_project() const { return _session.project(); }

QString ImportCommands::_frame_import_refusal() const
{
    // The layer kind is tested before the lock, so a locked layer that is not raster gets the
    // raster message.
    const Layer& active = _project().scene().active_layer();
    if (!active.is_raster())
        return QStringLiteral("Select a raster layer before importing frame media");
    if (_project().scene().effective_layer_locked(active))
        return LOCKED;
    return {};
}

void ImportCommands::import_image()
{
    RasterProject& project = _project();
    const Layer& active = project.scene().active_layer();
    if (!active.is_raster()) {
        _workspace.status(QStringLiteral("Rasterize the text layer or select a raster layer before importing an image"));
        return;
    }
    if (project.scene().effective_layer_locked(active)) {
        _workspace.status(LOCKED);
        return;
    }
    const QString path = prompts.open_file(&_workspace.window, QStringLiteral("Import Image"), IMAGE_FILTER);
    if (path.isEmpty())
        return;
    QImageReader reader(path);
    // Applies the orientation stored in the file; without it a photo taken sideways would be
    // painted sideways.
    reader.setAutoTransform(true);
    const QImage picture = reader.read();
    if (picture.isNull()) {
        const QString reason = reader.errorString().trimmed();
        prompts.warning(&_workspace.window,
                        reason.isEmpty() ? QStringLiteral("The selected image could not be decoded.") : reason);
        return;
    }

    const QString layer = project.scene().active_layer_id();
    const int frame = project.scene().current_frame();
    const QSize canvas(project.scene().width, project.scene().height);
    // The size is worked out first with the aspect ratio kept, then applied exactly. Small
    // pictures are enlarged too: 100 x 50 on a 1920 x 1080 canvas becomes 1920 x 960.
    // Premultiplied pixels keep smooth scaling from mixing in the colour of transparent ones.
    const QImage scaled = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                              .scaled(picture.size().scaled(canvas, Qt::KeepAspectRatio), Qt::IgnoreAspectRatio,
                                      Qt::SmoothTransformation);
    // Centres the picture: the 1920 x 960 result starts at x 0, y 60.
    const QRect area((canvas.width() - scaled.width()) / 2, (canvas.height() - scaled.height()) / 2, scaled.width(),
                     scaled.height());

    // A frame that only holds an earlier drawing gets a key of its own, empty: the picture is all
    // it shows.
    PixelEdit edit = project.begin_edit(layer, frame, EditOptions{.duplicate_held = false, .live = false,
                                                                  .editor = new_editor_id()});
    TileUndo undo(canvas, frame, layer, edit.image());
    // The capture comes before any painting, as undo needs the pixels that the picture is about to
    // cover.
    undo.capture(area);
    {
        // The block ends the painter before undo.finish() and the edit use the image again.
        QPainter painter(&edit.image());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(area.topLeft(), scaled);
    }
    std::optional<RasterUndoCommand> record = undo.finish();
    if (!record) {
        // Nothing changed: a key made for it goes again.
        edit.discard();
        // Leaving without a push also keeps the redo stack, which push() would empty. A fully
        // transparent picture ends here.
        return;
    }
    // The tile undo was given only size, frame, layer and pixels, so how the key came about is
    // added by hand.
    record->created_key = edit.marks().created;
    record->duplicate_held = false;
    edit.add_dirty(area);
    edit.close();
    // Pushed after the close, because push() emits pushed and its listeners should find the edit
    // finished.
    _history.push(std::move(*record));
}

void ImportCommands::import_image_sequence()
{
    if (const QString refusal = _frame_import_refusal(); !refusal.isEmpty()) {
        _workspace.status(refusal);
        return;
    }
    const QStringList files =
        prompts.open_files(&_workspace.window, QStringLiteral("Import Image Sequence"), SEQUENCE_FILTER);
    if (files.isEmpty())
        return;
    RasterProject& project = _project();
    FrameImportSettings settings;
    settings.ffmpeg = _exporter._ffmpeg(false);
    // One frame's bytes at four a pixel, 8,294,400 for 1920 x 1080. Widening the first factor
    // makes the whole product 64-bit; 30000 x 20000 x 4 would overflow a 32-bit int.
    settings.workers = _exporter._worker_count(std::int64_t{project.scene().width} * project.scene().height * 4);
    const std::unique_ptr<ImportFeedback> feedback = prompts.progress(&_workspace.window);
    // The importer's timeline changes become one record, so a single undo takes back the whole
    // sequence.
    const FrameImportResult result = _history.transaction(QStringLiteral("Import Image Sequence"), [&] {
        return import_image_files(project, files, settings, *feedback);
    });
    if (result.count > 0)
        _workspace.status(QStringLiteral("Imported %1 image-sequence frames").arg(result.count));
}

void ImportCommands::import_movie()
{
    if (const QString refusal = _frame_import_refusal(); !refusal.isEmpty()) {
        _workspace.status(refusal);
        return;
    }
    // Asked before the file dialog, so nobody picks a movie only to learn that FFmpeg is absent.
    const QString ffmpeg = _exporter._ffmpeg(true);
    if (ffmpeg.isEmpty()) {
        _exporter.prompts.information(&_workspace.window, QStringLiteral("Movie import requires FFmpeg."));
        return;
    }
    const QString movie = prompts.open_file(&_workspace.window, QStringLiteral("Import Movie"), MOVIE_FILTER);
    if (movie.isEmpty())
        return;
    RasterProject& project = _project();
    FrameImportSettings settings;
    settings.ffmpeg = ffmpeg;
    settings.workers = _exporter._worker_count(std::int64_t{project.scene().width} * project.scene().height * 4);
    // The probe runs only with acceleration switched on, and it tries this very movie with a
    // filter graph for the project's rate and size.
    settings.gpu_decode =
        _exporter.gpu_media_acceleration
        && gpu_decode_works(ffmpeg, movie,
                            movie_filter_graph(project.scene().fps(), project.scene().width, project.scene().height));
    if (const std::optional<std::filesystem::path> data = user_data_folder())
        settings.sound_folder = QString::fromStdString((*data / "imported_sound").string());
    const std::unique_ptr<ImportFeedback> feedback = prompts.progress(&_workspace.window);
    const FrameImportResult result = _history.transaction(QStringLiteral("Import Movie"), [&] {
        return import_movie_file(project, movie, settings, *feedback);
    });
    // No frames and no failure text means leaving quietly, with the playback's sound untouched.
    if (result.count == 0) {
        if (!result.failure.isEmpty())
            _exporter.prompts.critical(&_workspace.window, QStringLiteral("Movie import failed.\n\n") + result.failure);
        return;
    }
    if (result.sound.isEmpty())
        _playback.prepare_audio(true);
    else
        _playback.link_audio(result.sound);
    _workspace.status(QStringLiteral("Imported %1 movie frames").arg(result.count));
    // A failure after some frames still keeps them: 120 frames and then an error give the status
    // for 120 and this box as well. Filling both places in one arg() call keeps a percent sign in
    // the failure text literal.
    if (!result.failure.isEmpty())
        _exporter.prompts.critical(&_workspace.window, QStringLiteral("Movie import stopped after %1 frames: %2")
                                                           .arg(QString::number(result.count), result.failure));
}

} // namespace morvane
