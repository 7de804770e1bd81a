/*
 * Checks the shared helpers for numbers, text, JSON, caching and errors with Qt Test. Most checks
 * come in pairs: a slot ending in _data fills a table, and the slot of the same base name runs
 * once for each row, fetching the columns by name and comparing the helper's result. The JSON
 * checks feed text through the parser and the writers and compare exact bytes or strings. The
 * cache checks are sequences instead: every insert, lookup or limit change depends on the state
 * left by the lines before it. The test class has no data members, so no slot relies on another
 * having run first.
 */
#include <QGuiApplication>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/util/bounded_cache.h"
#include "core/util/errors.h"
#include "core/util/json.h"
#include "core/util/numeric.h"
#include "core/util/text.h"
#include "support/test_environment.h"

using namespace morvane;

namespace {
constexpr double inf = std::numeric_limits<double>::infinity();
// NaN compares unequal even to itself, so it appears in the tables as an input and not as an
// expected result.
const double nan_value = std::numeric_limits<double>::quiet_NaN();
} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order they are
// declared. Slots ending in _data are not run as tests of their own.
class UtilTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The pairing with rounding() rests on the name alone. Renaming one slot without the other
    // leaves the QFETCH calls with no table to read.
    void rounding_data();
    void rounding();
    void round_to_decimals_data();
    void round_to_decimals();
    void truncation();
    void floor_modulo_data();
    void floor_modulo();
    void clamping_data();
    void clamping();
    void integer_clamp();
    void lenient_number_data();
    void lenient_number();
    void lenient_integer_data();
    void lenient_integer();
    void truthiness_data();
    void truthiness();
    void case_folding_data();
    void case_folding();
    void line_splitting_data();
    void line_splitting();
    void shown_line_data();
    void shown_line();
    void strict_utf8();
    void zero_padding_data();
    void zero_padding();
    void json_compact_ascii_form();
    void json_pretty_form();
    void json_number_text_data();
    void json_number_text();
    void json_streamed_document();
    void json_string_escapes_data();
    void json_string_escapes();
    void json_parse_refuses_garbage();
    void cache_bounds_by_count_and_bytes();
    void cache_keeps_an_oversized_newest_entry();
    void cache_eviction_handler_and_removal();
    void cache_limits_shrink();
    void cache_never_evicts_pinned_entries();
    void error_hierarchy();
};

// Ties go to the even neighbour: 2.5 lies between 2 and 3 and gives 2, while 3.5 gives 4. The rows
// just beside a tie, 2.4999 and 2.5001, show that only exact halves get this treatment.
void UtilTest::rounding_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("expected");
    QTest::newRow("0.5") << 0.5 << 0.0;
    QTest::newRow("-0.5") << -0.5 << -0.0;
    QTest::newRow("1.5") << 1.5 << 2.0;
    QTest::newRow("2.5") << 2.5 << 2.0;
    QTest::newRow("-2.5") << -2.5 << -2.0;
    QTest::newRow("3.5") << 3.5 << 4.0;
    QTest::newRow("62.5") << 62.5 << 62.0;
    QTest::newRow("82.5") << 82.5 << 82.0;
    QTest::newRow("2.4999") << 2.4999 << 2.0;
    QTest::newRow("2.5001") << 2.5001 << 3.0;
    QTest::newRow("-3.7") << -3.7 << -4.0;
    QTest::newRow("+inf") << inf << inf;
    QTest::newRow("-inf") << -inf << -inf;
}

void UtilTest::rounding()
{
    QFETCH(double, value);
    QFETCH(double, expected);
    QCOMPARE(round_half_even(value), expected);
    // An infinity has no 64-bit integer value and casting it is undefined, so the integer form is
    // compared for finite rows only.
    if (std::isfinite(value))
        QCOMPARE(round_to_int(value), static_cast<std::int64_t>(expected));
}

void UtilTest::round_to_decimals_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("expected");
    // 0.125 has an exact binary form, so this is a true tie: 12.5 hundredths go to the even 12. In
    // the next row 37.5 hundredths go to 38.
    QTest::newRow("exact half down to even") << 0.125 << 2 << 0.12;
    QTest::newRow("exact half up to even") << 0.375 << 2 << 0.38;
    // The stored double is slightly below 2.675, so 2.67 is the nearest result. Multiplying by 100
    // first would round up to exactly 267.5 and then give 2.68, so plain scaling fails this row.
    QTest::newRow("binary below half") << 2.675 << 2 << 2.67;
    QTest::newRow("three decimals") << 1.23456 << 3 << 1.235;
    QTest::newRow("zero decimals") << 2.5 << 0 << 2.0;
    QTest::newRow("negative") << -1.005 << 2 << -1.0; // -1.005 is stored as -1.00499...
}

