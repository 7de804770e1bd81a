/*
 * Turns JSON text into values within limits on count and nesting, and turns values back into text
 * in a form the caller picks. Going in, the parser sends events to a LimitedBuilder, which returns
 * false to stop the parse and keeps the message that parse_json hands out. Going out, a JsonWriter
 * keeps a stack of open levels that decides commas, line breaks and indentation, and a flag that
 * lets a value follow its key on the same line. When the writer is driven call by call, each begin
 * needs its matching end. The last functions append and read members and tolerate a value of the
 * wrong type.
 */
#include "core/util/json.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace morvane {

namespace {

using Members = Json::object_t::Container;

// Builds the value from the parser's events with the bounds of JsonLimits. The members of an
// open object gather in a reusable list per depth (looked up linearly while few, through a hash
// index once many) and become the object in one allocation when it closes, so an object of n
// members costs O(n) instead of ordered_json's O(n^2) insertion.
class LimitedBuilder {
public:
    explicit LimitedBuilder(const JsonLimits& limits) : _limits(limits) { }

    // Moves the result out, so it is good for one call, after a parse that succeeded; a stopped
    // parse leaves a partial root.
    Json take() { return std::move(_root); }
    const QString& error() const { return _error; }

    bool null() { return value(Json()); }
    bool boolean(bool v) { return value(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return value(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return value(Json(v)); }
    // The parser's source text for the number is dropped, so its original spelling, such as 1.50,
    // does not survive a round trip.
    bool number_float(Json::number_float_t v, const Json::string_t&) { return value(Json(v)); }
    bool string(Json::string_t& v) { return value(Json(std::move(v))); }
    bool binary(Json::binary_t& v) { return value(Json(Json::binary_t(std::move(v)))); }

    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    // A repeated name reuses its first position and the later value overwrites the earlier one:
    // {"a":1,"b":2,"a":3} becomes a = 3, then b = 2.
    bool key(Json::string_t& name)
    {
        // Names count towards max_values as well as values, so {"a":1} uses three: the object, the
        // name and the number.
        if (!count())
            return false;
        Open& top = _open.back();
        Staged& members = _staged[_open.size() - 1];
        std::size_t at = members.size();
        if (top.index.empty() && members.size() < LINEAR_LOOKUP) {
            for (std::size_t i = 0; i < members.size(); ++i) {
                if (members[i].first == name) {
                    at = i;
                    break;
                }
            }
            // The name about to be added is the eighth, so the index starts here with the seven
            // already staged; from then on this object is looked up through it.
            if (at == members.size() && members.size() + 1 == LINEAR_LOOKUP)
                top.index.rebuild(members);
        } else {
            at = top.index.find(members, name);
        }
        if (at == members.size()) {
            members.emplace_back(std::move(name), nullptr);
            // Runs after the append because the index reads the name back from the list; the local
            // name has been moved from.
            if (!top.index.empty())
                top.index.insert(members, at);
        }
        // One slot for all depths is enough: a nested object overwrites it, but the outer object
        // gets another key event before its next value.
        _slot = at;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&)
    {
        // Keeps a message that is already set, so a broken limit is not reported as bad syntax.
        if (_error.isEmpty())
            _error = QStringLiteral("is not valid UTF-8 JSON");
        return false;
    }

private:
    static constexpr std::size_t LINEAR_LOOKUP = 8;
    using Staged = std::vector<std::pair<std::string, Json>>;

    // Open addressing over member positions, with each key's hash kept beside it: no node to
    // allocate per member, and a probe compares text only when the hashes agree.
    class MemberIndex {
    public:
        bool empty() const { return _slots.empty(); }

        // Sizes the table to a power of two, which the masks in find and place rely on, with at
        // least 2n + 2 slots for n members. Eight members need 18, so they get 32.
        void rebuild(const Staged& members)
        {
            std::size_t size = 16;
            while (size < members.size() * 2 + 2)
                size *= 2;
            _slots.assign(size, Slot{});
            for (std::size_t i = 0; i < members.size(); ++i)
                place(hash(members[i].first), i);
        }

        // The position of `name`, or members.size() when it is not there.
        std::size_t find(const Staged& members, const std::string& name) const
        {
            // Needs a table that has been built: the mask is meaningless without slots. The probe
            // has no end condition of its own and stops because at least half of the slots are
            // empty.
            const std::size_t h = hash(name);
            for (std::size_t i = h & (_slots.size() - 1);; i = (i + 1) & (_slots.size() - 1)) {
                const Slot& slot = _slots[i];
                if (slot.position == 0)
                    return members.size();
                if (slot.hash == h && members[slot.position - 1].first == name)
                    return slot.position - 1;
            }
        }

        void insert(const Staged& members, std::size_t position)
        {
            // Keeps the table at most half full. With 32 slots the 15th member still fits, as 16 *
            // 2 is 32, and the 16th makes it 34 and doubles the table.
            if ((members.size() + 1) * 2 > _slots.size())
                rebuild(members); // places every member, the new one included
            else
                place(hash(members[position].first), position);
        }

    private:
        struct Slot {
            std::size_t hash = 0;
            std::size_t position = 0; // member position + 1; 0 is an empty slot
        };

        static std::size_t hash(const std::string& text) { return std::hash<std::string>{}(text); }

        // Does not look for an equal name; callers place a position only once, after a lookup has
        // shown that the name is new.
        void place(std::size_t h, std::size_t position)
        {
            std::size_t i = h & (_slots.size() - 1);
            while (_slots[i].position != 0)
                i = (i + 1) & (_slots.size() - 1);
            _slots[i] = Slot{h, position + 1};
        }

        std::vector<Slot> _slots;
    };

    struct Open {
        Json* value; // where the container goes
        bool object;
        MemberIndex index; // objects of LINEAR_LOOKUP members and more
    };

    // The total runs over the whole text and does not drop when a container closes. Exactly
    // max_values entries are accepted, and the next one stops the parse.
    bool count()
    {
        if (++_values <= _limits.max_values)
            return true;
        _error = QStringLiteral("holds more than %1 values").arg(_limits.max_values);
        return false;
    }

    // Where the next value goes. Nothing it points into moves while the value is open: an open
    // container's parent only grows after it closes.
    Json* place(Json&& v)
    {
        if (_open.empty()) {
            _root = std::move(v);
            return &_root;
        }
        const Open& top = _open.back();
        if (!top.object) {
            auto& elements = top.value->get_ref<Json::array_t&>();
            elements.push_back(std::move(v));
            return &elements.back();
        }
        // The value replaces the null staged by key(), or the earlier value of a repeated name.
        Json& slot = _staged[_open.size() - 1][_slot].second;
        slot = std::move(v);
        return &slot;
    }

    bool value(Json&& v)
    {
        if (!count())
            return false;
        place(std::move(v));
        return true;
    }

    bool open(bool object)
    {
        if (!count())
            return false;
        // Checked before the container is added, so max_depth containers may be open at once: a
        // limit of 1 takes [1] and refuses [[1]].
        if (static_cast<int>(_open.size()) >= _limits.max_depth) {
            _error = QStringLiteral("nests deeper than %1 levels").arg(_limits.max_depth);
            return false;
        }
        // Must come before the push: place() puts the value into the innermost open container,
        // which has to be the parent still.
        Json* at = place(object ? Json::object() : Json::array());
        _open.push_back(Open{at, object, {}});
        // Growing the outer list moves the inner lists but not their elements, so the pointers
        // held in _open stay valid. Arrays get a list too, unused, so that list and depth share an
        // index.
        if (_staged.size() < _open.size())
            _staged.emplace_back();
        return true;
    }

    bool close()
    {
        if (_open.back().object) {
            Staged& members = _staged[_open.size() - 1];
            auto& object = _open.back().value->get_ref<Json::object_t&>();
            // Exact room up front means that appending never reallocates the object.
            object.reserve(members.size());
            // Appends through the underlying vector, which skips the ordered map's search for an
            // equal key; key() has already merged repeated names.
            for (auto& [name, value] : members)
                object.Members::emplace_back(std::move(name), std::move(value));
            members.clear(); // keeps its room for the next object at this depth
        }
        _open.pop_back();
        return true;
    }

    JsonLimits _limits;
    Json _root;
    std::vector<Open> _open;
    std::vector<Staged> _staged; // per depth
    std::size_t _slot = 0;       // the member of the innermost open object that the next value fills
    std::size_t _values = 0;
    QString _error;
};

} // namespace

// Writes a double so that it reads back as the same double and still as a floating-point number: a
// whole value keeps ".0", as in 1500.0. JSON has no infinity or NaN, so those become null.
std::string json_number_text(double value)
{
    if (!std::isfinite(value))
        return "null";
    // The shortest digits that read back to the same double, in scientific form: "-1.25e+03".
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (ec != std::errc())
        return "null";
    const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    const std::size_t e = text.find('e');
    const bool negative = text.front() == '-';
    // The significant digits without sign or point: "-1.25e+03" gives "125" and an exponent of 3.
    std::string digits;
    for (char c : text.substr(negative ? 1 : 0, e - (negative ? 1 : 0)))
        if (c != '.')
            digits += c;
    int exponent = 0;
    // from_chars accepts a minus but no plus, so only the plus is skipped.
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);

