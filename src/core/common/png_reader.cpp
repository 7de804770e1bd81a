/*
 * Decodes a narrow kind of PNG straight into a premultiplied QImage, and answers not_handled for
 * whatever it does not cover, so that the caller can turn to another reader. The size limits are
 * checked first, then every chunk up to IEND is walked before any buffer is sized. The image data
 * is then inflated in one call into a buffer kept per thread, and each row is unfiltered in place
 * and converted into the target's scan line. Rows must go top to bottom, because a filter reads
 * the undone bytes of the row above. The SSE2 versions give the same bytes as the plain loops.
 */
#include "core/common/png_reader.h"

#include <libdeflate.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <QRgb>

#include "core/common/constants.h"
#include "core/common/image.h"

namespace morvane {

namespace {

using Byte = std::uint8_t;

constexpr Byte SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// PNG's bound on a chunk's length.
constexpr std::uint32_t MAX_CHUNK_LENGTH = 0x7fffffffu;

// PNG stores its integers most significant byte first, so 00 00 00 0d reads as 13 on any
// processor.
std::uint32_t be32(const Byte* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

// The array bound of 5 admits only four-letter literals with their terminator; the terminator is
// not compared.
bool is_type(const Byte* p, const char (&type)[5])
{
    return std::memcmp(p, type, 4) == 0;
}

// What this thread keeps between decodes: the decompressor, the joined image data of files with
// several IDAT chunks, the inflated rows and a row of zeros above the first.
struct ReaderState {
    // The allocation can fail and leave a null pointer, which read() checks before each decode.
    ReaderState() : decompressor(libdeflate_alloc_decompressor()) { }
    ~ReaderState()
    {
        if (decompressor)
            libdeflate_free_decompressor(decompressor);
    }
    // A copy would free the same decompressor twice.
    ReaderState(const ReaderState&) = delete;
    ReaderState& operator=(const ReaderState&) = delete;

    libdeflate_decompressor* decompressor;
    std::vector<Byte> joined;
    std::vector<Byte> rows;
    std::vector<Byte> zeros;
};

// One state per thread, so decodes on different threads need no lock. The buffers keep the size
// they have grown to until the thread ends.
ReaderState& reader_state()
{
    thread_local ReaderState state;
    return state;
}

// The filters undone in place: `cur` is the filtered row, `prev` the row above, already undone.
template <int BPP>
void undo_sub(Byte* __restrict cur, std::size_t n)
{
    // Starts at the second pixel, as the first has nothing to its left. The order must be
    // ascending: cur[i - BPP] has to be undone already.
    for (std::size_t i = BPP; i < n; ++i)
        cur[i] = static_cast<Byte>(cur[i] + cur[i - BPP]);
}

// Nothing here depends on the pixel to the left, so one loop serves both pixel sizes.
void undo_up(Byte* __restrict cur, const Byte* __restrict prev, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        cur[i] = static_cast<Byte>(cur[i] + prev[i]);
}

template <int BPP>
void undo_average(Byte* __restrict cur, const Byte* __restrict prev, std::size_t n)
{
    // The missing left pixel counts as zero, which leaves half of the byte above.
    for (std::size_t i = 0; i < BPP; ++i)
        cur[i] = static_cast<Byte>(cur[i] + (prev[i] >> 1));
    // The sum is taken wider than a byte: 200 and 100 give 300 >> 1 = 150, where an 8-bit sum
    // would have wrapped to 44.
    for (std::size_t i = BPP; i < n; ++i)
        cur[i] = static_cast<Byte>(cur[i] + ((unsigned(cur[i - BPP]) + prev[i]) >> 1));
}

// Picks whichever of left (a), above (b) and upper left (c) is nearest to a + b - c; the distances
// are reduced to |b - c|, |a - c| and |a + b - 2c|. With a = 50, b = 60, c = 52 they are 8, 2 and
// 6, so b is taken. Ties must go to a, then b, then c, or the bytes differ from what the encoder
// subtracted.
inline Byte paeth(int a, int b, int c)
{
    const int pa = b > c ? b - c : c - b;
    const int pb = a > c ? a - c : c - a;
    const int pc = (a + b - 2 * c) < 0 ? -(a + b - 2 * c) : (a + b - 2 * c);
    if (pa <= pb && pa <= pc)
        return static_cast<Byte>(a);
    return static_cast<Byte>(pb <= pc ? b : c);
}

template <int BPP>
void undo_paeth(Byte* __restrict cur, const Byte* __restrict prev, std::size_t n)
{
    // With a and c both zero the predictor always comes out as the byte above.
    for (std::size_t i = 0; i < BPP; ++i)
        cur[i] = static_cast<Byte>(cur[i] + prev[i]);
    for (std::size_t i = BPP; i < n; ++i)
        cur[i] = static_cast<Byte>(cur[i] + paeth(cur[i - BPP], prev[i], prev[i - BPP]));
}

#if defined(__SSE2__)
// Four-byte pixels one at a time, their channels side by side: the filters that depend on the
// pixel to the left cannot go wider.
inline __m128i load_pixel(const Byte* p)
{
    // Copied through an integer because rows start one byte after their filter type, so pixels
    // need not be aligned.
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}

inline void store_pixel(Byte* p, __m128i v)
{
    const std::int32_t out = _mm_cvtsi128_si32(v);
    std::memcpy(p, &out, 4);
}

// `a` carries the undone pixel to the left and starts at zero, so the first pixel needs no loop of
// its own. `n` must be a multiple of 4, as whole pixels are read and written.
template <>
void undo_sub<4>(Byte* __restrict cur, std::size_t n)
{
    __m128i a = _mm_setzero_si128();
    for (std::size_t i = 0; i < n; i += 4) {
        a = _mm_add_epi8(a, load_pixel(cur + i));
        store_pixel(cur + i, a);
    }
}

template <>
void undo_average<4>(Byte* __restrict cur, const Byte* __restrict prev, std::size_t n)
{
    // Selects the low bit of a ^ b, which is set when the sum is odd: 3 and 4 average up to 4, 3 ^
    // 4 = 7 has the bit, and 4 - 1 gives the floor, 3.
    const __m128i one = _mm_set1_epi8(1);
    __m128i a = _mm_setzero_si128();
    for (std::size_t i = 0; i < n; i += 4) {
        const __m128i b = load_pixel(prev + i);
        // The rounded-up average less the carry of odd sums: the floor of (a + b) / 2.
        const __m128i average = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
        a = _mm_add_epi8(load_pixel(cur + i), average);
        store_pixel(cur + i, a);
    }
}

// SSE2 has no 16-bit absolute value, so the larger of x and -x is taken.
inline __m128i abs_epi16(__m128i x)
{
    return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x));
}

template <>
void undo_paeth<4>(Byte* __restrict cur, const Byte* __restrict prev, std::size_t n)
{
    // Channels are widened because the differences are signed and reach 510 in size, beyond what 8
    // bits hold.
    const __m128i zero = _mm_setzero_si128();
    __m128i a = zero; // the pixel to the left, widened to 16 bits
    __m128i c = zero; // the pixel above that one
    for (std::size_t i = 0; i < n; i += 4) {
        const __m128i b = _mm_unpacklo_epi8(load_pixel(prev + i), zero);
        const __m128i x = _mm_unpacklo_epi8(load_pixel(cur + i), zero);
        const __m128i pa_signed = _mm_sub_epi16(b, c);
        const __m128i pb_signed = _mm_sub_epi16(a, c);
        const __m128i pa = abs_epi16(pa_signed);
        const __m128i pb = abs_epi16(pb_signed);
        const __m128i pc = abs_epi16(_mm_add_epi16(pa_signed, pb_signed));
        // a where pa <= pb and pa <= pc, else b where pb <= pc, else c.
        const __m128i not_a = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        const __m128i not_b = _mm_cmpgt_epi16(pb, pc);
        const __m128i b_or_c = _mm_or_si128(_mm_and_si128(not_b, c), _mm_andnot_si128(not_b, b));
        const __m128i predicted = _mm_or_si128(_mm_and_si128(not_a, b_or_c), _mm_andnot_si128(not_a, a));
        // The mask keeps the sum modulo 256: 200 + 100 becomes 44. Without it the saturating pack
        // below would store 255, and the error would spread to the pixels on the right.
        a = _mm_and_si128(_mm_add_epi16(x, predicted), _mm_set1_epi16(0xff));
        store_pixel(cur + i, _mm_packus_epi16(a, zero));
        c = b;
    }
}
#endif

// Undoes the row's filter in place; false for a filter type PNG does not have.
template <int BPP>
bool unfilter(Byte filter, Byte* cur, const Byte* prev, std::size_t n)
{
    switch (filter) {
    case 0: return true;
    case 1: undo_sub<BPP>(cur, n); return true;
    case 2: undo_up(cur, prev, n); return true;
    case 3: undo_average<BPP>(cur, prev, n); return true;
    case 4: undo_paeth<BPP>(cur, prev, n); return true;
    default: return false;
    }
}

// Straight RGBA bytes to premultiplied ARGB32, rounded as Qt's conversion rounds: each channel c
// of alpha a becomes (v + (v >> 8) + 128) >> 8 with v = c * a (qPremultiply), alpha itself as if
// multiplied by 255, which leaves it as it is.
void premultiply_row(const Byte* __restrict rgba, QRgb* __restrict out, int width)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // The arguments run from the highest lane down, so the zeros fall on the two alpha lanes.
    const __m128i colour_lanes = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    const __m128i alpha_255 = _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0);
    const __m128i half = _mm_set1_epi16(0x80);
    // Two pixels widened to 16 bits, R G B A, to B G R A premultiplied.
    const auto two = [&](__m128i v) {
        // Swaps lanes 0 and 2, as a QRgb lies in memory as B G R A on these little-endian
        // processors.
        v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
        __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
        alpha = _mm_or_si128(_mm_and_si128(alpha, colour_lanes), alpha_255);
        // The largest product, 255 * 255 = 65025, still fits 16 unsigned bits after the rounding
        // terms 254 and 128 are added (65407). For c = 200, a = 128: 25600 + 100 + 128 = 25828,
        // and >> 8 gives 100.
        const __m128i product = _mm_mullo_epi16(v, alpha);
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(product, _mm_srli_epi16(product, 8)), half), 8);
    };
    for (; x + 4 <= width; x += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgba + 4 * x));
        const __m128i low = two(_mm_unpacklo_epi8(pixels, zero));
        const __m128i high = two(_mm_unpackhi_epi8(pixels, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(low, high));
    }
