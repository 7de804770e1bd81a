#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

namespace morvane {

// Every file format whose key order or form is fixed is written through this type: keys keep
// insertion order, integral doubles print as "24.0".
using Json = nlohmann::ordered_json;

// How a value is written. Numbers are the same in every form: integers as themselves, other
// numbers as the shortest text that reads back to the same double, with ".0" on whole values
// ("24.0") and an exponent below 1e-4 and from 1e16 on ("1e-05", "1e+16"); NaN and infinities,
// which JSON cannot hold, as null. Invalid UTF-8 in a string is written as U+FFFD.
struct JsonForm {
    int indent = -1;        // spaces per level with a line per member; below 0 compact, no blanks
    bool ascii = false;     // every non-ASCII character as "\u00e9" (surrogate pairs beyond the BMP)
    bool html_safe = false; // "<", ">", "&", U+2028 and U+2029 escaped, for text inside a <script>
};

// The number text of JsonForm.
std::string json_number_text(double value);

std::string dump_json(const Json& value, const JsonForm& form);

// Compact form with every non-ASCII character escaped.
std::string dump_compact_ascii(const Json& value);

// Two-space indented UTF-8 form.
std::string dump_pretty_utf8(const Json& value);

// Writes one JSON document piece by piece into a text buffer that the caller may drain at any
// point (take()), so that a document holding large strings is streamed into a file instead of
// being built whole. Calls must form one valid document; the writer adds the separators and the
// indentation. A whole Json value may stand wherever a value goes.
class JsonWriter {
public:
    explicit JsonWriter(JsonForm form = {}) : _form(form) { }

    JsonWriter& begin_object();
    JsonWriter& end_object();
    JsonWriter& begin_array();
    JsonWriter& end_array();
    JsonWriter& key(std::string_view name);
    JsonWriter& value(const Json& value);

    // A string value written in pieces (each piece whole UTF-8 characters).
    JsonWriter& begin_string();
    JsonWriter& string_piece(std::string_view text);
    JsonWriter& end_string();

    const std::string& text() const { return _out; }
    // The text written since the last take.
    std::string take() { return std::exchange(_out, std::string()); }

private:
    void before_value();
    void close(char bracket);
    void newline(std::size_t depth);
    void write(const Json& value);
    void write_string(std::string_view text);
    void write_escaped(std::string_view text);

    struct Level {
        bool object;
        bool empty = true;
    };
    JsonForm _form;
    std::string _out;
    std::vector<Level> _open;
    bool _after_key = false;
};

// What a parse may build from outside data. Both bounds are checked while parsing, before the
// values exist: nesting beyond `max_depth` would overflow the stack of every recursive reader
// (and of the value's own copy and comparison), and `max_values` bounds the memory that a small
// text can expand into.
struct JsonLimits {
    int max_depth = 256;
    std::size_t max_values = 4'000'000; // every value, object key and container counts one
};

// Parses UTF-8 JSON text; no value on malformed or non-UTF-8 input, or input beyond `limits`,
// and then `error` (when given) ends a sentence about the text: "is not valid UTF-8 JSON",
// "nests deeper than 256 levels", "holds more than 4000000 values". Time grows linearly with
// the input: object members are indexed while parsing; a repeated key keeps its first place
// and its last value. Never throws, except std::bad_alloc.
std::optional<Json> parse_json(const QByteArray& bytes, QString* error = nullptr, const JsonLimits& limits = {});
std::optional<Json> parse_json(std::string_view text, QString* error = nullptr, const JsonLimits& limits = {});

// Appends a member without looking for an earlier one of the same key (ordered_json's own
// insertion searches the whole object, which makes building n members quadratic). The caller
// guarantees that `key` is new, as when writing the keys of a std::map.
void append_member(Json& object, std::string key, Json value);

inline std::string to_std(const QString& text) { return text.toStdString(); }
inline QString to_qstring(const std::string& text) { return QString::fromStdString(text); }

// Text of a JSON string, or `fallback` for any other JSON type.
QString json_text(const Json& value, const QString& fallback = {});

// A member of a JSON object, or null when `object` is no object or has no such key.
const Json& json_member(const Json& object, std::string_view key);

} // namespace morvane