    std::string out = negative ? "-" : "";
    const int size = static_cast<int>(digits.size());
    // Exponents from -4 to 15 are written out in full: 0.0001 stays as it is, while 0.00001
    // becomes 1e-05 and 1e16 becomes 1e+16.
    if (exponent < -4 || exponent >= 16) {
        out += digits[0];
        if (size > 1)
            out += '.' + digits.substr(1);
        const int magnitude = exponent < 0 ? -exponent : exponent;
        out += exponent < 0 ? "e-" : "e+";
        if (magnitude < 10)
            out += '0';
        out += std::to_string(magnitude); // plain digits: no locale reaches them
        return out;
    }
    // Three cases by where the point falls: 0.05 has digits "5" and point -1, giving "0." + "0" +
    // "5"; 1500 has "15" and point 4, so two zeros and ".0" follow; 12.5 has "125" and point 2,
    // which splits the digits.
    const int point = exponent + 1; // digits before the decimal point
    if (point <= 0)
        out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    else if (point >= size)
        out += digits + std::string(static_cast<std::size_t>(point - size), '0') + ".0";
    else
        out += digits.substr(0, static_cast<std::size_t>(point)) + '.' + digits.substr(static_cast<std::size_t>(point));
    return out;
}

JsonWriter& JsonWriter::begin_object()
{
    before_value();
    _out += '{';
    _open.push_back(Level{true});
    return *this;
}

JsonWriter& JsonWriter::begin_array()
{
    before_value();
    _out += '[';
    _open.push_back(Level{false});
    return *this;
}

JsonWriter& JsonWriter::end_object()
{
    close('}');
    return *this;
}

JsonWriter& JsonWriter::end_array()
{
    close(']');
    return *this;
}

// Pops first, so the bracket lines up with the line that opened the container. An empty container
// gets no line break and stays {} or [].
void JsonWriter::close(char bracket)
{
    const bool empty = _open.back().empty;
    _open.pop_back();
    if (!empty)
        newline(_open.size());
    _out += bracket;
}

// Needs an open object. It writes the comma and line break for the whole member and sets the flag
// that stops before_value() from writing them again.
JsonWriter& JsonWriter::key(std::string_view name)
{
    Level& level = _open.back();
    if (!level.empty)
        _out += ',';
    level.empty = false;
    newline(_open.size());
    write_string(name);
    _out += _form.indent >= 0 ? ": " : ":";
    _after_key = true;
    return *this;
}

JsonWriter& JsonWriter::value(const Json& value)
{
    before_value();
    write(value);
    return *this;
}

// Starts a string value that can be written in pieces, so a long text need not be held in one
// buffer; end_string() closes it.
JsonWriter& JsonWriter::begin_string()
{
    before_value();
    _out += '"';
    return *this;
}

// Each piece is decoded on its own, so it must not end inside a multi-byte character: both halves
// would come out as replacement characters.
JsonWriter& JsonWriter::string_piece(std::string_view text)
{
    write_escaped(text);
    return *this;
}

JsonWriter& JsonWriter::end_string()
{
    _out += '"';
    return *this;
}

// Every value passes here once before its text. After a key there is nothing to add, at the top
// level there is no separator, and in an array the comma is left out for the first element.
void JsonWriter::before_value()
{
    if (_after_key) {
        _after_key = false;
        return;
    }
    if (_open.empty())
        return;
    Level& level = _open.back();
    if (!level.empty)
        _out += ',';
    level.empty = false;
    newline(_open.size());
}

void JsonWriter::newline(std::size_t depth)
{
    if (_form.indent < 0)
        return;
    _out += '\n';
    _out.append(depth * static_cast<std::size_t>(_form.indent), ' ');
}

// Writes the value only, since value() has already dealt with the separator. Containers therefore
// push their level directly: begin_object() or begin_array() would add a second separator. Members
// and elements go back through value(), so the call stack grows with the nesting.
void JsonWriter::write(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::object:
        _out += '{';
        _open.push_back(Level{true});
        for (const auto& [name, member] : value.items()) {
            key(name);
            this->value(member);
        }
        close('}');
        break;
    case Json::value_t::array:
        _out += '[';
        _open.push_back(Level{false});
        for (const Json& element : value)
            this->value(element);
        close(']');
        break;
    case Json::value_t::string:
        write_string(value.get_ref<const std::string&>());
        break;
    case Json::value_t::boolean:
        _out += value.get<bool>() ? "true" : "false";
        break;
    case Json::value_t::number_integer:
        _out += std::to_string(value.get<Json::number_integer_t>());
        break;
    case Json::value_t::number_unsigned:
        _out += std::to_string(value.get<Json::number_unsigned_t>());
        break;
    case Json::value_t::number_float:
        _out += json_number_text(value.get<double>());
        break;
    case Json::value_t::binary: // never built from text; written as nlohmann would not, as null
    case Json::value_t::discarded:
    case Json::value_t::null:
        _out += "null";
        break;
    }
}

