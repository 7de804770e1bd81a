#include "core/common/png_writer.h"

#include "core/common/parallel.h"

#include <QThread>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace morvane {

namespace {

constexpr int ZLIB_LEVEL = 6;
constexpr int ZLIB_MEM_LEVEL = 8;
// libpng's own choice for filtered rows.
constexpr int ZLIB_STRATEGY = Z_FILTERED;
// Level 6 with half its match-chain length: on densely painted frames the match search is most of
// the time, and the shorter chain halves it for about 1 % in size.
constexpr int ZLIB_GOOD_LENGTH = 8;
constexpr int ZLIB_MAX_LAZY = 16;
constexpr int ZLIB_NICE_LENGTH = 128;
constexpr int ZLIB_MAX_CHAIN = 64;
constexpr int MAX_DEFAULT_BANDS = 8;
// Rows are un-premultiplied, filtered and deflated a few at a time so that they stay in cache; a
// run stays under the size at which Qt's conversion would spread itself over threads.
constexpr int RUN_PIXELS = 32768;
constexpr int MAX_RUN_ROWS = 16;
constexpr qsizetype MAX_IDAT_BYTES = qsizetype(1) << 20;
constexpr qsizetype SUM_BLOCK = qsizetype(1) << 16;

using Byte = std::uint8_t;

enum Filter : Byte { FILTER_NONE = 0, FILTER_SUB = 1, FILTER_UP = 2, FILTER_AVERAGE = 3, FILTER_PAETH = 4 };

// libpng's measure of a filtered row: the sum of its bytes taken as signed.
std::uint64_t signed_sum(const Byte* __restrict v, qsizetype n)
{
    std::uint64_t total = 0;
    for (qsizetype start = 0; start < n; start += SUM_BLOCK) {
        const qsizetype end = std::min(n, start + SUM_BLOCK);
        std::uint32_t sum = 0;
        for (qsizetype i = start; i < end; ++i) {
            const Byte x = v[i];
            sum += x < 128 ? x : 256u - x;
        }
        total += sum;
    }
    return total;
}

// One loop per filter so that each vectorises. `prev` is zeros above the first row; the first
// pixel has zeros to its left.
void filter_sub(const Byte* __restrict cur, qsizetype n, Byte* __restrict out)
{
    for (qsizetype i = 0; i < 4; ++i)
        out[i] = cur[i];
    for (qsizetype i = 4; i < n; ++i)
        out[i] = static_cast<Byte>(cur[i] - cur[i - 4]);
}

void filter_up(const Byte* __restrict cur, const Byte* __restrict prev, qsizetype n, Byte* __restrict out)
{
    for (qsizetype i = 0; i < n; ++i)
        out[i] = static_cast<Byte>(cur[i] - prev[i]);
}

void filter_average(const Byte* __restrict cur, const Byte* __restrict prev, qsizetype n, Byte* __restrict out)
{
    for (qsizetype i = 0; i < 4; ++i)
        out[i] = static_cast<Byte>(cur[i] - (prev[i] >> 1));
    for (qsizetype i = 4; i < n; ++i) {
        const Byte a = cur[i - 4];
        const Byte b = prev[i];
        // floor((a + b) / 2) without leaving 8 bits
        const Byte mean = static_cast<Byte>((a & b) + ((a ^ b) >> 1));
        out[i] = static_cast<Byte>(cur[i] - mean);
    }
}

void filter_paeth(const Byte* __restrict cur, const Byte* __restrict prev, qsizetype n, Byte* __restrict out)
{
    // With nothing to the left the predictor is the byte above.
    for (qsizetype i = 0; i < 4; ++i)
        out[i] = static_cast<Byte>(cur[i] - prev[i]);
    for (qsizetype i = 4; i < n; ++i) {
        const std::int16_t a = cur[i - 4];
        const std::int16_t b = prev[i];
        const std::int16_t c = prev[i - 4];
        const std::int16_t da = static_cast<std::int16_t>(b - c);
        const std::int16_t db = static_cast<std::int16_t>(a - c);
        const std::int16_t pa = static_cast<std::int16_t>(da < 0 ? -da : da);
        const std::int16_t pb = static_cast<std::int16_t>(db < 0 ? -db : db);
        const std::int16_t dc = static_cast<std::int16_t>(da + db);
        const std::int16_t pc = static_cast<std::int16_t>(dc < 0 ? -dc : dc);
        const std::int16_t predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        out[i] = static_cast<Byte>(cur[i] - predictor);
    }
}

// Writes the filter type and the filtered row to `out`, choosing as libpng does: the filter with
// the smallest signed sum, the earlier one on a tie. `scratch` holds 4 * n bytes.
void filter_row(const Byte* cur, const Byte* prev, qsizetype n, Byte* scratch, Byte* out)
{
    Byte* const candidates[4] = {scratch, scratch + n, scratch + 2 * n, scratch + 3 * n};
    filter_sub(cur, n, candidates[0]);
    filter_up(cur, prev, n, candidates[1]);
    filter_average(cur, prev, n, candidates[2]);
    filter_paeth(cur, prev, n, candidates[3]);
    Byte best = FILTER_NONE;
    const Byte* best_row = cur;
    std::uint64_t best_sum = signed_sum(cur, n);
    for (int f = 0; f < 4; ++f) {
        const std::uint64_t sum = signed_sum(candidates[f], n);
        if (sum < best_sum) {
            best_sum = sum;
            best = static_cast<Byte>(FILTER_SUB + f);
            best_row = candidates[f];
        }
    }
    out[0] = best;
    std::memcpy(out + 1, best_row, static_cast<std::size_t>(n));
}

// Rows of `source` un-premultiplied by Qt's own conversion, which is what its PNG writer
// stores; its rounding depends on the processor's reciprocal estimate, so it is not re-derived.
QImage rgba_rows(const QImage& source, int y, int rows)
{
    const QImage view(source.constScanLine(y), source.width(), rows, source.bytesPerLine(), source.format());
    return view.convertToFormat(QImage::Format_RGBA8888);
}

struct Band {
    int first = 0;
    int last = 0;
    QByteArray deflated;
    uLong adler = 1;
    qsizetype raw_length = 0;
    bool ok = false;
};

class Deflater {
public:
    Deflater()
    {
        ready_ = deflateInit2(&z_, ZLIB_LEVEL, Z_DEFLATED, -15, ZLIB_MEM_LEVEL, ZLIB_STRATEGY) == Z_OK;
        if (ready_)
            deflateTune(&z_, ZLIB_GOOD_LENGTH, ZLIB_MAX_LAZY, ZLIB_NICE_LENGTH, ZLIB_MAX_CHAIN);
    }
    ~Deflater()
    {
        if (ready_)
            deflateEnd(&z_);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    bool ready() const { return ready_; }

    // Appends the deflated `data` to `out` from `produced` on, growing it as needed.
    bool put(const Byte* data, qsizetype size, int flush, QByteArray& out, qsizetype& produced)
    {
        z_.next_in = const_cast<Byte*>(data);
        z_.avail_in = static_cast<uInt>(size);
        for (;;) {
            if (produced == out.size())
                out.resize(out.size() + out.size() / 2 + 65536);
            const qsizetype room = std::min<qsizetype>(out.size() - produced, 1u << 30);
            z_.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
            z_.avail_out = static_cast<uInt>(room);
            const int rc = deflate(&z_, flush);
            produced += room - z_.avail_out;
            if (rc == Z_STREAM_ERROR)
                return false;
            if (flush == Z_FINISH) {
                if (rc == Z_STREAM_END)
                    return true;
            } else if (z_.avail_in == 0 && z_.avail_out != 0) {
                return true;
            }
        }
    }

private:
    z_stream z_{};
    bool ready_ = false;
};

// Filters and deflates the rows of one band as raw deflate data: all but the last band end on a
// full flush, so that the bands join into one stream.
void encode_band(const QImage& source, bool final_band, Band& band)
{
    const int width = source.width();
    const qsizetype row_bytes = qsizetype(width) * 4;
    const qsizetype filtered_row = row_bytes + 1;
    const int run_rows = std::max(1, std::min(MAX_RUN_ROWS, RUN_PIXELS / width));

    std::vector<Byte> previous(static_cast<std::size_t>(row_bytes), 0);
    if (band.first > 0) {
        const QImage above = rgba_rows(source, band.first - 1, 1);
        if (above.isNull())
            return;
        std::memcpy(previous.data(), above.constScanLine(0), static_cast<std::size_t>(row_bytes));
    }
    std::vector<Byte> scratch(static_cast<std::size_t>(4 * row_bytes));
    std::vector<Byte> filtered(static_cast<std::size_t>(filtered_row * run_rows));

    Deflater deflater;
    if (!deflater.ready())
        return;
    band.raw_length = filtered_row * (band.last - band.first);
    band.deflated.resize(band.raw_length / 4 + 1024);
    qsizetype produced = 0;
    uLong adler = adler32(0, nullptr, 0);
    for (int y = band.first; y < band.last; y += run_rows) {
        const int rows = std::min(run_rows, band.last - y);
        const QImage run = rgba_rows(source, y, rows);
        if (run.isNull())
            return;
        Byte* out = filtered.data();
        const Byte* prev = previous.data();
        for (int r = 0; r < rows; ++r) {
            const Byte* cur = run.constScanLine(r);
            filter_row(cur, prev, row_bytes, scratch.data(), out);
            prev = cur;
            out += filtered_row;
        }
        std::memcpy(previous.data(), prev, static_cast<std::size_t>(row_bytes));
        const qsizetype length = out - filtered.data();
        adler = adler32_z(adler, filtered.data(), static_cast<z_size_t>(length));
        const bool end = y + rows == band.last;
        const int flush = !end ? Z_NO_FLUSH : final_band ? Z_FINISH : Z_FULL_FLUSH;
        if (!deflater.put(filtered.data(), length, flush, band.deflated, produced))
            return;
    }
    band.deflated.resize(produced);
    band.adler = adler;
    band.ok = true;
}

class PngOut {
public:
    explicit PngOut(char* at) : at_(at) {}