void UtilTest::round_to_decimals()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(double, expected);
    // The namespace is needed because the slot of the same name hides the function inside the
    // class.
    QCOMPARE(morvane::round_to_decimals(value, decimals), expected);
}

void UtilTest::truncation()
{
    QCOMPARE(truncate(2.9), 2.0);
    QCOMPARE(truncate(-2.9), -2.0);
    QCOMPARE(truncate_to_int(-7.99), std::int64_t(-7));
    // Casting NaN or an out-of-range double to an integer is undefined in C++. The helper has to
    // define these cases: NaN gives 0, and values too large or too small stop at the 64-bit
    // limits.
    QCOMPARE(truncate_to_int(nan_value), std::int64_t(0));
    QCOMPARE(truncate_to_int(1e300), std::numeric_limits<std::int64_t>::max());
    QCOMPARE(truncate_to_int(-inf), std::numeric_limits<std::int64_t>::min());
    QCOMPARE(round_to_int(nan_value), std::int64_t(0));
}

// The result takes the sign of the divisor, unlike std::fmod. For -30 and 360 the quotient is
// floored to -1, so the result is -30 + 360 = 330. For 30 and -360 it is floored to -1 as well,
// giving 30 - 360 = -330.
void UtilTest::floor_modulo_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("divisor");
    QTest::addColumn<double>("expected");
    QTest::newRow("-30 mod 360") << -30.0 << 360.0 << 330.0;
    QTest::newRow("390 mod 360") << 390.0 << 360.0 << 30.0;
    QTest::newRow("-360 mod 360") << -360.0 << 360.0 << 0.0;
    QTest::newRow("30 mod -360") << 30.0 << -360.0 << -330.0;
    QTest::newRow("-0.5 mod 1") << -0.5 << 1.0 << 0.5;
    QTest::newRow("540 mod 360") << 540.0 << 360.0 << 180.0;
}

void UtilTest::floor_modulo()
{
    QFETCH(double, value);
    QFETCH(double, divisor);
    QFETCH(double, expected);
    QCOMPARE(floor_mod(value, divisor), expected);
    // The integer overload must agree with the double one, but only whole inputs can be compared.
    // The cast would cut -0.5 to 0 and the row would no longer test the same sum.
    if (value == std::trunc(value) && divisor == std::trunc(divisor))
        QCOMPARE(floor_mod(static_cast<std::int64_t>(value), static_cast<std::int64_t>(divisor)),
                 static_cast<std::int64_t>(expected));
}

void UtilTest::clamping_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<double>("expected");
    QTest::newRow("inside") << 5.0 << 0.0 << 10.0 << 5.0;
    QTest::newRow("below") << -1.0 << 0.0 << 10.0 << 0.0;
    QTest::newRow("above") << 11.0 << 0.0 << 10.0 << 10.0;
    // NaN fails every ordered comparison, so its result depends on how the bounds are tested. This
    // row fixes it at the upper bound.
    QTest::newRow("NaN goes to the upper bound") << nan_value << 0.0 << 10.0 << 10.0;
    QTest::newRow("+inf") << inf << 0.0 << 10.0 << 10.0;
    QTest::newRow("-inf") << -inf << 0.0 << 10.0 << 0.0;
    // With crossed bounds the lower one wins. The results match applying the upper bound first and
    // the lower one last: 5 drops to 0, then rises to 10. NaN in the next row takes the same path.
    QTest::newRow("low above high gives low") << 5.0 << 10.0 << 0.0 << 10.0;
    QTest::newRow("NaN in an empty range gives low") << nan_value << 10.0 << 0.0 << 10.0;
}

void UtilTest::clamping()
{
    QFETCH(double, value);
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(double, expected);
    QCOMPARE(morvane::clamp(value, low, high), expected);
}

void UtilTest::integer_clamp()
{
    QCOMPARE(morvane::clamp(5, 10, 0), 10);
    QCOMPARE(morvane::clamp(-3, 0, 7), 0);
    QCOMPARE(morvane::clamp(9, 0, 7), 7);
    // This is checked while compiling, so the integer clamp must stay usable in constant
    // expressions.
    static_assert(morvane::clamp(3, 1, 2) == 2);
}