void JsonWriter::write_string(std::string_view text)
{
    _out += '"';
    write_escaped(text);
    _out += '"';
}

namespace {

// The code point starting at text[i] and its length in bytes, or length 0 when the bytes there
// are no well-formed UTF-8 (overlong forms, surrogates and values beyond U+10FFFF included).
std::pair<char32_t, std::size_t> decode_utf8_at(std::string_view text, std::size_t i)
{
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    char32_t code = 0;
    char32_t lowest = 0;
    // The bytes c0 and c1 could only start overlong forms and f5 upwards only values beyond the
    // range, so neither is accepted as a lead.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2, code = lead & 0x1f, lowest = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3, code = lead & 0x0f, lowest = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4, code = lead & 0x07, lowest = 0x10000;
    } else {
        return {0, 0};
    }
    if (i + length > text.size())
        return {0, 0};
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xc0) != 0x80)
            return {0, 0};
        // Each continuation byte adds six bits: e2 82 ac gives 2, then 0x82, then 0x20ac, the euro
        // sign.
        code = (code << 6) | (byte(i + k) & 0x3f);
    }
    // Catches what the lead byte alone cannot show: e0 80 80 decodes to 0, below 0x800, and ed a0
    // 80 to the surrogate 0xd800.
    if (code < lowest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return {0, 0};
    return {code, length};
}

