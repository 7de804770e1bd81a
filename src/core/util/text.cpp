#include "core/util/text.h"

#include <algorithm>

#include <QStringDecoder>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

namespace morvane {

QString case_fold(const QString& text)
{
    if (text.isEmpty())
        return text;
    static_assert(sizeof(UChar) == sizeof(char16_t));
    const auto* source = reinterpret_cast<const UChar*>(text.utf16());
    const auto length = static_cast<int32_t>(text.size());
    // Full folding grows a string by at most three times (one unit to up to three).
    QString folded(text.size() * 3, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t written = u_strFoldCase(reinterpret_cast<UChar*>(folded.data()), static_cast<int32_t>(folded.size()),
                                          source, length, U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status))
        return text.toCaseFolded();
    folded.truncate(written);
    return folded;
}

bool equal_case_folded(const QString& a, const QString& b)
{
    return case_fold(a) == case_fold(b);
}

QStringList split_lines(QStringView text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\n' || c == u'\r' || c == u'\u2028' || c == u'\u2029') {
            lines.append(text.sliced(start, i - start).toString());
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        lines.append(text.sliced(start).toString());
    return lines;
}

namespace {
bool line_separator(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == u'\u2028' || c == u'\u2029';
}
} // namespace

QString shown_line(QStringView text, qsizetype max_units)
{
    // More combining marks than this on one character only stack up into a smear.
    constexpr int MAX_MARKS = 4;
    const qsizetype n = text.size();
    const qsizetype wanted = std::max<qsizetype>(max_units, 0);
    qsizetype i = 0;
    while (i < n && (line_separator(text[i].unicode()) || text[i].isSpace()))
        ++i;
    // Dropped marks are read past, but only so far: the cost stays bounded by `max_units`.
    const qsizetype read_limit = i + wanted * (MAX_MARKS + 4);
    QString shown;
    int marks = 0;
    while (i < n && i < read_limit && !line_separator(text[i].unicode())) {
        const bool pair = text[i].isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate();
        const qsizetype units = pair ? 2 : 1;
        const char32_t c = pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
        const bool mark = QChar::isMark(c);
        marks = mark ? marks + 1 : 0;
        if (!mark || marks <= MAX_MARKS) {
            if (shown.size() + units > wanted)
                break;
            shown.append(text.sliced(i, units));
        }
        i += units;
    }
    shown = shown.trimmed();
    // Anything left but blanks: a longer line, a later line, or marks beyond what was read.
    while (i < n && (line_separator(text[i].unicode()) || text[i].isSpace()))
        ++i;
    if (i < n)
        shown += QChar(0x2026);
    return shown;
}

std::optional<QString> decode_utf8_strict(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString zero_padded(qint64 value, int width)
{
    // The magnitude as unsigned, so that the lowest value keeps its digits.
    const quint64 magnitude = value < 0 ? 0 - static_cast<quint64>(value) : static_cast<quint64>(value);
    const QString sign = value < 0 ? QStringLiteral("-") : QString();
    const QString digits = QString::number(magnitude);
    const qsizetype fill = std::max<qsizetype>(0, width - sign.size() - digits.size());
    return sign + QString(fill, QLatin1Char('0')) + digits;
}

} // namespace morvane
