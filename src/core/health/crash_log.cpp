/*
 * Builds crash records as UTF-8 text and hands them to the platform layer to append to a log in
 * the user data folder. Both append_crash_record overloads end in the same two steps:
 * crash_record_text lays the record out, then write_record stores it and returns the log's path.
 * One overload takes text and frames from the caller, the other derives them from an exception
 * with describe_failure and current_stack. Text passes through a repair step on its way in, so
 * malformed input costs single characters and not the record. The entry points that write are
 * noexcept and report failure as an empty path.
 */
#include "core/health/crash_log.h"

#include <cstdlib>
#include <ctime>
#include <typeinfo>

#if defined(__GNUC__)
#include <cxxabi.h>
#endif
#if defined(__GLIBC__)
#include <execinfo.h>
#endif

#include "core/health/data_folder.h"
#include "core/health/platform.h"

namespace morvane {

namespace {

// Appends c as one to four UTF-8 bytes. Surrogates are not checked for here, so callers must
// filter them out first. U+20AC takes the three-byte branch and becomes E2 82 AC.
void append_code_point(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Length of the valid UTF-8 sequence at the start of `text`, 0 when it is not one.
std::size_t sequence_length(std::string_view text)
{
    // Reads without a bounds check, so text must not be empty; valid_utf8 ensures that by its loop
    // condition.
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const auto continuation = [&](std::size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return i < text.size() && byte(i) >= low && byte(i) <= high;
    };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF)
        return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // No overlong forms (E0) and no surrogates (ED).
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return continuation(1, low, high) && continuation(2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // After F0 a second byte below 90 would be an overlong form; after F4 one above 8F would
        // pass U+10FFFF.
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
    }
    // Reached by stray continuation bytes (80 to BF) and by C0, C1 and F5 to FF, none of which can
    // start a sequence.
    return 0;
}

std::string local_time_text()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
#if defined(_WIN32)
    // The two platform calls take their arguments in opposite order and signal failure
    // differently: nonzero here, null below.
    if (localtime_s(&parts, &now) != 0)
        return {};
#else
    if (!localtime_r(&now, &parts))
        return {};
#endif
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return std::string(text, length);
}

// Writes a finished record to the log; the path, or empty when nothing was written.
QString write_record(const std::string& record) noexcept
{
    // The function is noexcept, so an exception from the path or string work that got past this
    // block would end the process.
    try {
        const auto folder = user_data_folder();
        if (!folder)
            return {};
        const std::filesystem::path logs = *folder / CRASH_LOG_FOLDER;
        if (!health_platform::append_record(logs, CRASH_LOG_NAME, PREVIOUS_CRASH_LOG_NAME, CRASH_LOG_ROTATE_BYTES,
                                            record))
            return {};
        return path_text(logs / CRASH_LOG_NAME);
    } catch (...) {
        return {};
    }
}

#if defined(__GLIBC__)
// "binary(mangled+0x1f) [0x4005d4]" with the mangled name made readable.
std::string readable_frame(const char* symbol)
{
    std::string frame(symbol);
    const std::size_t open = frame.find('(');
    // The search starts at the parenthesis so that a plus sign in the binary's path is not
    // mistaken for the offset.
    const std::size_t plus = frame.find_first_of("+)", open == std::string::npos ? 0 : open);
    // A frame such as "app(+0x1f)" has no name between the parenthesis and the offset and is
    // returned unchanged.
    if (open == std::string::npos || plus == std::string::npos || plus == open + 1)
        return frame;
    const std::string mangled = frame.substr(open + 1, plus - open - 1);
    return frame.substr(0, open + 1) + demangled_name(mangled.c_str()) + frame.substr(plus);
}
#endif

} // namespace

// Replaces each byte that starts no valid sequence with one question mark and resumes at the next
// byte. A cut-off E2 82 at the end thus gives two marks. The result is never longer than the
// input, so the reservation suffices.
std::string valid_utf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = sequence_length(text);
        if (length == 0) {
            out += '?';
            text.remove_prefix(1);
        } else {
            out.append(text.substr(0, length));
            text.remove_prefix(length);
        }
    }
    return out;
}

