/*
 * Cuts each locale name down to its language, matches that against a small table of codes, and
 * gives the matches as dictionary names in the caller's order of preference.
 */
#include "runtime/web/languages.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "util/text.hpp"

namespace talvero::runtime {

namespace {

constexpr std::array<std::pair<std::string_view, Language>, 4> codes{{
    {"en", Language::en},
    {"nl", Language::nl},
    {"fr", Language::fr},
    {"de", Language::de},
}};

// Only the language decides, so "nl_BE" and "nl_NL" both give Language::nl.
std::optional<Language> known(std::string_view locale) {
  const std::string part = language_part(locale);
  for (const auto& [code, language] : codes)
    if (part == code) return language;
  return std::nullopt;
}

}  // namespace

std::string language_part(std::string_view locale) {
  // language[_territory][.codeset][@modifier]
  const auto end = locale.find_first_of("_.@-");
  std::string part(locale.substr(0, end));
  for (char& c : part) {
    // One character outside A-Z and a-z rejects the whole name; an empty part skips the loop and
    // comes back empty.
    if (c < 'A' || (c > 'Z' && c < 'a') || c > 'z') return {};
    c = util::fold_ascii(c);
  }
  // Tested after folding, so "C.UTF-8" is cut to "C", becomes "c" and counts as no language.
  if (part == "c" || part == "posix") return {};
  return part;
}

std::vector<Language> known_languages(std::span<const std::string> locales) {
  std::vector<Language> out;
  for (const auto& locale : locales) {
    auto language = known(locale);
    if (language && std::find(out.begin(), out.end(), *language) == out.end()) out.push_back(*language);
  }
  return out;
}

std::string_view dictionary_of(Language language) {
  switch (language) {
    case Language::nl:
      return "nl_NL";
    case Language::fr:
      return "fr_FR";
    case Language::de:
      return "de_DE";
    case Language::en:
      break;
  }
  return "en_US";
}

std::vector<std::string> spelling_languages(std::span<const std::string> locales) {
  std::vector<std::string> out;
  for (Language language : known_languages(locales)) out.emplace_back(dictionary_of(language));
  // The English fallback lives here; known_languages itself can return an empty list.
  if (out.empty()) out.emplace_back(dictionary_of(Language::en));
  return out;
}

}  // namespace talvero::runtime