    void raw(const void* data, qsizetype size)
    {
        std::memcpy(at_, data, static_cast<std::size_t>(size));
        at_ += size;
    }
    void be32(quint32 value)
    {
        const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                               static_cast<char>(value >> 8), static_cast<char>(value)};
        raw(bytes, 4);
    }
    void chunk(const char* type, const QByteArray& data)
    {
        be32(static_cast<quint32>(data.size()));
        char* const start = at_;
        raw(type, 4);
        raw(data.constData(), data.size());
        be32(static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(start), static_cast<uInt>(at_ - start))));
    }
    // The pieces in order, as IDAT chunks of at most MAX_IDAT_BYTES each.
    void idat(const std::vector<std::pair<const char*, qsizetype>>& pieces, qsizetype total)
    {
        std::size_t piece = 0;
        qsizetype offset = 0;
        while (total > 0) {
            const qsizetype length = std::min(total, MAX_IDAT_BYTES);
            be32(static_cast<quint32>(length));
            char* const start = at_;
            raw("IDAT", 4);
            for (qsizetype left = length; left > 0;) {
                const qsizetype take = std::min(left, pieces[piece].second - offset);
                raw(pieces[piece].first + offset, take);
                offset += take;
                left -= take;
                if (offset == pieces[piece].second) {
                    ++piece;
                    offset = 0;
                }
            }
            be32(static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(start), static_cast<uInt>(at_ - start))));
            total -= length;
        }
    }