#endif
    // Takes the last one to three pixels of a row, or the whole row where SSE2 is absent.
    for (; x < width; ++x) {
        const Byte* p = rgba + 4 * x;
        out[x] = qPremultiply(qRgba(p[0], p[1], p[2], p[3]));
    }
}

// At full alpha the premultiplied and straight colours are equal, so nothing is multiplied.
void opaque_row(const Byte* __restrict rgb, QRgb* __restrict out, int width)
{
    for (int x = 0; x < width; ++x) {
        const Byte* p = rgb + 3 * x;
        out[x] = 0xff000000u | (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2];
    }
}

// Each row in `rows` is one filter byte followed by its pixels. `prev` points into the same buffer
// at the row just undone, so that row must stay unconverted there. An unknown filter type can end
// the loop with earlier rows already written, so `target` counts only when this returns true.
template <int BPP>
bool write_rows(Byte* rows, const Byte* zeros, int width, int height, QImage& target)
{
    const std::size_t row_bytes = std::size_t(width) * BPP;
    const Byte* prev = zeros;
    for (int y = 0; y < height; ++y) {
        Byte* line = rows + std::size_t(y) * (row_bytes + 1);
        Byte* cur = line + 1;
        if (!unfilter<BPP>(line[0], cur, prev, row_bytes))
            return false;
        auto* out = reinterpret_cast<QRgb*>(target.scanLine(y));
        if constexpr (BPP == 4)
            premultiply_row(cur, out, width);
        else
            opaque_row(cur, out, width);
        prev = cur;
    }
    return true;
}