// Writes exactly four digits, highest first, so the unit must fit in 16 bits; larger code points
// are split into surrogates before the call.
void append_u_escape(std::string& out, unsigned unit)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += hex[(unit >> shift) & 0xf];
}

} // namespace

// Copies unchanged bytes in runs and breaks a run only where something must be replaced. Malformed
// input does not fail: each offending byte becomes U+FFFD, so the output is well-formed UTF-8
// whatever comes in.
void JsonWriter::write_escaped(std::string_view text)
{
    std::size_t plain = 0; // start of the run of bytes copied as they are
    const auto flush = [&](std::size_t at) { _out.append(text.substr(plain, at - plain)); };
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const auto [code, length] = decode_utf8_at(text, i);
            // U+2028 and U+2029 are legal in JSON but were line ends in older JavaScript string
            // literals, which matters for text placed in a script.
            const bool escape = length == 0 || _form.ascii || (_form.html_safe && (code == 0x2028 || code == 0x2029));
            if (!escape) {
                i += length;
                continue;
            }
            flush(i);
            const char32_t shown = length == 0 ? char32_t(0xfffd) : code;
            if (_form.ascii && shown >= 0x10000) {
                // A surrogate pair carries 20 bits, ten in each half: U+1F600 less 0x10000 is
                // 0xf600, which gives d83d and de00.
                append_u_escape(_out, 0xd800 + ((shown - 0x10000) >> 10));
                append_u_escape(_out, 0xdc00 + ((shown - 0x10000) & 0x3ff));
            } else if (_form.ascii || shown != 0xfffd) {
                append_u_escape(_out, shown);
            } else {
                _out += "\xef\xbf\xbd";
            }
            // After a malformed byte only that byte is skipped, so a valid character right behind
            // it is still read.
            i += length == 0 ? 1 : length;
            plain = i;
            continue;
        }
        const char* escaped = nullptr;
        switch (c) {
        case '"': escaped = "\\\""; break;
        case '\\': escaped = "\\\\"; break;
        case '\b': escaped = "\\b"; break;
        case '\f': escaped = "\\f"; break;
        case '\n': escaped = "\\n"; break;
        case '\r': escaped = "\\r"; break;
        case '\t': escaped = "\\t"; break;
        default: break;
        }
        const bool html = _form.html_safe && (c == '<' || c == '>' || c == '&');
        if (!escaped && c >= 0x20 && !html) {
            ++i;
            continue;
        }
        flush(i);
        if (escaped)
            _out += escaped;
        else
            append_u_escape(_out, c);
        plain = ++i;
    }
    // Copies the tail after the last replacement, or the whole text when nothing was replaced.
    flush(text.size());
}