private:
    char* at_;
};

QByteArray be32_bytes(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>(value >> (24 - 8 * i));
    return bytes;
}

} // namespace

int default_png_bands()
{
    return std::max(1, std::min(MAX_DEFAULT_BANDS, QThread::idealThreadCount()));
}

QByteArray write_png(const QImage& image, int bands)
{
    if (image.isNull())
        return {};
    // Palette and bit formats cannot be viewed row by row without their tables.
    QImage converted;
    if (image.format() <= QImage::Format_Indexed8) {
        converted = image.convertToFormat(QImage::Format_ARGB32);
        if (converted.isNull())
            return {};
    }
    const QImage& source = converted.isNull() ? image : converted;
    const int height = source.height();
    const int count = std::min(bands > 0 ? bands : default_png_bands(), height);

    try {
        std::vector<Band> parts(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            parts[i].first = static_cast<int>(qint64(height) * i / count);
            parts[i].last = static_cast<int>(qint64(height) * (i + 1) / count);
        }
        parallel_for(static_cast<std::size_t>(count), [&](std::size_t i) {
            try {
                encode_band(source, i + 1 == static_cast<std::size_t>(count), parts[i]);
            } catch (const std::bad_alloc&) {
                parts[i].ok = false;
            }
        });

        uLong adler = parts[0].adler;
        qsizetype stream = 2 + 4;
        for (const Band& band : parts) {
            if (!band.ok)
                return {};
            stream += band.deflated.size();
        }
        for (int i = 1; i < count; ++i)
            adler = adler32_combine(adler, parts[i].adler, static_cast<z_off_t>(parts[i].raw_length));

        // zlib header of a 32 KB window at the default level; the Adler-32 of all rows closes it.
        static const char zlib_header[2] = {0x78, static_cast<char>(0x9c)};
        const QByteArray trailer = be32_bytes(static_cast<quint32>(adler));
        std::vector<std::pair<const char*, qsizetype>> pieces;
        pieces.reserve(parts.size() + 2);
        pieces.emplace_back(zlib_header, 2);
        for (const Band& band : parts)
            pieces.emplace_back(band.deflated.constData(), band.deflated.size());
        pieces.emplace_back(trailer.constData(), 4);

        QByteArray header = be32_bytes(static_cast<quint32>(source.width())) + be32_bytes(static_cast<quint32>(height));
        header.append(char(8));  // bits per sample
        header.append(char(6));  // colour type: RGBA
        header.append(char(0));  // deflate
        header.append(char(0));  // adaptive filtering
        header.append(char(0));  // not interlaced

        const qsizetype idat_chunks = (stream + MAX_IDAT_BYTES - 1) / MAX_IDAT_BYTES;
        const qsizetype total = 8 + (12 + header.size()) + (12 * idat_chunks + stream) + 12;
        QByteArray png(total, Qt::Uninitialized);
        PngOut out(png.data());
        out.raw("\x89PNG\r\n\x1a\n", 8);
        out.chunk("IHDR", header);
        out.idat(pieces, stream);
        out.chunk("IEND", QByteArray());
        return png;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

} // namespace morvane