StoredPngRead read(const QByteArray& data, int width, int height, QImage& target)
{
    const auto* bytes = reinterpret_cast<const Byte*>(data.constData());
    const std::size_t size = static_cast<std::size_t>(data.size());
    // The signature plus a whole IHDR chunk: 4 bytes of length, 4 of type, 13 of body and 4 of CRC
    // make 25.
    if (size < 8 + 25 || std::memcmp(bytes, SIGNATURE, 8) != 0)
        return StoredPngRead::not_handled;
    ReaderState& state = reader_state();
    if (!state.decompressor)
        return StoredPngRead::not_handled;

    // The chunks: IHDR first, then IDAT, then IEND; every CRC checked.
    int bpp = 0;
    // Points into `data`, so a file with a single IDAT chunk is inflated without a copy.
    const Byte* first_idat = nullptr;
    std::size_t idat_total = 0;
    int idat_chunks = 0;
    bool ended = false;
    for (std::size_t at = 8; at < size;) {
        // 12 bytes are the length, type and CRC of a chunk with an empty body. This check must
        // come first: the subtraction size - at - 12 below would otherwise wrap.
        if (size - at < 12)
            return StoredPngRead::not_handled;
        const std::uint32_t length = be32(bytes + at);
        if (length > MAX_CHUNK_LENGTH || length > size - at - 12)
            return StoredPngRead::not_handled;
        const Byte* type = bytes + at + 4;
        const Byte* body = type + 4;
        // The CRC covers the type and the body but not the length field.
        if (libdeflate_crc32(0, type, length + 4) != be32(body + length))
            return StoredPngRead::not_handled;
        if (at == 8) {
            if (!is_type(type, "IHDR") || length != 13)
                return StoredPngRead::not_handled;
            // A header of another size is turned away before any buffer is sized from it.
            if (be32(body) != std::uint32_t(width) || be32(body + 4) != std::uint32_t(height))
                return StoredPngRead::not_handled;
            // Bit depth 8; colour type 6 (RGBA) or 2 (RGB); deflate; adaptive filters; no interlace.
            const Byte* format = body + 8;
            if (format[0] != 8 || (format[1] != 6 && format[1] != 2) || format[2] != 0 || format[3] != 0
                || format[4] != 0)
                return StoredPngRead::not_handled;
            bpp = format[1] == 6 ? 4 : 3;
        } else if (is_type(type, "IDAT")) {
            if (idat_chunks++ == 0)
                first_idat = body;
            idat_total += length;
        } else if (is_type(type, "IEND")) {
            // An IEND with a body leaves `ended` false. Bytes after IEND are not looked at.
            ended = length == 0;
            at += 12 + length;
            break;
        } else {
            // Also reached by a second IHDR, since only the chunk at offset 8 is taken as the
            // header.
            return StoredPngRead::not_handled;
        }
        at += 12 + std::size_t(length);
    }
    if (!ended || idat_chunks == 0)
        return StoredPngRead::not_handled;

    const std::size_t row_bytes = std::size_t(width) * std::size_t(bpp);
    // One filter byte per row: 100 x 50 in RGBA needs 401 * 50 = 20050 bytes.
    const std::size_t inflated = (row_bytes + 1) * std::size_t(height);
    try {
        const Byte* stream = first_idat;
        if (idat_chunks > 1) {
            state.joined.resize(idat_total);
            std::size_t filled = 0;
            // Walks the chunks again without checks, relying on the first pass having verified
            // every length, and stops once all IDAT bytes are gathered.
            for (std::size_t at = 8; filled < idat_total;) {
                const std::uint32_t length = be32(bytes + at);
                if (is_type(bytes + at + 4, "IDAT")) {
                    std::memcpy(state.joined.data() + filled, bytes + at + 8, length);
                    filled += length;
                }
                at += 12 + std::size_t(length);
            }
            stream = state.joined.data();
        }
        // Only grows, so the buffer may be larger than this image needs; the inflater is therefore
        // given `inflated` as its limit, not the vector's size.
        if (state.rows.size() < inflated)
            state.rows.resize(inflated);
        std::size_t produced = 0;
        const libdeflate_result result = libdeflate_zlib_decompress(state.decompressor, stream, idat_total,
                                                                    state.rows.data(), inflated, &produced);
        // More data than the rows can hold: a zlib bomb, refused without inflating the rest.
        if (result == LIBDEFLATE_INSUFFICIENT_SPACE)
            return StoredPngRead::refused;
        // Data that ends early can still inflate successfully; the rest of the buffer would then
        // hold rows of an earlier decode, so the exact length is required.
        if (result != LIBDEFLATE_SUCCESS || produced != inflated)
            return StoredPngRead::not_handled;
        // Nothing writes to this row, so it stays zero between decodes and only has to be long
        // enough.
        if (state.zeros.size() < row_bytes)
            state.zeros.assign(row_bytes, 0);
        // A shared image is replaced because writing to it would make Qt copy its pixels first. Up
        // to here `target` is untouched.
        if (target.width() != width || target.height() != height || target.format() != argb32() || !target.isDetached())
            target = QImage(width, height, argb32());
        // QImage reports a failed allocation as a null image, not as an exception.
        if (target.isNull())
            return StoredPngRead::not_handled;
        const bool written = bpp == 4 ? write_rows<4>(state.rows.data(), state.zeros.data(), width, height, target)
                                      : write_rows<3>(state.rows.data(), state.zeros.data(), width, height, target);
        return written ? StoredPngRead::decoded : StoredPngRead::not_handled;
    } catch (const std::bad_alloc&) {
        return StoredPngRead::not_handled;
    }
}

} // namespace

StoredPngRead read_stored_png(const QByteArray& data, int width, int height, QImage& target)
{
    // The product is taken in 64 bits so that it cannot overflow an int. Requiring positive sizes
    // here is what lets read() convert them to unsigned types.
    if (width <= 0 || height <= 0 || width > MAX_DECODED_IMAGE_SIDE || height > MAX_DECODED_IMAGE_SIDE
        || std::int64_t(width) * height > MAX_DECODED_IMAGE_PIXELS)
        return StoredPngRead::not_handled;
    return read(data, width, height, target);
}

} // namespace morvane
