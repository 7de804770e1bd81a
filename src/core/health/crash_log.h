#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include <QString>
#include <QStringList>

namespace morvane {

inline constexpr const char* CRASH_LOG_FOLDER = "logs";
inline constexpr const char* CRASH_LOG_NAME = "Morvane2D_crash.log";
inline constexpr const char* PREVIOUS_CRASH_LOG_NAME = "Morvane2D_crash.previous.log";
// A log above this size is moved to the previous-log name before the next record.
inline constexpr std::uint64_t CRASH_LOG_ROTATE_BYTES = 2 * 1024 * 1024;

// Appends one crash record (a blank line, 72 "=", the local time, the stack outermost call
// first, then "type: value") to the crash log in the "logs" folder of the user's data folder.
// Safe from any thread and inside failure hooks: never throws and takes no lock. Returns the
// path of the log, or an empty text when nothing was written (no private folder, a refused or
// unwritable file).
QString append_crash_record(const QString& failure_type, const QString& failure_value,
                            const QStringList& stack) noexcept;

// Records `failure` (an exception in flight in a catch block or a terminate handler) with its
// demangled type name, its message and the calling thread's current stack.
QString append_crash_record(std::exception_ptr failure) noexcept;

// The calling thread's stack, outermost call first, one demangled frame per entry, leaving out
// this function and the `skip` innermost callers. Empty where the platform cannot tell.
std::vector<std::string> current_stack(int skip = 0) noexcept;

// A compiler-mangled name made readable; the name itself when it cannot be demangled.
std::string demangled_name(const char* name);

// The demangled type name and the message of `failure` ("unknown failure" and an empty message
// when neither can be told).
struct FailureDescription {
    std::string type;
    std::string message;
};
FailureDescription describe_failure(std::exception_ptr failure);

// The text of one record as appended; invalid UTF-8 in the parts becomes "?". `local_time` is the
// formatted time stamp.
std::string crash_record_text(std::string_view local_time, std::string_view failure_type,
                              std::string_view failure_value, const std::vector<std::string>& stack);

// Bytes that are not valid UTF-8 replaced by "?", one per byte.
std::string valid_utf8(std::string_view text);

// UTF-8 of `text` with every lone surrogate written as "?".
std::string utf8_with_lone_surrogates_replaced(const QString& text);

} // namespace morvane