// The first column holds JSON source, so rows for text carry their own quotes inside the C++
// literal. In refused rows the expected number is only a filler and is not compared.
void UtilTest::lenient_number_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("expected");
    QTest::newRow("integer") << QByteArray("12") << true << 12.0;
    QTest::newRow("float") << QByteArray("-2.5") << true << -2.5;
    QTest::newRow("true") << QByteArray("true") << true << 1.0;
    QTest::newRow("false") << QByteArray("false") << true << 0.0;
    QTest::newRow("text") << QByteArray("\"3.25\"") << true << 3.25;
    QTest::newRow("text with blanks and sign") << QByteArray("\"  +4e2 \"") << true << 400.0;
    QTest::newRow("leading point") << QByteArray("\".5\"") << true << 0.5;
    QTest::newRow("trailing point") << QByteArray("\"5.\"") << true << 5.0;
    // The two ends of the range differ: 1e-400 is below the smallest double and is accepted as 0,
    // while 1e400 is above the largest one and is refused rather than read as infinity.
    QTest::newRow("underflow reads as zero") << QByteArray("\"1e-400\"") << true << 0.0;
    QTest::newRow("overflow refused") << QByteArray("\"1e400\"") << false << 0.0;
    QTest::newRow("inf refused") << QByteArray("\"inf\"") << false << 0.0;
    QTest::newRow("nan refused") << QByteArray("\"nan\"") << false << 0.0;
    QTest::newRow("hex refused") << QByteArray("\"0x10\"") << false << 0.0;
    QTest::newRow("word refused") << QByteArray("\"abc\"") << false << 0.0;
    QTest::newRow("empty text refused") << QByteArray("\"\"") << false << 0.0;
    QTest::newRow("lone sign refused") << QByteArray("\"-\"") << false << 0.0;
    QTest::newRow("bare exponent refused") << QByteArray("\"1e\"") << false << 0.0;
    QTest::newRow("null refused") << QByteArray("null") << false << 0.0;
    QTest::newRow("list refused") << QByteArray("[1]") << false << 0.0;
    QTest::newRow("object refused") << QByteArray("{}") << false << 0.0;
}

void UtilTest::lenient_number()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, ok);
    QFETCH(double, expected);
    const auto parsed = parse_json(json);
    // QVERIFY leaves the slot when it fails, so the dereference below is reached only with a
    // parsed value.
    QVERIFY(parsed);
    const auto value = read_number(*parsed);
    QCOMPARE(value.has_value(), ok);
    if (ok)
        QCOMPARE(*value, expected);
    // The same grammar holds for settings values.
    if (parsed->is_string()) {
        // The text is passed on without its JSON quotes, wrapped in a QVariant. Only acceptance is
        // compared on this path, not the number.
        const auto from_variant = read_number(QVariant(json_text(*parsed)));
        QCOMPARE(from_variant.has_value(), ok);
    }
}

// Numbers and text follow different rules here. A JSON number loses its fraction towards zero, so
// -7.9 gives -7, but text must spell a whole number, so "4.5" is refused.
void UtilTest::lenient_integer_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qlonglong>("expected");
    QTest::newRow("integer") << QByteArray("-12") << true << -12LL;
    QTest::newRow("float truncates") << QByteArray("7.9") << true << 7LL;
    QTest::newRow("negative float truncates") << QByteArray("-7.9") << true << -7LL;
    QTest::newRow("bool") << QByteArray("true") << true << 1LL;
    QTest::newRow("digit text") << QByteArray("\" 42 \"") << true << 42LL;
    QTest::newRow("fraction text refused") << QByteArray("\"4.5\"") << false << 0LL;
    // A number beyond the 64-bit range is refused here, whereas truncate_to_int stops at the
    // limit.
    QTest::newRow("huge refused") << QByteArray("1e300") << false << 0LL;
    QTest::newRow("null refused") << QByteArray("null") << false << 0LL;
}

void UtilTest::lenient_integer()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, ok);
    QFETCH(qlonglong, expected);
    // The parse result is dereferenced without a check, so each row of the table has to be valid
    // JSON.
    const auto value = read_integer(*parse_json(json));
    QCOMPARE(value.has_value(), ok);
    if (ok)
        QCOMPARE(*value, expected);
}

// Null, zero and anything empty count as false. Text is judged by whether it is empty and not by
// what it says, so "false" and "0" are true, and a list holding one zero is true because it has an
// element.
void UtilTest::truthiness_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("expected");
    QTest::newRow("false") << QByteArray("false") << false;
    QTest::newRow("null") << QByteArray("null") << false;
    QTest::newRow("0") << QByteArray("0") << false;
    QTest::newRow("0.0") << QByteArray("0.0") << false;
    QTest::newRow("empty text") << QByteArray("\"\"") << false;
    QTest::newRow("empty list") << QByteArray("[]") << false;
    QTest::newRow("empty object") << QByteArray("{}") << false;
    QTest::newRow("true") << QByteArray("true") << true;
    QTest::newRow("-1") << QByteArray("-1") << true;
    QTest::newRow("text false is true") << QByteArray("\"false\"") << true;
    QTest::newRow("text 0 is true") << QByteArray("\"0\"") << true;
    QTest::newRow("list") << QByteArray("[0]") << true;
}

