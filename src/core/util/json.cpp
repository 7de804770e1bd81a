#include "core/util/json.h"

#include <functional>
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

    Json take() { return std::move(_root); }
    const QString& error() const { return _error; }

    bool null() { return value(Json()); }
    bool boolean(bool v) { return value(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return value(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return value(Json(v)); }
    bool number_float(Json::number_float_t v, const Json::string_t&) { return value(Json(v)); }
    bool string(Json::string_t& v) { return value(Json(std::move(v))); }
    bool binary(Json::binary_t& v) { return value(Json(Json::binary_t(std::move(v)))); }

    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(Json::string_t& name)
    {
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
            if (at == members.size() && members.size() + 1 == LINEAR_LOOKUP)
                top.index.rebuild(members);
        } else {
            at = top.index.find(members, name);
        }
        if (at == members.size()) {
            members.emplace_back(std::move(name), nullptr);
            if (!top.index.empty())
                top.index.insert(members, at);
        }
        _slot = at;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&)
    {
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
        if (static_cast<int>(_open.size()) >= _limits.max_depth) {
            _error = QStringLiteral("nests deeper than %1 levels").arg(_limits.max_depth);
            return false;
        }
        Json* at = place(object ? Json::object() : Json::array());
        _open.push_back(Open{at, object, {}});
        if (_staged.size() < _open.size())
            _staged.emplace_back();
        return true;
    }

    bool close()
    {
        if (_open.back().object) {
            Staged& members = _staged[_open.size() - 1];
            auto& object = _open.back().value->get_ref<Json::object_t&>();
            object.reserve(members.size());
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

std::string dump_compact_ascii(const Json& value)
{
    return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

std::string dump_pretty_utf8(const Json& value)
{
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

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

void append_member(Json& object, std::string key, Json value)
{
    if (!object.is_object())
        object = Json::object();
    object.get_ref<Json::object_t&>().Members::emplace_back(std::move(key), std::move(value));
}

QString json_text(const Json& value, const QString& fallback)
{
    if (!value.is_string())
        return fallback;
    return to_qstring(value.get_ref<const std::string&>());
}

const Json& json_member(const Json& object, std::string_view key)
{
    static const Json null_value;
    if (!object.is_object())
        return null_value;
    const auto it = object.find(key);
    return it == object.end() ? null_value : *it;
}

} // namespace morvane
