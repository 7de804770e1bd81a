/*
 * Builds the argument lists for ffmpeg runs that read raw RGBA frames from standard input and
 * write an MP4 or a GIF; nothing is run here. Order matters in them: options before an "-i"
 * describe that input, and options after the last input describe the output. For an MP4, the
 * encoder and the quality name together choose the rate options and the pixel format, through two
 * helpers that both read an empty quality as "High".
 */
#include "core/media/movie_commands.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include "core/media/media_capabilities.h"

namespace morvane {

namespace {

QString number(int value) { return QString::number(value); }

bool is_x26x(const QString& encoder)
{
    return encoder == QLatin1String("libx264") || encoder == QLatin1String("libx265");
}

} // namespace

QString ffmpeg_file_url(const QString& path)
{
    const QFileInfo info(path);
    QString absolute = info.canonicalFilePath();
    // canonicalFilePath() is empty for a file that does not exist yet, as with a new output. Then
    // the folder is resolved and the name appended, so links in the folder part are still
    // followed. If the folder is missing as well, the plain absolute path has to do.
    if (absolute.isEmpty()) {
        const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
        absolute = folder.isEmpty() ? info.absoluteFilePath() : QDir(folder).filePath(info.fileName());
    }
    return QStringLiteral("file:") + QDir::toNativeSeparators(absolute);
}

QStringList ffmpeg_input(const QString& path)
{
    return {QStringLiteral("-protocol_whitelist"), QStringLiteral("file,pipe"), QStringLiteral("-i"),
            ffmpeg_file_url(path)};
}

QStringList raw_frames_input(int width, int height, int fps)
{
    // Raw video has no header, so ffmpeg knows the frames only from these options, and they must
    // stand before the "-i" they describe. Each frame has to be exactly width * height * 4 bytes,
    // 8294400 for 1920 x 1080; any other size shifts all the pixels that follow.
    return {QStringLiteral("-protocol_whitelist"), QStringLiteral("file,pipe"), QStringLiteral("-f"),
            QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("rgba"),
            QStringLiteral("-video_size"), number(width) + QLatin1Char('x') + number(height),
            QStringLiteral("-framerate"), number(fps), QStringLiteral("-i"), QStringLiteral("pipe:0")};
}

QStringList mp4_quality_args(const QString& encoder, const QString& quality_name, int bitrate_mbps)
{
    // A bitrate overrides the quality name for every encoder. 20 gives "-b:v 20M -maxrate 20M
    // -bufsize 40M", a buffer of two seconds at the full rate.
    if (bitrate_mbps > 0) {
        const QString rate = number(bitrate_mbps) + QLatin1Char('M');
        return {QStringLiteral("-b:v"), rate, QStringLiteral("-maxrate"), rate, QStringLiteral("-bufsize"),
                number(2 * bitrate_mbps) + QLatin1Char('M')};
    }
    static const QStringList names{QStringLiteral("Draft"), QStringLiteral("Standard"), QStringLiteral("High"),
                                   QStringLiteral("Archive")};
    const QString quality = quality_name.isEmpty() ? QStringLiteral("High") : quality_name;
    const bool known = names.contains(quality);
    // An unknown name takes the numbers of "High" but keeps the "medium" preset. The level indexes
    // the tables below, so each of them needs four entries in the order of `names`.
    const int level = known ? int(names.indexOf(quality)) : 2;
    static const char* const crf[] = {"24", "18", "12", "8"};
    const QString preset = level >= 2 && known ? QStringLiteral("slow") : QStringLiteral("medium");

    if (encoder == QLatin1String("libx264"))
        return {QStringLiteral("-preset"), preset, QStringLiteral("-crf"), QString::fromLatin1(crf[level]),
                QStringLiteral("-tune"), QStringLiteral("animation")};
    if (encoder == QLatin1String("libx265"))
        return {QStringLiteral("-preset"), preset, QStringLiteral("-crf"), QString::fromLatin1(crf[level])};
    if (encoder == QLatin1String("libopenh264")) {
        static const char* const rates[] = {"8M", "14M", "24M", "40M"};
        return {QStringLiteral("-b:v"), QString::fromLatin1(rates[level])};
    }
    if (encoder == QLatin1String("mpeg4")) {
        // The quantizer scale goes no lower than 1, so "High" and "Archive" come out alike here.
        static const char* const q[] = {"4", "2", "1", "1"};
        return {QStringLiteral("-q:v"), QString::fromLatin1(q[level])};
    }
    // A bitrate of 0 lifts the encoder's own default target, leaving "-cq" to govern the quality.
    if (encoder == QLatin1String("h264_nvenc") || encoder == QLatin1String("hevc_nvenc"))
        return {QStringLiteral("-rc"), QStringLiteral("vbr"), QStringLiteral("-cq"), QString::fromLatin1(crf[level]),
                QStringLiteral("-b:v"), QStringLiteral("0")};
    if (encoder == QLatin1String("h264_qsv") || encoder == QLatin1String("hevc_qsv"))
        return {QStringLiteral("-global_quality"), QString::fromLatin1(crf[level])};
    if (encoder == QLatin1String("h264_amf") || encoder == QLatin1String("hevc_amf"))
        return {QStringLiteral("-quality"), level == 0 ? QStringLiteral("balanced") : QStringLiteral("quality")};
    // Encoders without a case above, such as "h264_mf", run with their own defaults in quality
    // mode.
    return {};
}

QString mp4_video_filter(const QString& encoder, const QString& quality_name)
{
    const QString quality = quality_name.isEmpty() ? QStringLiteral("High") : quality_name;
    QString format = QStringLiteral("yuv420p");
    // The nv12 test comes first because those encoders take that format at every quality. Full
    // colour resolution (yuv444p) is kept for libx264 and libx265 at the two upper qualities.
    if (takes_nv12(encoder))
        format = QStringLiteral("nv12");
    else if (is_x26x(encoder) && (quality == QLatin1String("High") || quality == QLatin1String("Archive")))
        format = QStringLiteral("yuv444p");
    // Formats with halved colour planes need even sides, so an odd side grows by one black row or
    // column at the bottom or right: 101 becomes 102, and 100 stays. The padding comes before the
    // format conversion for that reason.
    return QStringLiteral("pad=ceil(iw/2)*2:ceil(ih/2)*2:color=black,setsar=1,format=") + format;
}

QString movie_duration_text(int frame_count, int fps)
{
    // 100 frames at 24 fps give "4.166667"; a rate of 0 or less counts as 1, which avoids a
    // division by zero.
    return QString::number(double(frame_count) / double(std::max(fps, 1)), 'f', 6);
}

QStringList mp4_command(const QString& ffmpeg, const QString& encoder, const Mp4ExportSettings& settings,
                        const MovieShape& shape, const QString& output, const QString& audio_path)
{
    const bool with_audio = !audio_path.isEmpty();
    QStringList command{ffmpeg, QStringLiteral("-y"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                        QStringLiteral("error")};
    command << raw_frames_input(shape.width, shape.height, shape.fps);
    if (with_audio)
        command << ffmpeg_input(audio_path);
    // Input 0 is the frames and input 1 the sound, so these maps depend on the order in which the
    // inputs were added above.
    command << QStringLiteral("-map") << QStringLiteral("0:v:0");
    if (with_audio)
        command << QStringLiteral("-map") << QStringLiteral("1:a:0") << QStringLiteral("-c:a") << QStringLiteral("aac")
                << QStringLiteral("-b:a") << settings.audio_bitrate << QStringLiteral("-ar") << QStringLiteral("48000")
                << QStringLiteral("-ac") << QStringLiteral("2") << QStringLiteral("-af")
                << QStringLiteral("aresample=async=1:first_pts=0");
    command << QStringLiteral("-vf") << mp4_video_filter(encoder, settings.quality) << QStringLiteral("-c:v") << encoder;
    command << mp4_quality_args(encoder, settings.quality, settings.bitrate);
    if (is_software_encoder(encoder))
        command << QStringLiteral("-threads") << QStringLiteral("0");
    // "-frames:v" limits only the picture; "-t" also cuts sound that runs on after the last frame.
    // 48 frames at 24 fps give "2.000000". The lower bound of 1 keeps an empty shape from asking
    // for a movie of no length.
    const int frames = std::max(1, shape.frame_count);
    command << QStringLiteral("-r") << number(shape.fps) << QStringLiteral("-frames:v") << number(frames)
            << QStringLiteral("-t") << movie_duration_text(frames, shape.fps) << QStringLiteral("-max_muxing_queue_size")
            << QStringLiteral("4096") << QStringLiteral("-movflags") << QStringLiteral("+faststart")
            << ffmpeg_file_url(output);
    return command;
}

QStringList gif_command(const QString& ffmpeg, const MovieShape& shape, const QString& output)
{
    QStringList command{ffmpeg, QStringLiteral("-y"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                        QStringLiteral("error")};
    command << raw_frames_input(shape.width, shape.height, shape.fps);
    QString graph = QStringLiteral("[0:v]");
    // The resampling stands before the split, so the palette is made from the same frames that are
    // drawn with it. At 60 fps the graph starts with "[0:v]fps=50,split".
    if (shape.fps > GIF_MAX_FPS)
        graph += QStringLiteral("fps=%1,").arg(GIF_MAX_FPS);
    // palettegen gives its palette only after the last frame, so ffmpeg holds the frames of the
    // other branch in memory until then, and the need grows with length and size.
    graph += QStringLiteral("split[a][b];[a]palettegen=stats_mode=diff[p];[b][p]paletteuse=dither=sierra2_4a");
    command << QStringLiteral("-filter_complex") << graph << QStringLiteral("-loop") << QStringLiteral("0")
            << ffmpeg_file_url(output);
    return command;
}

QString partial_output_path(const QString& target)
{
    const QFileInfo info(target);
    // The extension stays last because ffmpeg picks the container from it. "film.v2.mp4" becomes
    // ".film.v2.morvane-<digits>.partial.mp4". Random digits keep two exports to the same target
    // apart.
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    const QString base = info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
    const QString digits = QUuid::createUuid().toString(QUuid::Id128);
    return QDir(info.absolutePath())
        .filePath(QLatin1Char('.') + base + QStringLiteral(".morvane-") + digits + QStringLiteral(".partial") + suffix);
}

} // namespace morvane
