// The program's language, chosen from the environment as the desktop's other programs
// choose it, with the program's real catalogues (built into the build folder) and
// locales compiled for the test (LOCPATH). One process of its own: it changes the
// environment and the locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <locale.h>

#include "app/main_window.hpp"
#include "bridge/page_scripts.hpp"
#include "runtime/web/download_name.hpp"
#include "util/i18n.hpp"

namespace talvero::app {

namespace {

struct Case {
  const char* language;     // LANGUAGE
  const char* lc_all;       // LC_ALL
  const char* lc_messages;  // LC_MESSAGES
  const char* lang;         // LANG
  const char* expected;     // the catalogue's language
  const char* show_window;  // "Show Window" in it
};

void set(const char* name, const char* value) {
  if (*value) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

// The locale that decides the messages' language (LC_ALL, LC_MESSAGES, LANG), when
// the C library has it.
bool locale_exists(const char* name) {
  locale_t locale = newlocale(LC_MESSAGES_MASK, name, nullptr);
  if (locale) freelocale(locale);
  return locale != nullptr;
}

bool available(const Case& c) {
  return locale_exists(*c.lc_all ? c.lc_all : *c.lc_messages ? c.lc_messages : c.lang);
}

TEST(Translations, LanguageFollowsTheLocaleWithBelgianVariantsElseEnglish) {
  setenv("LOCPATH", TALVERO_TEST_LOCALES, 1);
  const Case cases[] = {
      {"", "", "", "nl_BE.UTF-8", "nl", "Venster tonen"},
      {"", "", "", "fr_BE.UTF-8", "fr", "Afficher la fenêtre"},
      {"", "", "", "de_BE.UTF-8", "de", "Fenster anzeigen"},
      {"", "", "", "en_US.UTF-8", "en", "Show Window"},
      {"", "", "", "it_IT.UTF-8", "en", "Show Window"},  // a language the program does not speak
      {"", "", "fr_BE.UTF-8", "nl_BE.UTF-8", "fr", "Afficher la fenêtre"},           // LC_MESSAGES over LANG
      {"", "de_BE.UTF-8", "fr_BE.UTF-8", "nl_BE.UTF-8", "de", "Fenster anzeigen"},  // LC_ALL over both
      {"it:nl_BE", "", "", "it_IT.UTF-8", "nl", "Venster tonen"},  // LANGUAGE's first known one
      {"fr_BE:nl_BE", "", "", "nl_BE.UTF-8", "fr", "Afficher la fenêtre"},
      {"en_GB:nl_BE", "", "", "nl_BE.UTF-8", "en", "Show Window"},  // English first means English
      {"nl_BE", "", "", "C", "en", "Show Window"},  // the C locale: no translation at all
      {"", "", "", "", "en", "Show Window"},
  };
  int skipped = 0;
  for (const auto& c : cases) {
    const std::string label = std::string("LANGUAGE=") + c.language + " LC_ALL=" + c.lc_all +
                              " LC_MESSAGES=" + c.lc_messages + " LANG=" + c.lang;
    set("LANGUAGE", c.language);
    set("LC_ALL", c.lc_all);
    set("LC_MESSAGES", c.lc_messages);
    set("LANG", c.lang);
    if (*c.lang && std::string_view(c.lang) != "C" && !available(c)) {
      std::printf("skipped, the locale is missing (see tests/support/make_locales.sh): %s\n", label.c_str());
      ++skipped;
      continue;
    }
    util::start_translations(TALVERO_BUILD_LOCALE_DIR);
    EXPECT_EQ(util::catalogue_language(), c.expected) << label;
    EXPECT_STREQ(_("Show Window"), c.show_window) << label;
  }
  if (skipped == static_cast<int>(std::size(cases)) - 2) GTEST_SKIP() << "no test locale could be made";
}

TEST(Translations, TextsWithValuesAndTheNoticeInFrench) {
  setenv("LOCPATH", TALVERO_TEST_LOCALES, 1);
  unsetenv("LANGUAGE");
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  setenv("LANG", "fr_BE.UTF-8", 1);
  if (!locale_exists("fr_BE.UTF-8")) GTEST_SKIP() << "fr_BE.UTF-8 could not be made";
  util::start_translations(TALVERO_BUILD_LOCALE_DIR);
  EXPECT_EQ(runtime::failed_notice("facture.pdf", runtime::DownloadFailure::folder_not_writable,
                                   "/home/u/Téléchargements", ""),
            (runtime::DownloadNotice{"Échec du téléchargement",
                                     "facture.pdf n’a pas été enregistré\u00a0: impossible d’écrire dans le dossier "
                                     "/home/u/Téléchargements"}));
  const std::string notice = download_notice_script(_("Download started - check your Downloads folder"));
  EXPECT_NE(notice.find("'📥 Téléchargement démarré\u00a0: le fichier se trouve dans votre dossier Téléchargements'"),
            std::string::npos);
}

TEST(Translations, NoticeScriptKeepsEnglishByteForByteAndEscapesATranslation) {
  EXPECT_EQ(download_notice_script("Download started - check your Downloads folder"), bridge::download_notice);
  const std::string hostile = download_notice_script("a'b\\c<img src=x onerror=alert(1)>&\n\u2028");
  EXPECT_NE(hostile.find("'📥 a\\'b\\\\c&lt;img src=x onerror=alert(1)&gt;&amp;\\n\\u2028'"), std::string::npos)
      << hostile;
}

TEST(Translations, FillInAndLocaleFolder) {
  EXPECT_EQ(util::fill_in("%s was not saved: %s", {"a%sb.pdf", "the disk is full"}),
            "a%sb.pdf was not saved: the disk is full");  // a value is never read as a placeholder
  EXPECT_EQ(util::fill_in("%2$s: %1$s", {"one", "two"}), "two: one");
  EXPECT_EQ(util::fill_in("100%% %s %s", {"x"}), "100% x ");  // a missing value is left empty
  EXPECT_EQ(util::locale_folder_of("/usr/bin/talvero-desktop", "../share/locale"), "/usr/bin/../share/locale");
  EXPECT_EQ(util::locale_folder_of("/talvero-desktop", "../share/locale"), "/../share/locale");
  EXPECT_EQ(util::language_of_header("Project-Id-Version: x\nLanguage: fr\nMIME-Version: 1.0\n"), "fr");
  EXPECT_EQ(util::language_of_header(""), "en");
}

TEST(Translations, LanguageOfACatalogueHeader) {
  const std::pair<const char*, const char*> headers[] = {
      {"Language:  nl \r\nX: y\r\n", "nl"},
      {"Language:\tde\t", "de"},
      {"Language:\r", "en"},  // blanks name no language
      {"Language: \r\n", "en"},
      {"Language:", "en"},
  };
  for (const auto& [header, language] : headers)
    EXPECT_EQ(util::language_of_header(header), language) << header;
}

}  // namespace
}  // namespace talvero::app
