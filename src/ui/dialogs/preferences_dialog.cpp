/*
 * Builds the preferences window in one constructor: three tabs whose controls start out from the
 * passed values, then the OK and Cancel buttons, then the wiring of Browse. Edits live in the
 * widgets alone; the code here stores no setting, so accepting or rejecting only closes the dialog
 * with that result. A click on Browse runs from the button through _browse() to choose_file, which
 * opens a file dialog at the folder worked out by ffmpeg_browse_start(), and a chosen path goes
 * back into the text field.
 */
#include "ui/dialogs/preferences_dialog.h"

#include <QCheckBox>
#include <QDir>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ui/dialogs/dialog_support.h"
#include "ui/startup/failure_hooks.h"

namespace morvane {

namespace {

QLabel* wrapped_label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Tries three starting places in turn. The named file itself need not exist: for
// "/opt/tools/ffmpeg" it is "/opt/tools" that must be a folder. A bare "ffmpeg" is not absolute,
// so it falls through to the PATH search.
QString ffmpeg_browse_start(const QString& field)
{
    const QFileInfo named(field);
    if (!field.isEmpty() && named.isAbsolute() && QFileInfo(named.absolutePath()).isDir())
        return field;
    // findExecutable() gives an empty string when the PATH has no such program, which selects the
    // home folder below.
    const QString found = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    return found.isEmpty() ? QDir::homePath() : QFileInfo(found).absolutePath();
}

// The parameters are deliberately spelled unlike the members: with the declaration's names, an
// assignment such as low_memory = new QCheckBox(...) would hit the bool parameter and leave the
// member null.
PreferencesDialog::PreferencesDialog(bool low_memory_mode, bool strict_preview, const QString& ffmpeg,
                                     bool gpu_acceleration, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Morvane 2D Preferences"));
    setModal(true);
    setMinimumSize(610, 430);

    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("Preferences"), this);
    heading->setObjectName(QStringLiteral("PanelTitle"));
    layout->addWidget(heading);
    auto* subtitle = new QLabel(QStringLiteral("Production, playback, media and tablet behavior"), this);
    subtitle->setObjectName(QStringLiteral("MutedLabel"));
    layout->addWidget(subtitle);

    auto* tabs = new QTabWidget(this);
    layout->addWidget(tabs, 1);

    auto* performance = new QWidget(tabs);
    auto* performance_layout = new QVBoxLayout(performance);
    low_memory = new QCheckBox(QStringLiteral("Low-memory mode"), performance);
    low_memory->setToolTip(
        QStringLiteral("Uses smaller caches and a shorter undo history for constrained workstations"));
    low_memory->setChecked(low_memory_mode);
    performance_layout->addWidget(low_memory);
    frame_accurate = new QCheckBox(QStringLiteral("Strict frame-by-frame preview"), performance);
    frame_accurate->setToolTip(
        QStringLiteral("Prioritizes exact visual frames over playback smoothness in heavy scenes"));
    frame_accurate->setChecked(strict_preview);
    performance_layout->addWidget(frame_accurate);
    QLabel* note = wrapped_label(QStringLiteral("Realtime preview is recommended for animation work. Enable strict "
                                                "preview only when frame-accurate inspection is required."),
                                 performance);
    note->setObjectName(QStringLiteral("MutedLabel"));
    performance_layout->addWidget(note);
    performance_layout->addStretch(1);
    tabs->addTab(performance, QStringLiteral("Performance"));

    auto* media = new QWidget(tabs);
    auto* media_form = new QFormLayout(media);
    media_form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    gpu_media = new QCheckBox(QStringLiteral("Use supported GPU acceleration for media decode and export"), media);
    gpu_media->setChecked(gpu_acceleration);
    media_form->addRow(gpu_media);
    // The row layout starts without a parent; addRow() below hands it to the form, while the field
    // and button in it belong to the media page.
    auto* path_row = new QHBoxLayout();
    ffmpeg_path = new QLineEdit(ffmpeg, media);
    ffmpeg_path->setPlaceholderText(QStringLiteral("Automatic detection"));
    path_row->addWidget(ffmpeg_path, 1);
    browse = new QPushButton(QStringLiteral("Browse\u2026"), media);
    path_row->addWidget(browse);
    media_form->addRow(QStringLiteral("FFmpeg executable"), path_row);
    tabs->addTab(media, QStringLiteral("Media"));

    auto* tablet = new QWidget(tabs);
    auto* tablet_layout = new QVBoxLayout(tablet);
    tablet_layout->addWidget(wrapped_label(
        QStringLiteral("Pen pressure, tilt and high-frequency input use Qt 6 native tablet events. Windows Ink or "
                       "Wintab routing is controlled by the installed tablet driver and Qt platform backend."),
        tablet));
    tablet_layout->addStretch(1);
    // A tab title takes a single ampersand as the mark of a shortcut letter, so it is doubled to
    // show as one.
    tabs->addTab(tablet, QStringLiteral("Tablet && Input"));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect_guarded(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect_guarded(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // _browse() calls this member at each click, so a function assigned after construction
    // replaces the real dialog.
    choose_file = [](QWidget* owner, const QString& start) {
        QFileDialog dialog(owner, QStringLiteral("Locate FFmpeg"), ffmpeg_browse_start(start),
                           QStringLiteral("FFmpeg executable (ffmpeg.exe ffmpeg)"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        return run_file_dialog(dialog);
    };
    connect_guarded(browse, &QPushButton::clicked, this, &PreferencesDialog::_browse);
}

void PreferencesDialog::_browse()
{
    const QString chosen = choose_file(this, ffmpeg_path->text());
    // An empty answer means the choice was cancelled, and whatever was typed in the field stays.
    if (!chosen.isEmpty())
        ffmpeg_path->setText(chosen);
}

} // namespace morvane
