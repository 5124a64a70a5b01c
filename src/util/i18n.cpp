/*
 * Connects the program to its gettext catalogues and fills values into translated texts. The
 * locale folder is derived from the executable's own path, so an installation that was moved still
 * finds its catalogues; start_translations then binds the text domain to that folder. Lookups,
 * including the one that reads the catalogue's language, depend on that binding having been made
 * first.
 */
#include "util/i18n.hpp"

#include <algorithm>
#include <clocale>
#include <memory>

namespace talvero::util {

std::string locale_folder_of(std::string_view executable, std::string_view locale_from_bin) {
  const auto slash = executable.rfind('/');
  std::string folder(slash == std::string_view::npos ? std::string_view(".") : executable.substr(0, slash));
  // An executable directly under the root, such as "/app", leaves an empty folder text, which
  // would otherwise turn into a relative path.
  if (folder.empty()) folder = "/";
  if (folder.back() != '/') folder += '/';
  return folder + std::string(locale_from_bin);
}

std::string installed_locale_folder() {
  std::unique_ptr<char, decltype(&g_free)> executable(g_file_read_link("/proc/self/exe", nullptr), g_free);
  if (!executable) return TALVERO_LOCALEDIR;
  return locale_folder_of(executable.get(), TALVERO_LOCALEDIR_FROM_BINDIR);
}

void start_translations(const std::string& locale_folder) {
  std::setlocale(LC_ALL, "");
  bindtextdomain(text_domain, locale_folder.c_str());
  bind_textdomain_codeset(text_domain, "UTF-8");
  textdomain(text_domain);
}

std::string language_of_header(std::string_view header) {
  constexpr std::string_view field = "Language:";
  for (std::size_t line = 0; line < header.size();) {
    const auto end = std::min(header.find('\n', line), header.size());
    std::string_view text = header.substr(line, end - line);
    // The colon is part of the compared text, so a "Language-Team:" line does not match.
    if (text.starts_with(field)) {
      text.remove_prefix(field.size());
      constexpr std::string_view blank = " \t\r";
      const auto first = text.find_first_not_of(blank);
      // Nothing but blanks (a lone "\r" of a CRLF file among them) names no language.
      if (first != std::string_view::npos) {
        return std::string(text.substr(first, text.find_last_not_of(blank) - first + 1));
      }
    }
    line = end + 1;
  }
  return "en";
}

std::string catalogue_language() {
  // The catalogue's header is its translation of the empty text.
  const char* header = g_dgettext(text_domain, "");
  return language_of_header(header ? header : "");
}

std::string fill_in(std::string_view text, std::initializer_list<std::string_view> values) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    std::size_t at = i + 1, number = 0;
    while (at < text.size() && text[at] >= '1' && text[at] <= '9' && at - i < 3) number = number * 10 + (text[at++] - '0');
    // For "%2$s", `number` is 2 and `at` stands on the '$'.
    const bool positional = number > 0 && at + 1 < text.size() && text[at] == '$' && text[at + 1] == 's';
    if (text[i + 1] == '%') {
      out += '%';
      i += 1;
    } else if (text[i + 1] == 's' || positional) {
      // Numbered placeholders leave `next` alone, so they do not shift the values that plain "%s"
      // takes.
      const std::size_t index = positional ? number - 1 : next++;
      // A placeholder without a matching value is dropped and puts nothing in the output.
      if (index < values.size()) out += values.begin()[index];
      i = positional ? at + 1 : i + 1;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace talvero::util