void UtilTest::truthiness()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, expected);
    QCOMPARE(json_truthy(*parse_json(json)), expected);
}

void UtilTest::case_folding_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("equal");
    QTest::newRow("ascii") << QStringLiteral("Layer") << QStringLiteral("LAYER") << true;
    // Folding can change the length: the sharp s becomes two letters, so six characters match
    // seven. Comparing character by character would fail here.
    QTest::newRow("sharp s") << QStringLiteral("Straße") << QStringLiteral("STRASSE") << true;
    QTest::newRow("capital sharp s") << QStringLiteral("\u1E9E") << QStringLiteral("ss") << true;
    QTest::newRow("dotted capital I is not plain i") << QStringLiteral("\u0130") << QStringLiteral("i") << false;
    QTest::newRow("dotted capital I folds to i + dot") << QStringLiteral("\u0130") << QStringLiteral("i\u0307") << true;
    // The capital sigma and the final small sigma both fold to the ordinary small sigma, so they
    // are equal although neither is the simple lower case of the other.
    QTest::newRow("greek sigma forms") << QStringLiteral("\u03A3") << QStringLiteral("\u03C2") << true;
    QTest::newRow("different") << QStringLiteral("Ink") << QStringLiteral("Inks") << false;
}

void UtilTest::case_folding()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, equal);
    QCOMPARE(equal_case_folded(a, b), equal);
    QCOMPARE(case_fold(QStringLiteral("ß")), QStringLiteral("ss"));
}

void UtilTest::line_splitting_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    // Empty text has no lines at all, not one empty line. This fits the rule that a final break
    // adds no line.
    QTest::newRow("empty") << QString() << QStringList();
    QTest::newRow("one line") << QStringLiteral("abc") << QStringList{QStringLiteral("abc")};
    QTest::newRow("LF") << QStringLiteral("a\nb") << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    QTest::newRow("CR") << QStringLiteral("a\rb") << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    QTest::newRow("CRLF is one break") << QStringLiteral("a\r\nb") << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    // Only CR followed by LF joins into one break. In the reverse order each character ends a
    // line, which leaves an empty line between them.
    QTest::newRow("LF CR is two") << QStringLiteral("a\n\rb")
                                  << QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")};
    QTest::newRow("line separator") << QStringLiteral("a\u2028b") << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    QTest::newRow("paragraph separator") << QStringLiteral("a\u2029b")
                                         << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    QTest::newRow("final break adds no line") << QStringLiteral("a\n") << QStringList{QStringLiteral("a")};
    QTest::newRow("blank lines kept") << QStringLiteral("\n\na") << QStringList{QString(), QString(), QStringLiteral("a")};
    QTest::newRow("tab is no break") << QStringLiteral("a\tb") << QStringList{QStringLiteral("a\tb")};
}

void UtilTest::line_splitting()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QCOMPARE(split_lines(text), lines);
}

// The rows are built for the limit of 8 passed in shown_line(). The expected text is the first
// line that is not blank, without its surrounding blanks, and an ellipsis follows when later text
// or characters past the limit are left out.
void UtilTest::shown_line_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    const QString more(QChar(0x2026));
    QTest::newRow("short") << QStringLiteral("Walk") << QStringLiteral("Walk");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("blanks only") << QStringLiteral(" \n\r\u2028 ") << QString();
    QTest::newRow("leading blank lines") << QString(5000, QLatin1Char('\n')) + QStringLiteral("  Run ") << QStringLiteral("Run");
    QTest::newRow("later lines") << QStringLiteral("Jump\r\nsecond") << QStringLiteral("Jump") + more;
    QTest::newRow("paragraph separator") << QStringLiteral("A\u2029B") << QStringLiteral("A") + more;
    // Text of exactly eight characters fits and gets no ellipsis. When text is cut, the ellipsis
    // comes on top of the eight.
    QTest::newRow("exactly the limit") << QString(8, QLatin1Char('x')) << QString(8, QLatin1Char('x'));
    QTest::newRow("cut") << QString(100000, QLatin1Char('x')) << QString(8, QLatin1Char('x')) + more;
    // At most four combining marks stay on one base character, so a huge run cannot stack up on a
    // single letter. This overlong run also ends the result with an ellipsis.
    QTest::newRow("combining marks") << QStringLiteral("e") + QString(100000, QChar(0x0301))
                                     << QStringLiteral("e") + QString(4, QChar(0x0301)) + more;
    QTest::newRow("a few marks kept") << QStringLiteral("a\u0301\u0302b") << QStringLiteral("a\u0301\u0302b");
    // Two of the six marks are dropped, but the line is still shown to its end, so no ellipsis is
    // added.
    QTest::newRow("marks beyond four dropped") << QStringLiteral("a") + QString(6, QChar(0x0308)) + QStringLiteral("b")
                                               << QStringLiteral("a") + QString(4, QChar(0x0308)) + QStringLiteral("b");
    // The emoji takes two UTF-16 units, so the text is 7 + 2 = 9 units long. Cutting at 8 would
    // leave half of a surrogate pair, so the whole character goes.
    QTest::newRow("no half character") << QStringLiteral("abcdefg\U0001F600") << QStringLiteral("abcdefg") + more;
}

