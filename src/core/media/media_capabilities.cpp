/*
 * Finds out what an ffmpeg program can do by running it with short commands and reading its text
 * or its exit code. Listings tell which decode methods and encoders the program names; since a
 * listed one can still fail on this machine, trial runs encode or decode a single frame into a
 * null output. The listings, the encoder trials and the decode trials each have a function-static
 * memo, so a question whose answer is still held starts no child. Failed answers are stored like
 * good ones.
 */
#include "core/media/media_capabilities.h"

#include <algorithm>

#include <QFileInfo>
#include <QHash>

#include "core/media/child_process.h"
#include "core/media/movie_commands.h"
#include "core/util/bounded_cache.h"

namespace morvane {

namespace {

struct QStringHash {
    std::size_t operator()(const QString& text) const { return qHash(text); }
};

template <typename Value>
using Memo = BoundedCache<QString, Value, QStringHash>;

bool is_file(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

template <std::size_t N>
bool in_table(const std::array<const char*, N>& table, const QString& name)
{
    return std::any_of(table.begin(), table.end(), [&](const char* entry) { return name == QLatin1String(entry); });
}

// The parts of a memo key; a path never holds a NUL.
QString memo_key(std::initializer_list<QString> parts)
{
    QString key;
    // The NUL after each part keeps the borders apart: "a", "bc" and "ab", "c" would otherwise
    // give the same key.
    for (const QString& part : parts)
        key += part + QChar(0);
    return key;
}

// The underscore counts as part of a word, so "h264" is not found inside "h264_qsv".
bool is_word_character(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

bool contains_word(const QString& text, const QString& word)
{
    // Goes on after a hit inside a longer word. For "mpeg4" in "libmpeg4 mpeg4", the hit at 3
    // follows a "b" and is passed over; the hit at 9 follows a space and ends the text, so the
    // answer is true.
    for (qsizetype at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + 1)) {
        const qsizetype end = at + word.size();
        if ((at == 0 || !is_word_character(text[at - 1])) && (end == text.size() || !is_word_character(text[end])))
            return true;
    }
    return false;
}

} // namespace

bool is_known_encoder(const QString& encoder) { return in_table(KNOWN_ENCODERS, encoder); }
bool is_hardware_encoder(const QString& encoder) { return in_table(HARDWARE_ENCODERS, encoder); }
bool is_software_encoder(const QString& encoder) { return in_table(SOFTWARE_ENCODERS, encoder); }

bool takes_nv12(const QString& encoder)
{
    // The prefix also covers an hevc_ name that the hardware table lacks. The answer sets the
    // pixel format of the trial encode.
    return is_hardware_encoder(encoder) || encoder.startsWith(QLatin1String("hevc_"));
}

bool MediaCapabilities::has_gpu_decode() const
{
    static const char* const gpu_methods[] = {"qsv", "cuda", "dxva2", "vaapi", "vulkan", "d3d11va", "videotoolbox"};
    // The names are compared in lower case, which parse_hwaccels provides. A listed method outside
    // this table, such as "opencl", does not count.
    return std::any_of(std::begin(gpu_methods), std::end(gpu_methods),
                       [this](const char* method) { return hwaccels.count(QString::fromLatin1(method)) != 0; });
}

std::set<QString> parse_hwaccels(const QString& output)
{
    std::set<QString> methods;
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        const QString method = line.trimmed().toLower();
        // The heading "Hardware acceleration methods:" goes because of its spaces, as does a
        // message of several words in the merged output. The single words catch a heading broken
        // over lines.
        if (method.isEmpty() || method.contains(QLatin1Char(' ')) || method == QLatin1String("methods:")
            || method == QLatin1String("hardware") || method == QLatin1String("acceleration"))
            continue;
        methods.insert(method);
    }
    return methods;
}

std::set<QString> parse_known_encoders(const QString& output)
{
    std::set<QString> found;
    // Searches the whole text and not its columns, so the layout of the listing does not matter,
    // and a name inside a description counts as well.
    for (const char* encoder : KNOWN_ENCODERS) {
        const QString name = QString::fromLatin1(encoder);
        if (contains_word(output, name))
            found.insert(name);
    }
    return found;
}

MediaCapabilities probe_media_capabilities(const QString& ffmpeg_path, const ProbeTimeouts& timeouts)
{
    // Keyed by the path alone: while an entry is held, neither other time-outs nor another program
    // put at the same path changes the answer.
    static Memo<MediaCapabilities> memo(8, SIZE_MAX);
    if (const MediaCapabilities* known = memo.get(ffmpeg_path))
        return *known;
    MediaCapabilities capabilities;
    // Without a file both sets stay empty, and that answer is stored too.
    if (is_file(ffmpeg_path)) {
        // A run that fails to start or times out leaves its set empty; exit codes do not count.
        const auto listing = [&](const char* option, int timeout_ms) {
            const ProcessResult result = run_process(
                {ffmpeg_path, {QStringLiteral("-hide_banner"), QString::fromLatin1(option)}, timeout_ms, ProcessOutput::Merged, {}});
            return result.exited() ? decode_process_text(result.output) : QString();
        };
        capabilities.hwaccels = parse_hwaccels(listing("-hwaccels", timeouts.hwaccels_ms));
        capabilities.encoders = parse_known_encoders(listing("-encoders", timeouts.encoders_ms));
    }
    memo.insert(ffmpeg_path, capabilities, 1);
    return capabilities;
}

bool encoder_works(const QString& ffmpeg_path, const QString& encoder)
{
    // Stands before the memo, so a missing file is not remembered as a failure, and an earlier
    // success is not given back once the file has gone.
    if (!is_file(ffmpeg_path) || !is_known_encoder(encoder))
        return false;
    static Memo<bool> memo(64, SIZE_MAX);
    const QString key = memo_key({ffmpeg_path, encoder});
    if (const bool* known = memo.get(key))
        return *known;
    // 0.08 s at 24 frames a second is 1.92 frames, enough for the single one that -frames:v asks
    // for.
    QStringList arguments{QStringLiteral("-y"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                          QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                          QStringLiteral("color=c=black:s=128x72:r=24:d=0.08"), QStringLiteral("-frames:v"),
                          QStringLiteral("1"), QStringLiteral("-vf"),
                          QStringLiteral("format=") + (takes_nv12(encoder) ? QStringLiteral("nv12") : QStringLiteral("yuv420p")),
                          QStringLiteral("-c:v"), encoder};
    // Fast, coarse settings, since only the exit code counts and not the picture. Other encoders
    // run with their defaults.
    if (encoder == QLatin1String("libx264"))
        arguments << QStringLiteral("-preset") << QStringLiteral("ultrafast") << QStringLiteral("-crf") << QStringLiteral("30");
    else if (encoder == QLatin1String("libx265"))
        arguments << QStringLiteral("-preset") << QStringLiteral("ultrafast") << QStringLiteral("-crf") << QStringLiteral("32");
    else if (encoder == QLatin1String("mpeg4"))
        arguments << QStringLiteral("-q:v") << QStringLiteral("5");
    arguments << QStringLiteral("-f") << QStringLiteral("null") << QStringLiteral("-");
    // A trial cut off by the time-out counts as not working, and that answer is stored as well.
    const bool works =
        run_process({ffmpeg_path, arguments, TEST_ENCODE_TIMEOUT_MS, ProcessOutput::ErrorOnly, {}}).succeeded();
    memo.insert(key, works, 1);
    return works;
}

QString preferred_hardware_encoder(const QString& ffmpeg_path, const std::set<QString>& available)
{
    // The order of the table is the order of preference. The set is asked first, so an encoder
    // that was not listed costs no trial run.
    for (const char* encoder : HARDWARE_ENCODERS) {
        const QString name = QString::fromLatin1(encoder);
        if (available.count(name) && encoder_works(ffmpeg_path, name))
            return name;
    }
    return {};
}

bool gpu_decode_works(const QString& ffmpeg_path, const QString& movie_path, const QString& filter_graph)
{
    static Memo<bool> memo(16, SIZE_MAX);
    // The movie and the filter graph belong to the key because decoding can work for one pair and
    // fail for another.
    const QString key = memo_key({ffmpeg_path, movie_path, filter_graph});
    if (const bool* known = memo.get(key))
        return *known;
    bool works = false;
    // Without a listed GPU method no trial is run, and false is stored.
    if (probe_media_capabilities(ffmpeg_path).has_gpu_decode()) {
        // ffmpeg applies options to the next file named, so -hwaccel must come before the input,
        // while -vf and -frames:v come after it and belong to the output.
        QStringList arguments{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                              QStringLiteral("-hwaccel"), QStringLiteral("auto")};
        arguments << ffmpeg_input(movie_path);
        arguments << QStringLiteral("-vf") << filter_graph << QStringLiteral("-frames:v") << QStringLiteral("1")
                  << QStringLiteral("-f") << QStringLiteral("null") << QStringLiteral("-");
        works = run_process({ffmpeg_path, arguments, GPU_DECODE_TIMEOUT_MS, ProcessOutput::ErrorOnly, {}}).succeeded();
    }
    memo.insert(key, works, 1);
    return works;
}

} // namespace morvane
