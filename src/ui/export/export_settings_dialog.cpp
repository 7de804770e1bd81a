/*
 * Builds the MP4 settings form and reads it back as an Mp4ExportSettings. The encoder list is
 * EXPORT_CODECS filtered by the available set, with hardware entries ahead of software ones. Each
 * entry carries the encoder name as item data, so values() does not depend on the label shown. The
 * widgets belong to the dialog, so values() has to be called before it is destroyed.
 */
#include "ui/export/export_settings_dialog.h"

#include <algorithm>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>

#include "core/common/constants.h"
#include "core/media/media_capabilities.h"

namespace morvane {

namespace {

// The hardware group: the H.264 hardware encoders and the HEVC ones but libx265.
bool in_hardware_group(const QString& encoder) { return takes_nv12(encoder); }

} // namespace

ExportSettingsDialog::ExportSettingsDialog(const std::set<QString>& available, bool gpu, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("MP4 Export Settings"));
    auto* form = new QFormLayout(this);

    codec_combo = new QComboBox(this);
    if (gpu)
        codec_combo->addItem(QStringLiteral("Automatic GPU / CPU fallback"), QString::fromLatin1(AUTO_CODEC));
    // Pairs are label first, so the sort below orders by label and falls back to the encoder name
    // for equal labels.
    std::vector<std::pair<QString, QString>> hardware, software;
    for (const ExportCodec& codec : EXPORT_CODECS) {
        const QString encoder = QString::fromLatin1(codec.encoder);
        if (!available.count(encoder))
            continue;
        (in_hardware_group(encoder) ? hardware : software).emplace_back(QString::fromUtf8(codec.label), encoder);
    }
    // Each group is sorted on its own and appended in turn, so a hardware label stays ahead of a
    // software one whatever their alphabetical order.
    for (auto* group : {&hardware, &software}) {
        std::sort(group->begin(), group->end());
        for (const auto& [label, encoder] : *group)
            codec_combo->addItem(label, encoder);
    }
    // Empty only when gpu is false and no encoder of the table is available. The entry is added
    // without consulting the available set, so the list has at least one item and index 0 below is
    // valid.
    if (codec_combo->count() == 0)
        codec_combo->addItem(QStringLiteral("MPEG-4 Compatible CPU"), QStringLiteral("mpeg4"));
    const int x264 = codec_combo->findData(QStringLiteral("libx264"));
    // findData gives -1 when libx264 is not listed. The first entry is then chosen: the automatic
    // one when gpu is set, otherwise the first label of the first group that has any.
    codec_combo->setCurrentIndex(x264 >= 0 ? x264 : 0);

    quality_combo = new QComboBox(this);
    quality_combo->addItems({QStringLiteral("Draft"), QStringLiteral("Standard"), QStringLiteral("High"),
                             QStringLiteral("Archive")});
    // The text has to match an entry added above, since a combo box that is not editable ignores
    // unknown text and would stay on its first item.
    quality_combo->setCurrentText(QStringLiteral("Archive"));

    bitrate_spin = new QSpinBox(this);
    bitrate_spin->setRange(0, 200);
    bitrate_spin->setValue(0);
    bitrate_spin->setSuffix(QStringLiteral(" Mbps (0 = quality mode)"));

    audio_bitrate_combo = new QComboBox(this);
    audio_bitrate_combo->addItems({QStringLiteral("128k"), QStringLiteral("192k"), QStringLiteral("256k"),
                                   QStringLiteral("320k")});
    audio_bitrate_combo->setCurrentText(QStringLiteral("192k"));

    fallback_check = new QCheckBox(QStringLiteral("Fall back to CPU encoder if GPU encoding fails"), this);
    fallback_check->setChecked(true);

    form->addRow(QStringLiteral("Codec"), codec_combo);
    form->addRow(QStringLiteral("Quality"), quality_combo);
    form->addRow(QStringLiteral("Video bitrate"), bitrate_spin);
    form->addRow(QStringLiteral("Audio bitrate"), audio_bitrate_combo);
    form->addRow(fallback_check);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

Mp4ExportSettings ExportSettingsDialog::values() const
{
    Mp4ExportSettings settings;
    const QString data = codec_combo->currentData().toString();
    // Covers a selection without data, for which toString() gives an empty text.
    settings.codec = data.isEmpty() ? QStringLiteral("libx264") : data;
    // The visible text is itself the stored setting, here and for the audio bitrate, so rewording
    // an entry changes what the export receives.
    settings.quality = quality_combo->currentText();
    settings.bitrate = bitrate_spin->value();
    settings.audio_bitrate = audio_bitrate_combo->currentText();
    settings.fallback = fallback_check->isChecked();
    return settings;
}

} // namespace morvane