std::string utf8_with_lone_surrogates_replaced(const QString& text)
{
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        // The bounds test comes before the look at the next unit, so a high surrogate at the very
        // end counts as a lone one. The pair D83D DE00 becomes U+1F600, and the extra increment
        // steps over its low half.
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            append_code_point(out, QChar::surrogateToUcs4(unit, text[i + 1].unicode()));
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            out += '?';
        } else {
            append_code_point(out, unit);
        }
    }
    return out;
}

// Falls back to the name as given when it cannot be demangled, and gives an empty string for null.
std::string demangled_name(const char* name)
{
    if (!name)
        return {};
#if defined(__GNUC__)
    int status = -1;
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status == 0 && readable) {
        std::string result(readable);
        // __cxa_demangle allocates the buffer with malloc, so it is released with free and not
        // delete.
        std::free(readable);
        return result;
    }
    std::free(readable);
#endif
    return name;
}

// Frames with index 0 to skip are dropped: with 10 captured and skip 1, indices 9 down to 2
// remain. The list is empty without glibc.
std::vector<std::string> current_stack(int skip) noexcept
{
    std::vector<std::string> frames;
#if defined(__GLIBC__)
    try {
        void* addresses[128];
        const int count = ::backtrace(addresses, 128);
        char** symbols = ::backtrace_symbols(addresses, count);
        if (!symbols)
            return frames;
        // backtrace lists the innermost call first; frame 0 is this function.
        for (int i = count - 1; i > skip; --i)
            frames.push_back(readable_frame(symbols[i]));
        std::free(symbols);
    } catch (...) {
        // A partly filled list is dropped, and crash_record_text then leaves out the stack
        // section.
        frames.clear();
    }
#else
    (void)skip;
#endif
    return frames;
}

// Expects the frames outermost first, as its heading says and current_stack delivers them. Running
// valid_utf8 over text that is already valid changes nothing.
std::string crash_record_text(std::string_view local_time, std::string_view failure_type,
                              std::string_view failure_value, const std::vector<std::string>& stack)
{
    std::string record = "\n";
    record.append(72, '=');
    record += '\n';
    record.append(local_time);
    record += '\n';
    if (!stack.empty()) {
        record += "Stack (outermost call first):\n";
        for (const std::string& frame : stack) {
            record += "  ";
            record += valid_utf8(frame);
            record += '\n';
        }
    }
    record += valid_utf8(failure_type);
    record += ": ";
    record += valid_utf8(failure_value);
    record += '\n';
    return record;
}

// The QString conversions allocate, so they stay inside the try block along with the write.
QString append_crash_record(const QString& failure_type, const QString& failure_value,
                            const QStringList& stack) noexcept
{
    try {
        std::vector<std::string> frames;
        frames.reserve(static_cast<std::size_t>(stack.size()));
        for (const QString& frame : stack)
            frames.push_back(utf8_with_lone_surrogates_replaced(frame));
        return write_record(crash_record_text(local_time_text(), utf8_with_lone_surrogates_replaced(failure_type),
                                              utf8_with_lone_surrogates_replaced(failure_value), frames));
    } catch (...) {
        return {};
    }
}

FailureDescription describe_failure(std::exception_ptr failure)
{
    FailureDescription description{"unknown failure", {}};
    // Rethrowing a null exception_ptr is undefined behaviour, so it is answered first with the
    // default description.
    if (!failure)
        return description;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        // typeid on the reference gives the thrown object's dynamic type, not std::exception.
        description.type = demangled_name(typeid(error).name());
        description.message = error.what();
    } catch (...) {
#if defined(__GNUC__)
        // Something thrown that is not a std::exception, such as an int, still yields its type
        // name here, while the message stays empty.
        if (const std::type_info* info = abi::__cxa_current_exception_type())
            description.type = demangled_name(info->name());
#endif
    }
    return description;
}

QString append_crash_record(std::exception_ptr failure) noexcept
{
    try {
        const FailureDescription failed = describe_failure(failure);
        // The stack is captured at this call, so it shows where the failure is being reported, not
        // where it was thrown. Skip 1 also leaves out this function's own frame.
        return write_record(crash_record_text(local_time_text(), failed.type, failed.message, current_stack(1)));
    } catch (...) {
        return {};
    }
}

} // namespace morvane
