#pragma once

#include <array>

#include <QHash>
#include <QString>

namespace morvane {

struct InterfaceLanguage {
    const char* code;
    const char* native_name; // UTF-8; the label in the language menu
};

// The interface languages in menu order. Codes compare exactly, case included.
inline constexpr std::array<InterfaceLanguage, 12> LANGUAGES{{
    {"en", "English"},
    {"hi", "हिन्दी"},
    {"bn", "বাংলা"},
    {"es", "Español"},
    {"fr", "Français"},
    {"de", "Deutsch"},
    {"pt", "Português"},
    {"ru", "Русский"},
    {"ja", "日本語"},
    {"ko", "한국어"},
    {"zh_CN", "简体中文"},
    {"ar", "العربية"},
}};

inline constexpr const char* DEFAULT_LANGUAGE = "en";

// One of the twelve codes for a code, a locale name ("de-DE", "pt_BR") or an English language
// name ("Spanish"); anything else gives "en".
QString normalize_language(const QString& value);

// The translation of an exact English interface text, or the text itself when the language is
// English or the text is not in the language's table.
QString translate(const QString& text, const QString& code);

// The table of a language (English text to translation); empty for English and unknown codes.
const QHash<QString, QString>& translation_table(const QString& code);

} // namespace morvane