void UtilTest::shown_line()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(morvane::shown_line(text, 8), shown);
}

void UtilTest::strict_utf8()
{
    QCOMPARE(decode_utf8_strict(QByteArray("caf\xc3\xa9")).value(), QStringLiteral("café"));
    // 0xC3 announces a second byte that never comes. The strict decoder returns no value instead
    // of putting in a replacement character.
    QVERIFY(!decode_utf8_strict(QByteArray("caf\xc3")).has_value());
    // The bytes 0xFF and 0xFE cannot occur anywhere in valid UTF-8.
    QVERIFY(!decode_utf8_strict(QByteArray("\xff\xfe")).has_value());
}

void UtilTest::zero_padding_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("text");
    // Qt Test turns a plain C string into a QString for this column, so the column type must stay
    // QString.
    QTest::newRow("zero") << qint64(0) << 6 << "000000";
    QTest::newRow("positive") << qint64(7) << 4 << "0007";
    // The width counts the minus sign: -5 at width 6 is the sign and five digits. Numbers that are
    // already wider are written in full and not cut.
    QTest::newRow("negative six") << qint64(-5) << 6 << "-00005";
    QTest::newRow("negative four") << qint64(-5) << 4 << "-005";
    QTest::newRow("wider than width") << qint64(1234567) << 6 << "1234567";
    QTest::newRow("negative as wide") << qint64(-12345) << 6 << "-12345";
    QTest::newRow("negative wider") << qint64(-123456) << 6 << "-123456";
    // The lowest 64-bit value has no positive counterpart, so negating it to get its digits would
    // overflow.
    QTest::newRow("lowest") << std::numeric_limits<qint64>::min() << 4 << "-9223372036854775808";
}

void UtilTest::zero_padding()
{
    QFETCH(qint64, value);
    QFETCH(int, width);
    QFETCH(QString, text);
    QCOMPARE(zero_padded(value, width), text);
}

void UtilTest::json_compact_ascii_form()
{
    Json project = Json::object();
    project["app"] = "Morvane 2D";
    project["version"] = "3.4.273";
    project["width"] = 1920;
    project["fps"] = 24.0;
    project["name"] = "Ünï 😀";
    project["zoom"] = 0.01;
    // The key "10" stays ahead of "9", so number-like keys are not put into numeric order.
    project["keys"] = Json::object({{"10", Json::array({1, 2})}, {"9", Json::array()}});
    // Insertion order, no blanks, integral doubles as "24.0", \u escapes with surrogate pairs.
    QCOMPARE(QByteArray::fromStdString(dump_compact_ascii(project)),
             QByteArray(R"({"app":"Morvane 2D","version":"3.4.273","width":1920,"fps":24.0,)"
                        R"("name":"\u00dcn\u00ef \ud83d\ude00","zoom":0.01,"keys":{"10":[1,2],"9":[]}})"));
    // Reading the text back shows that the two surrogate escapes join into one character again.
    const auto round_trip = parse_json(dump_compact_ascii(project));
    QVERIFY(round_trip);
    QCOMPARE(json_text((*round_trip)["name"]), QStringLiteral("Ünï 😀"));
}

void UtilTest::json_pretty_form()
{
    Json value = Json::object();
    value["name"] = "é";
    value["items"] = Json::array({1});
    // The pretty form indents by two spaces, keeps non-ASCII characters as they are and ends
    // without a line break.
    QCOMPARE(QString::fromStdString(dump_pretty_utf8(value)),
             QStringLiteral("{\n  \"name\": \"é\",\n  \"items\": [\n    1\n  ]\n}"));
}

