/*
 * Maps whatever names a language to a code in LANGUAGES and looks up interface texts in that
 * language. translate normalises the code first, returns the text untouched for English, and
 * otherwise reads one hash per language, falling back to the English text. The hashes are built
 * once from the translation rows, at the first lookup, and only read afterwards. A language's
 * index in LANGUAGES is also the index of its hash.
 */
#include "core/i18n/languages.h"

#include <utility>

#include "core/i18n/translations.h"
#include "core/util/text.h"

namespace morvane {

namespace {

std::optional<qsizetype> language_index(const QString& code)
{
    for (std::size_t i = 0; i < LANGUAGES.size(); ++i)
        if (code == QLatin1String(LANGUAGES[i].code))
            return static_cast<qsizetype>(i);
    return std::nullopt;
}

constexpr std::pair<const char*, const char*> ALIASES[] = {
    {"english", "en"},  {"hindi", "hi"},    {"bengali", "bn"},  {"bangla", "bn"},    {"spanish", "es"},
    {"french", "fr"},   {"german", "de"},   {"portuguese", "pt"}, {"russian", "ru"}, {"japanese", "ja"},
    {"korean", "ko"},   {"chinese", "zh_CN"}, {"zh", "zh_CN"},  {"zh_cn", "zh_CN"},  {"arabic", "ar"},
};

using Tables = std::array<QHash<QString, QString>, LANGUAGES.size()>;

Tables build_tables()
{
    Tables tables;
    for (const auto& row : i18n_detail::TRANSLATION_ROWS) {
        // The rows have no column for English, so column 0 belongs to LANGUAGES[1], "hi", and
        // table 0 stays empty.
        for (std::size_t column = 0; column < row.texts.size(); ++column)
            if (row.texts[column])
                tables[column + 1].insert(QString::fromUtf8(row.english), QString::fromUtf8(row.texts[column]));
    }
    return tables;
}

const Tables& tables()
{
    static const Tables built = build_tables();
    return built;
}

} // namespace

QString normalize_language(const QString& value)
{
    QString text = value.trimmed();
    text.replace(QLatin1Char('-'), QLatin1Char('_'));
    // The exact test comes before folding because "zh_CN" holds capitals. "ZH-cn" misses here,
    // folds to "zh_cn" and is found as an alias; "pt-BR" matches neither and falls to its head,
    // "pt".
    if (language_index(text))
        return text;
    const QString folded = case_fold(text);
    for (const auto& [alias, code] : ALIASES)
        if (folded == QLatin1String(alias))
            return QString::fromLatin1(code);
    const QString head = folded.section(QLatin1Char('_'), 0, 0);
    if (language_index(head))
        return head;
    return QString::fromLatin1(DEFAULT_LANGUAGE);
}

const QHash<QString, QString>& translation_table(const QString& code)
{
    const auto index = language_index(code);
    return tables()[static_cast<std::size_t>(index.value_or(0))];
}

QString translate(const QString& text, const QString& code)
{
    if (text.isEmpty())
        return text;
    const QString language = normalize_language(code);
    if (language == QLatin1String(DEFAULT_LANGUAGE))
        return text;
    return translation_table(language).value(text, text);
}

} // namespace morvane