std::string dump_json(const Json& value, const JsonForm& form)
{
    JsonWriter writer(form);
    writer.value(value);
    return writer.take();
}

// The negative indent turns line breaks off and drops the space after the colon, as in
// {"a":[1,2]}.
std::string dump_compact_ascii(const Json& value)
{
    return dump_json(value, JsonForm{-1, true, false});
}

std::string dump_pretty_utf8(const Json& value)
{
    return dump_json(value, JsonForm{2, false, false});
}

// Returns nothing on failure and then fills `error` if it is given; on success `error` is left
// untouched. Strict parsing also refuses anything but whitespace after the value.
std::optional<Json> parse_json(std::string_view text, QString* error, const JsonLimits& limits)
{
    LimitedBuilder builder(limits);
    // The parser itself keeps its nesting on a heap stack, not on the call stack.
    const bool ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json,
                                    /*strict=*/true, /*ignore_comments=*/false);
    if (!ok) {
        if (error)
            *error = builder.error().isEmpty() ? QStringLiteral("is not valid UTF-8 JSON") : builder.error();
        return std::nullopt;
    }
    return builder.take();
}

std::optional<Json> parse_json(const QByteArray& bytes, QString* error, const JsonLimits& limits)
{
    return parse_json(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), error, limits);
}

// Appends without searching for the key, which keeps building a large object linear. The caller
// must know that the key is new, or the object holds it twice. A value that is not an object is
// replaced by an empty one first, losing its content.
void append_member(Json& object, std::string key, Json value)
{
    if (!object.is_object())
        object = Json::object();
    object.get_ref<Json::object_t&>().Members::emplace_back(std::move(key), std::move(value));
}

// Does not convert: a number or null gives the fallback, while an empty string counts as text and
// is returned.
QString json_text(const Json& value, const QString& fallback)
{
    if (!value.is_string())
        return fallback;
    return to_qstring(value.get_ref<const std::string&>());
}

// The reference points into `object`, which must outlive it, or to a shared null that lasts for
// the program. A missing member looks the same as one that is null, and nested lookups can be
// chained because looking into null gives null again.
const Json& json_member(const Json& object, std::string_view key)
{
    static const Json null_value;
    if (!object.is_object())
        return null_value;
    const auto it = object.find(key);
    return it == object.end() ? null_value : *it;
}

} // namespace morvane