// Doubles are written with the fewest digits that still read back as the same value, so 0.1 stays
// short while 0.1 + 0.2 needs seventeen digits. Whole values keep ".0" in the fixed form.
void UtilTest::json_number_text_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 24.0 << "24.0";
    QTest::newRow("zero") << 0.0 << "0.0";
    QTest::newRow("negative zero") << -0.0 << "-0.0";
    QTest::newRow("half size") << 960.0 << "960.0";
    QTest::newRow("ntsc rate") << 30000.0 / 1001.0 << "29.97002997002997";
    QTest::newRow("tenth") << 0.1 << "0.1";
    QTest::newRow("sum of tenths") << 0.1 + 0.2 << "0.30000000000000004";
    QTest::newRow("negative") << -12.5 << "-12.5";
    QTest::newRow("small fixed") << 0.0001 << "0.0001";
    // The form changes between 0.0001 and 0.00001 at the small end and between 1e15 and 1e16 at
    // the large end. Exponents carry a sign and at least two digits.
    QTest::newRow("small exponent") << 0.00001 << "1e-05";
    QTest::newRow("small with digits") << 1.5e-7 << "1.5e-07";
    QTest::newRow("large fixed") << 1e15 << "1000000000000000.0";
    QTest::newRow("large exponent") << 1e16 << "1e+16";
    QTest::newRow("huge") << 1.7976931348623157e308 << "1.7976931348623157e+308";
    QTest::newRow("smallest") << 5e-324 << "5e-324";
    // JSON has no spelling for NaN or infinity, so both are written as null and are left out of
    // the read-back check.
    QTest::newRow("nan") << nan_value << "null";
    QTest::newRow("inf") << inf << "null";
}

void UtilTest::json_number_text()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    const std::string written = morvane::json_number_text(value);
    QCOMPARE(QString::fromStdString(written), text);
    if (std::isfinite(value)) // reads back to the very same double
        QCOMPARE(parse_json(written)->get<double>(), value);
}

void UtilTest::json_streamed_document()
{
    // Pieces written one by one, drained midway, give the text of the whole value.
    Json whole = Json::object();
    whole["v"] = "5.12.2";
    whole["fr"] = 24.0;
    whole["assets"] = Json::array({Json::object({{"id", "image_0"}, {"p", "data:AAAA"}})});
    whole["none"] = Json::array();
    whole["meta"] = Json::object();
    // An indent of -1 selects the compact form and 2 the pretty one. Both must match the text that
    // dump_json gives for the whole value.
    for (const int indent : {-1, 2}) {
        JsonWriter writer(JsonForm{indent});
        writer.begin_object().key("v").value("5.12.2").key("fr").value(24.0);
        // The string for "p" is opened here and left open, so the text is taken from the writer in
        // the middle of a string.
        writer.key("assets").begin_array().begin_object().key("id").value("image_0").key("p").begin_string();
        // take() hands over the text so far and the writer carries on from there. If it kept a
        // copy, joining the two parts would repeat the beginning.
        std::string text = writer.take();
        writer.string_piece("data:").string_piece("AAAA").end_string().end_object().end_array();
        // One empty container is written by begin and end calls and the other as a finished value.
        // Both must come out as a bare pair of brackets, with no line break in the pretty form.
        writer.key("none").begin_array().end_array().key("meta").value(Json::object()).end_object();
        text += writer.take();
        QCOMPARE(QString::fromStdString(text), QString::fromStdString(dump_json(whole, JsonForm{indent})));
    }
    QCOMPARE(QString::fromStdString(dump_json(whole, JsonForm{})),
             QStringLiteral(R"({"v":"5.12.2","fr":24.0,"assets":[{"id":"image_0","p":"data:AAAA"}],"none":[],"meta":{}})"));
    QCOMPARE(QString::fromStdString(dump_json(Json::object({{"a", Json::array({1, Json::object({{"b", 2}})})}}), JsonForm{2})),
             QStringLiteral("{\n  \"a\": [\n    1,\n    {\n      \"b\": 2\n    }\n  ]\n}"));
}

void UtilTest::json_string_escapes_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ascii");
    QTest::addColumn<bool>("html");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("controls") << QByteArray("a\"\\\b\f\n\r\t\x01\x1f") << false << false
                              << QByteArray(R"("a\"\\\b\f\n\r\t\u0001\u001f")");
    QTest::newRow("non-ascii as itself") << QByteArray("é😀") << false << false << QByteArray("\"é😀\"");
    QTest::newRow("non-ascii escaped") << QByteArray("é😀") << true << false << QByteArray(R"("\u00e9\ud83d\ude00")");
    QTest::newRow("markup kept") << QByteArray("</script>&") << false << false << QByteArray("\"</script>&\"");
    // With the html option, "<", ">" and "&" become escapes, so the text cannot close a
    // surrounding script element. The slash and the exclamation mark stay as they are.
    QTest::newRow("markup escaped") << QByteArray("</script><!--&") << false << true
                                    << QByteArray(R"("\u003c/script\u003e\u003c!--\u0026")");
    // The html option also escapes these two separators although ascii is off. In the raw literal
    // the backslashes are real characters, while in the input column the compiler turns them into
    // the separators.
    QTest::newRow("line separators") << QByteArray("a\u2028b\u2029c") << false << true
                                     << QByteArray(R"("a\u2028b\u2029c")");
    QTest::newRow("line separators kept") << QByteArray("a\u2028b") << false << false << QByteArray("\"a\u2028b\"");
    // The literal is split because "b" is a hex digit and would be read as part of the escape
    // before it. Each bad byte becomes one replacement character.
    QTest::newRow("invalid utf-8") << QByteArray("a\xff" "b\xc3") << false << false << QByteArray("\"a\uFFFDb\uFFFD\"");
    // These three bytes encode a lone surrogate, which UTF-8 forbids, so each byte is replaced
    // separately.
    QTest::newRow("invalid utf-8 ascii") << QByteArray("\xed\xa0\x80") << true << false
                                         << QByteArray(R"("\ufffd\ufffd\ufffd")");
}

