#pragma once

#include <array>
#include <cstddef>

namespace morvane::i18n_detail {

inline constexpr std::size_t TRANSLATION_ROW_COUNT = 58;
inline constexpr std::size_t TRANSLATED_LANGUAGE_COUNT = 11; // every language but English

// One English interface text and its translations, in the order of LANGUAGES after "en"; a null
// entry leaves the English text in that language. UTF-8.
struct TranslationRow {
    const char* english;
    std::array<const char*, TRANSLATED_LANGUAGE_COUNT> texts;
};

extern const std::array<TranslationRow, TRANSLATION_ROW_COUNT> TRANSLATION_ROWS;

} // namespace morvane::i18n_detail
