#pragma once
// Which of the program's languages a user's locale asks for: the spell-checking
// dictionaries of text fields. (The program's own texts come from its catalogues.)

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talvero::runtime {

// The languages the program speaks and spells, English first as the fallback.
enum class Language { en, nl, fr, de };

// The language part of a locale name ("nl_BE.UTF-8@euro" -> "nl"), lower case;
// empty for "C", "POSIX" and names that have none.
[[nodiscard]] std::string language_part(std::string_view locale);

// The user's locale names in order of preference (LANGUAGE entries first, then the
// value of LC_ALL, LC_MESSAGES or LANG), each parsed to a known language when it is one.
[[nodiscard]] std::vector<Language> known_languages(std::span<const std::string> locales);

// The spell-checking dictionaries for text fields: one per known language of the
// locale list, in order, without repeats; English alone when there is none.
[[nodiscard]] std::vector<std::string> spelling_languages(std::span<const std::string> locales);

// The dictionary name of one language ("nl_NL", "fr_FR", "de_DE", "en_US").
[[nodiscard]] std::string_view dictionary_of(Language language);

}  // namespace talvero::runtime