void UtilTest::json_string_escapes()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, ascii);
    QFETCH(bool, html);
    QFETCH(QByteArray, written);
    const std::string out = dump_json(Json(text.toStdString()), JsonForm{-1, ascii, html});
    QCOMPARE(QByteArray::fromStdString(out), written);
    QVERIFY(parse_json(out)); // always valid JSON text
}

void UtilTest::json_parse_refuses_garbage()
{
    QVERIFY(!parse_json(QByteArray("{\"a\":")).has_value());
    // The parser refuses a bad byte inside a string, whereas the writer replaces it.
    QVERIFY(!parse_json(QByteArray("\"\xff\"")).has_value());
    // Asking something other than an object for a member gives null, and json_text() gives its
    // fallback for a value that is not text.
    QCOMPARE(json_member(Json::array(), "x").is_null(), true);
    QCOMPARE(json_text(Json(3), QStringLiteral("fallback")), QStringLiteral("fallback"));
}

void UtilTest::cache_bounds_by_count_and_bytes()
{
    // The bounds are three entries and 100 bytes; the sizes are whatever the caller states on
    // insert.
    BoundedCache<int, QString> cache(3, 100);
    cache.insert(1, QStringLiteral("a"), 10);
    cache.insert(2, QStringLiteral("b"), 10);
    cache.insert(3, QStringLiteral("c"), 10);
    QVERIFY(cache.get(1)); // 1 is now the most recent
    cache.insert(4, QStringLiteral("d"), 10);
    QCOMPARE(cache.size(), std::size_t(3));
    QVERIFY(!cache.contains(2)); // least recently used went first
    QVERIFY(cache.contains(1));
    // The entries hold 30 bytes before this, so the new total is 105. Dropping 3, the least
    // recently used since get() moved 1 forward, leaves 95.
    cache.insert(5, QStringLiteral("e"), 75);
    QCOMPARE(cache.bytes(), std::size_t(95)); // 3 went for the bytes
    QCOMPARE(cache.keys(), (std::vector<int>{5, 4, 1}));
    // peek leaves the order alone: 1 is still the least recently used
    QVERIFY(cache.peek(1));
    // Had peek() moved 1 to the front, 4 would be dropped here instead of 1.
    cache.insert(6, QStringLiteral("f"), 10);
    QCOMPARE(cache.keys(), (std::vector<int>{6, 5, 4}));
    // the oldest key passing a test, leaving the order alone
    const auto oldest = [&](auto pick) { return cache.oldest_where(pick) ? *cache.oldest_where(pick) : -1; };
    QCOMPARE(oldest([](int) { return true; }), 4);
    QCOMPARE(oldest([](int key) { return key != 4; }), 5);
    QCOMPARE(oldest([](int key) { return key == 6; }), 6);
    QCOMPARE(oldest([](int) { return false; }), -1);
    QCOMPARE(cache.keys(), (std::vector<int>{6, 5, 4}));
    // replacing an entry updates its bytes
    cache.insert(6, QStringLiteral("g"), 5);
    // The old 10 bytes of entry 6 are taken off before the new 5 are added: 95 - 10 + 5 = 90.
    QCOMPARE(cache.bytes(), std::size_t(90));
    QCOMPARE(*cache.peek(6), QStringLiteral("g"));
}

void UtilTest::cache_keeps_an_oversized_newest_entry()
{
    BoundedCache<int, int> cache(10, 100);
    cache.insert(1, 1, 40);
    // An entry larger than the whole byte limit pushes out the others but stays itself, so bytes()
    // may exceed the limit until the next insert.
    cache.insert(2, 2, 500);
    QCOMPARE(cache.keys(), std::vector<int>{2});
    QCOMPARE(cache.bytes(), std::size_t(500));
    // Growing an old entry in place evicts the others, never the entry itself.
    cache.insert(3, 3, 10);
    QCOMPARE(cache.keys(), std::vector<int>{3});
    cache.insert(4, 4, 10);
    // The total becomes 95 + 10 = 105, and 4 is dropped although it was inserted after 3.
    cache.resize(3, 95);
    QCOMPARE(cache.keys(), std::vector<int>{3});
}

