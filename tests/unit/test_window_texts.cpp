// The texts of the program's window that the engine would leave English or that the
// program makes itself: the context menu's labels, the find bar's place, the login
// dialog and the window title, with the program's real catalogues (built into the build
// folder) and locales compiled for the test (LOCPATH). One process of its own: it
// changes the environment and the locale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <locale.h>
#include <string>

#include "runtime/web/context_menu.hpp"
#include "runtime/web/find_bar.hpp"
#include "runtime/web/login_dialog.hpp"
#include "util/i18n.hpp"

namespace talvero::runtime {

namespace {

bool use_language(const char* lang) {
  setenv("LOCPATH", TALVERO_TEST_LOCALES, 1);
  unsetenv("LANGUAGE");
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  setenv("LANG", lang, 1);
  locale_t locale = newlocale(LC_MESSAGES_MASK, lang, nullptr);
  if (!locale) return false;
  freelocale(locale);
  util::start_translations(TALVERO_BUILD_LOCALE_DIR);
  return true;
}

struct Case {
  const char* lang;
  const char* copy;          // the stock action "Copy"
  const char* insert_emoji;  // English in every one of the engine's catalogues
  const char* place;         // match 2 of 4
  const char* title;
  const char* prompt;        // a site's password request
};

TEST(WindowTexts, EveryLanguageSaysThemItsOwnWay) {
  const Case cases[] = {
      {"nl_BE.UTF-8", "_Kopiëren", "_Emoji invoegen", "2 van 4", "Talvero – Belgische facturatie",
       "De site intranet.example:8080 vraagt om een gebruikersnaam en wachtwoord."},
      {"fr_BE.UTF-8", "_Copier", "Insérer un _emoji", "2 sur 4", "Talvero – Facturation belge",
       "Le site intranet.example:8080 demande un nom d’utilisateur et un mot de passe."},
      {"de_BE.UTF-8", "_Kopieren", "_Emoji einfügen", "2 von 4", "Talvero – Belgische Rechnungsstellung",
       "Die Website intranet.example:8080 verlangt einen Benutzernamen und ein Passwort."},
      // English is the source text; the window's title is the settings' text to the byte.
      {"en_US.UTF-8", "_Copy", "Insert _Emoji", "2 of 4", "Talvero - Belgian Invoicing",
       "The site intranet.example:8080 asks for a username and password."},
  };
  for (const Case& c : cases) {
    if (!use_language(c.lang)) {
      std::printf("skipped, the locale is missing (see tests/support/make_locales.sh): %s\n", c.lang);
      continue;
    }
    EXPECT_STREQ(g_dgettext(util::text_domain, context_menu_label(WEBKIT_CONTEXT_MENU_ACTION_COPY)), c.copy);
    EXPECT_STREQ(g_dgettext(util::text_domain, context_menu_label(WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI)),
                 c.insert_emoji);
    EXPECT_EQ(match_place_text(2, 4), c.place) << c.lang;
    EXPECT_STREQ(g_dgettext(util::text_domain, "Talvero - Belgian Invoicing"), c.title);
    EXPECT_EQ(login_prompt(shown_server("intranet.example", 8080), false), c.prompt);
  }
}

// Every label the program gives has a translation in each of its languages, with a
// mnemonic where the English has one, so that no item of a Dutch menu is left English and
// every item keeps its key.
TEST(WindowTexts, EveryContextMenuLabelIsTranslatedWithOneMnemonic) {
  for (const char* lang : {"nl_BE.UTF-8", "fr_BE.UTF-8", "de_BE.UTF-8"}) {
    if (!use_language(lang)) continue;
    EXPECT_TRUE(relabels_context_menu(util::catalogue_language())) << lang;
    for (int action = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION; action <= WEBKIT_CONTEXT_MENU_ACTION_CUSTOM; ++action) {
      const char* english = context_menu_label(static_cast<WebKitContextMenuAction>(action));
      if (!english) continue;
      const char* label = g_dgettext(util::text_domain, english);
      EXPECT_NE(label, english) << lang << ": " << english << " has no translation";
      const std::string text(label), source(english);
      EXPECT_EQ(std::count(text.begin(), text.end(), '_'), std::count(source.begin(), source.end(), '_'))
          << lang << ": " << text;
    }
  }
  // English and the languages the program does not speak keep the engine's own labels.
  for (const char* language : {"en", ""}) EXPECT_FALSE(relabels_context_menu(language)) << language;
}

TEST(WindowTexts, ActionsTheEngineLabelsItselfStayItsOwn) {
  for (const auto action : {WEBKIT_CONTEXT_MENU_ACTION_CUSTOM, WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,
                            WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT})
    EXPECT_EQ(context_menu_label(action), nullptr) << action;
}

TEST(WindowTexts, StepThroughMatchesWrapsAround) {
  struct Step {
    unsigned current, total;
    bool forward;
    unsigned expected;
  };
  const Step steps[] = {
      {1, 4, true, 2}, {4, 4, true, 1},  {1, 4, false, 4}, {3, 4, false, 2},
      {1, 1, true, 1}, {1, 1, false, 1}, {0, 4, true, 1},  {0, 4, false, 4},  // before the first is in
      {7, 4, true, 1},                                                        // fewer matches than before
      {0, 0, true, 0}, {2, 0, false, 0},
  };
  for (const Step& s : steps)
    EXPECT_EQ(step_match(s.current, s.total, s.forward), s.expected)
        << s.current << " of " << s.total << (s.forward ? " forward" : " back");
}

TEST(WindowTexts, RealmIsShownAsPlainBoundedText) {
  EXPECT_EQ(shown_realm("Talvero <b>intranet</b> & co"), "Talvero <b>intranet</b> & co");  // a label reads no markup
  EXPECT_EQ(shown_realm("line\none\ttab\x7f"), "line one tab ");
  EXPECT_EQ(shown_realm("abc\u202Egpj.exe"), "abc gpj.exe");  // no direction override
  EXPECT_EQ(shown_realm("caf\xC3"), "caf\uFFFD");               // invalid UTF-8
  // Cut at 200 bytes, never inside a character.
  const std::string a199(199, 'a');
  EXPECT_EQ(shown_realm(a199 + "b"), a199 + "b");
  EXPECT_EQ(shown_realm(a199 + "é"), a199 + "…");
  EXPECT_EQ(shown_server("proxy.example", 3128), "proxy.example:3128");
  EXPECT_EQ(shown_server("intranet.example", 443), "intranet.example");
  EXPECT_EQ(shown_server("intranet.example", 80), "intranet.example");
}

}  // namespace
}  // namespace talvero::runtime
