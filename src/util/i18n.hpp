#pragma once
// The program's texts for people: gettext with GLib, text domain "talvero-desktop".
// Write a text as _("English text"); the English text is the catalogue's key and what
// the program shows when no translation applies. A text with a value takes it through
// "%s" (fill_in below), so a translation may move the value within its sentence.
// Texts that a page receives (error texts, replies, event names) never go through here.
#include <initializer_list>
#include <string>
#include <string_view>

#ifndef GETTEXT_PACKAGE
#define GETTEXT_PACKAGE "talvero-desktop"
#endif
#include <glib/gi18n-lib.h>

namespace talvero::util {

inline constexpr const char* text_domain = GETTEXT_PACKAGE;

// The locale folder of the installation that `executable` belongs to: the folder that
// `locale_from_bin` (the locale folder relative to the program's folder, "../share/locale"
// for the usual layout) names from the executable's folder.
[[nodiscard]] std::string locale_folder_of(std::string_view executable, std::string_view locale_from_bin);

// The locale folder of the running program's own installation (by /proc/self/exe);
// the configured one when the executable cannot be read.
[[nodiscard]] std::string installed_locale_folder();

// Takes the user's locale from the environment (LANGUAGE, LC_ALL, LC_MESSAGES, LANG, as
// every gettext program does) and reads the program's catalogues from `locale_folder`,
// as UTF-8 whatever the locale's character set. Call first in main, before any text.
void start_translations(const std::string& locale_folder);

// The language code of a catalogue's header (its "Language:" field: "nl" of
// "Language: nl\n"); "en" when it names none.
[[nodiscard]] std::string language_of_header(std::string_view header);

// The language of the catalogue that the program's texts come from now: "en" when
// none applies.
[[nodiscard]] std::string catalogue_language();

// `text` with its values put in, in one pass (a value is never read as a placeholder):
// each "%s" takes the next value, "%1$s", "%2$s" take the value of that number (a
// translation that puts them in another order), "%%" is a "%".
[[nodiscard]] std::string fill_in(std::string_view text, std::initializer_list<std::string_view> values);

}  // namespace talvero::util