void UtilTest::cache_eviction_handler_and_removal()
{
    BoundedCache<int, int> cache(2, 1000);
    QList<int> evicted;
    // Key and value are packed into one number, so 107 shows that key 1 was evicted with value 7.
    cache.set_evict_handler([&evicted](const int& key, int& value) { evicted.append(key * 100 + value); });
    cache.insert(1, 7, 1);
    cache.insert(2, 8, 1);
    cache.insert(3, 9, 1);
    QCOMPARE(evicted, QList<int>{107});
    QVERIFY(cache.remove(2));
    QVERIFY(!cache.remove(2));
    cache.insert(4, 1, 1);
    cache.remove_if([](const int& key, const int&) { return key == 3; });
    cache.clear();
    QCOMPARE(evicted, QList<int>{107}); // explicit removal never calls the handler
    QCOMPARE(cache.bytes(), std::size_t(0));
}

void UtilTest::cache_limits_shrink()
{
    BoundedCache<QString, int> cache(8, 1000);
    for (int i = 0; i < 8; ++i)
        cache.insert(QString::number(i), i, 100);
    // New limits take effect at once. The 800 bytes shrink to 200, because a third entry of 100
    // would pass 250.
    cache.set_limits(8, 250);
    QCOMPARE(cache.size(), std::size_t(2));
    QCOMPARE(cache.keys(), (std::vector<QString>{QStringLiteral("7"), QStringLiteral("6")}));
    // A count limit of zero empties the cache, including the newest entry.
    cache.set_limits(0, 250);
    QVERIFY(cache.empty());
}

// Pinned entries stay through every trim, even when they alone exceed the bounds, and go at
// the first trim after their release.
void UtilTest::cache_never_evicts_pinned_entries()
{
    BoundedCache<int, int> cache(3, 100);
    std::vector<int> pinned{1, 2};
    QList<int> evicted;
    cache.set_evict_handler([&evicted](const int& key, int&) { evicted.append(key); });
    // The check reads the vector by reference, so later changes to it count at the next trim
    // without setting the check again.
    cache.set_pin_check([&pinned](const int& key) { return std::find(pinned.begin(), pinned.end(), key) != pinned.end(); });
    cache.insert(1, 1, 60);
    cache.insert(2, 2, 60); // over the bytes with pinned entries only
    QCOMPARE(cache.keys(), (std::vector<int>{2, 1}));
    cache.insert(3, 3, 10); // the newest stays too
    QCOMPARE(cache.keys(), (std::vector<int>{3, 2, 1}));
    cache.insert(4, 4, 10); // the unpinned older entry goes, the pinned ones around it stay
    QCOMPARE(cache.keys(), (std::vector<int>{4, 2, 1}));
    cache.resize(4, 50);
    // Entry 4 goes although it is the newest, since the other two are pinned. They remain with 120
    // bytes against a limit of 10, which is why over_limits() is true below.
    cache.set_limits(1, 10);
    QCOMPARE(cache.keys(), (std::vector<int>{2, 1}));
    QVERIFY(cache.over_limits());
    QCOMPARE(evicted, (QList<int>{3, 4}));
    pinned = {1};
    cache.trim();
    QCOMPARE(cache.keys(), std::vector<int>{1});
    pinned.clear();
    // Inserting trims as well: 1 is no longer pinned and goes, and the new entry fits both limits
    // exactly or better, with one entry and 5 bytes.
    cache.insert(5, 5, 5);
    QCOMPARE(cache.keys(), std::vector<int>{5});
    QCOMPARE(evicted, (QList<int>{3, 4, 2, 1}));
    QVERIFY(!cache.over_limits());
}

void UtilTest::error_hierarchy()
{
    try {
        throw ArchiveVerificationError(QStringLiteral("The saved project could not be verified"));
    } catch (const ArchiveError& error) {
        // Reaching this handler shows that the verification error derives from ArchiveError.
        // Catching by reference keeps the full object, and what() must carry the same message as
        // UTF-8.
        QCOMPARE(error.message(), QStringLiteral("The saved project could not be verified"));
        QCOMPARE(QString::fromUtf8(error.what()), error.message());
        QVERIFY(dynamic_cast<const MorvaneError*>(&error));
    }
}

// The .moc include that follows is needed because the Q_OBJECT class is defined in a source file,
// not in a header.
MORVANE_TEST_MAIN(UtilTest)
#include "test_util.moc"
