#include "core/util/json.h"

namespace morvane {

std::string dump_compact_ascii(const Json& value)
{
    return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

std::string dump_pretty_utf8(const Json& value)
{
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::optional<Json> parse_json(std::string_view text)
{
    Json parsed = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

std::optional<Json> parse_json(const QByteArray& bytes)
{
    return parse_json(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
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
