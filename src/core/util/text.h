#pragma once

#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace morvane {

// Full Unicode case folding (ß and ẞ fold to "ss", İ to "i̇"); QString::toCaseFolded is only
// the one-to-one simple folding.
QString case_fold(const QString& text);

// Equal under full case folding: how every unique name of the program is compared.
bool equal_case_folded(const QString& a, const QString& b);

// Lines of `text` split at LF, CR, CRLF, U+2028 and U+2029. A final separator adds no empty
// line; empty text gives no lines.
QStringList split_lines(QStringView text);

// What one line of a label can show of outside text (a name read from a file): its first line
// that holds more than blanks (lines split as above), trimmed, cut to at most `max_units` UTF-16
// units without splitting a character, with "\u2026" appended when anything but blanks was left
// out. Combining marks beyond four on one character are dropped, since they only stack into a
// smear. Reads a bounded stretch of the text, so a huge text costs no more than a short one.
QString shown_line(QStringView text, qsizetype max_units);

// The number in at least `width` characters, zero-filled after a minus sign that counts toward
// the width: (-5, 6) gives "-00005", (7, 4) "0007", (123456, 4) "123456".
QString zero_padded(qint64 value, int width);

// Strict UTF-8 decoding: no value when the bytes hold an invalid sequence.
std::optional<QString> decode_utf8_strict(const QByteArray& bytes);

} // namespace morvane
