"""The program in the user's language: the tray's menu as the panel reads it, a
download's notification and the in-page notice, and the program's own page, under
locales compiled for the tests (tests/support/make_locales.sh, used through LOCPATH).

The program finds its catalogues in the locale folder of its own installation, so
these tests run a copy installed into a temporary prefix (`cmake --install`), as a
user's would be; English is the source text and must stay exactly as it is."""
import os
import subprocess
import time

import pytest

from accessibility import a11y  # noqa: F401 (a fixture)
from view_driver import ViewDriver

PDF = b"%PDF-1.7 facture\n"
ATTACHMENT = {"Content-Type": "application/pdf", "Content-Disposition": 'attachment; filename="invoice.pdf"'}
BODY = '<p><a id="invoice" href="/files/invoice.pdf">invoice</a></p>'
NOTICE = "return document.body.lastElementChild.style.zIndex === '99999' && document.body.lastElementChild.innerHTML"
ICON = "\U0001F4E5 "

# Per language: the locale, the tray's labels, the finished download's summary, the
# notification's action label and the notice.
LANGUAGES = {
    "en": ({"LANG": "en_US.UTF-8"}, ["Show Window", "Hide to Tray", "Quit Talvero"], "Download finished",
           "Open folder", "Download started - check your Downloads folder"),
    "nl": ({"LANG": "nl_BE.UTF-8"}, ["Venster tonen", "Verbergen in systeemvak", "Talvero afsluiten"],
           "Download voltooid", "Map openen", "Download gestart: u vindt het bestand in uw map Downloads"),
    "fr": ({"LANG": "fr_BE.UTF-8"},
           ["Afficher la fenêtre", "Réduire dans la zone de notification", "Quitter Talvero"],
           "Téléchargement terminé", "Ouvrir le dossier",
           # (innerHTML writes the no-break space before the colon as "&nbsp;")
           "Téléchargement démarré&nbsp;: le fichier se trouve dans votre dossier Téléchargements"),
    "de": ({"LANGUAGE": "de_BE:de", "LC_MESSAGES": "de_BE.UTF-8", "LANG": "en_US.UTF-8"},
           ["Fenster anzeigen", "In der Systemleiste verbergen", "Talvero beenden"], "Download abgeschlossen",
           "Ordner öffnen", "Download gestartet: Sie finden die Datei in Ihrem Ordner „Downloads“"),
}


@pytest.fixture(scope="module")
def build_binary(request):
    return request.config.getoption("--binary")


@pytest.fixture(scope="module")
def binary(build_binary, tmp_path_factory):
    """The tested build installed into a temporary prefix: the program as a user has it."""
    prefix = tmp_path_factory.mktemp("prefix") / "usr"
    subprocess.run(["cmake", "--install", os.path.dirname(os.path.abspath(build_binary)), "--prefix", str(prefix)],
                   check=True, capture_output=True)
    return str(prefix / "bin" / "talvero-desktop")


@pytest.fixture(scope="module")
def locales(build_binary):
    return os.path.join(os.path.dirname(os.path.abspath(build_binary)), "test-locales")


def locale_env(locales, variables):
    for name in ("LC_ALL", "LC_MESSAGES", "LANG"):
        value = variables.get(name)
        if value and not os.path.isdir(os.path.join(locales, value)):
            pytest.skip(f"the locale {value} could not be made here (localedef and the locales package)")
    return dict({"LOCPATH": locales, "LANGUAGE": None, "LC_ALL": None, "LC_MESSAGES": None}, **variables)


@pytest.mark.parametrize("language", LANGUAGES)
# The tray host comes before the program, so that it outlives it: a program left without
# one falls back to a status icon (see sanitizer_tray_watcher).
def test_tray_download_and_notice_speak_the_language(language, tray_host, notification_server, launch, platform,
                                                     env, locales):
    variables, labels, finished, action, notice = LANGUAGES[language]
    downloads = os.path.join(env.home, "Downloads")
    if language == "fr":
        # A French desktop's download folder: downloads land there, and it is what opens.
        downloads = os.path.join(env.home, "Téléchargements")
        os.makedirs(os.path.join(env.home, ".config"))
        with open(os.path.join(env.home, ".config", "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Téléchargements"\n')
    platform.page("/login", BODY)
    platform.routes["/files/invoice.pdf"] = (200, ATTACHMENT, PDF)
    launch(locale_env(locales, variables))
    platform.wait_for_page(1)

    assert [props.get("label") for _id, props in tray_host.wait_item().menu_entries()] == labels

    # The notice is read in the same turn as the click: it goes after 4 s.
    assert platform.run_js("document.getElementById('invoice').click(); " + NOTICE) == ICON + notice
    (call,) = notification_server.wait_calls(1, timeout=60)
    assert (call["summary"], call["body"], call["actions"]) == (finished, "invoice.pdf", ["default", action])
    with open(os.path.join(downloads, "invoice.pdf"), "rb") as f:
        assert f.read() == PDF
    notification_server.invoke_action(call)
    env.wait_opener_calls("xdg-open", [[downloads]])


def test_own_page_speaks_the_first_known_language_of_language(launch, build_binary, env, locales):
    view = ViewDriver(build_binary, env.root)
    launch(dict(view.env, **locale_env(locales, {"LANGUAGE": "it:nl_BE", "LANG": "it_IT.UTF-8"})))
    view.wait_js("return location.href", "talvero-app://recovery/", 40)
    assert view.run_js("return [document.getElementById('message').textContent, "
                       "document.getElementById('action').textContent, document.documentElement.lang]") == [
        "Talvero kan het platform nu niet bereiken. De app probeert het vanzelf opnieuw.", "Opnieuw proberen", "nl"]


DUTCH = {"LANG": "nl_BE.UTF-8"}
DUTCH_TITLE = "Talvero – Belgische facturatie"

# What the page offers a right click: a link, a text field with text in it, and a
# selected word.
MENU_PAGE = """
<p style="font-size: 24px"><a id="link" href="/factuur">factuur</a></p>
<p><input id="field" value="tekst" style="font-size: 24px"></p>
<p id="words" style="font-size: 24px">Factuur betaald</p>
"""
SELECT_WORD = ("const r = document.createRange(); r.selectNodeContents(document.getElementById('words'));"
               "getSelection().removeAllRanges(); getSelection().addRange(r);")

# The engine's English labels, in its menus (with and without mnemonic): none of them
# may reach a Dutch user. (Its "Copy Link with Highlight", beside a selection, is English
# in every language and stays so: an item of the engine's own without a stock action
# cannot be given another label without losing its action.)
ENGLISH = {"Open Link", "Open Link in New Window", "Download Linked File", "Copy Link Location", "Copy Link",
           "Back", "Forward", "Stop", "Reload", "Copy", "Cut", "Paste", "Paste as Plain Text",
           "Paste As Plain Text", "Delete", "Select All", "Insert Emoji", "Undo",
           "Redo", "Open Image in New Window", "Save Image As", "Copy Image", "Copy Image Address",
           "Inspect Element", "Ignore Spelling", "Learn Spelling", "No Guesses Found"}


def menu_items(nodes):
    return [n["name"] for n in nodes if n["role"] in ("menu item", "check menu item") and n["showing"]]


def element_centre(platform, element_id):
    return platform.run_js(f"const r = document.getElementById('{element_id}').getBoundingClientRect();"
                           "return [Math.round(r.left + 8), Math.round(r.top + r.height / 2)]")


@pytest.mark.x11_only
@pytest.mark.parametrize("target, expected", [
    ("link", ["Link openen", "Link in nieuw venster openen", "Gekoppeld bestand downloaden", "Linkadres kopiëren"]),
    ("field", ["Knippen", "Kopiëren", "Plakken", "Verwijderen", "Alles selecteren", "Emoji invoegen"]),
    ("words", ["Kopiëren"]),
    ("body", ["Terug", "Vooruit", "Opnieuw laden"]),
])
def test_dutch_context_menu_has_no_english(target, expected, a11y, launch, platform, x11, env, locales):
    platform.page("/login", MENU_PAGE)
    program = launch(dict(a11y.program_env, **locale_env(locales, DUTCH)))
    platform.wait_for_page(1)
    # The title the window manager shows is Dutch as well.
    window = x11.find_window(DUTCH_TITLE, pid=program.proc.pid)
    if target == "words":
        platform.run_js(SELECT_WORD)
    x, y = (300, 400) if target == "body" else element_centre(platform, target)
    x11.xdotool("windowfocus", "--sync", str(window))
    x11.click(window, x, y, button=3)
    nodes = a11y.wait_nodes(lambda nodes: set(expected) <= set(menu_items(nodes)), "no Dutch menu")
    items = menu_items(nodes)
    assert not [item for item in items if item in ENGLISH or item.replace("_", "") in ENGLISH], items
    x11.xdotool("key", "Escape")


# A page behind HTTP authentication, whose realm carries markup and a direction override.
REALM = "Intranet <b>Talvero</b> \u202eboekhouding"
SHOWN_REALM = "‘Intranet <b>Talvero</b>  boekhouding’"


def protected(request):
    if request.headers.get("Authorization") == "Basic YW5uOmdlaGVpbSBub2c=":  # ann:geheim nog
        return (200, {"Content-Type": "text/html"}, "<p>binnen</p>")
    # Header bytes are latin-1 to the test server: the realm goes out as its UTF-8 bytes.
    realm = REALM.encode().decode("latin-1")
    return (401, {"WWW-Authenticate": f'Basic realm="{realm}"', "Content-Type": "text/html"}, "<p>nee</p>")


@pytest.mark.x11_only
def test_dutch_login_dialog_logs_in(a11y, launch, platform, x11, env, locales):
    platform.routes["/intranet"] = protected
    program = launch(dict(a11y.program_env, **locale_env(locales, DUTCH)))
    platform.wait_for_page(1)
    platform.start_js("location.href = '/intranet'")
    nodes = a11y.wait_nodes(lambda nodes: any(n["role"] == "dialog" and n["showing"] for n in nodes),
                            "no login dialog")
    dialog = next(n for n in nodes if n["role"] == "dialog" and n["showing"])
    assert dialog["name"] == "Aanmelden vereist"
    texts = {n["name"] for n in nodes[nodes.index(dialog):] if n["role"] in ("label", "push button", "text",
                                                                             "password text")}
    assert {"Gebruikersnaam", "Wachtwoord", "Annuleren", "Aanmelden", SHOWN_REALM} <= texts, texts
    assert any(t.startswith("De site 127.0.0.1") and t.endswith("vraagt om een gebruikersnaam en wachtwoord.")
               for t in texts), texts
    assert not texts & {"Authentication Required", "Username", "Password", "Cancel", "Log In"}, texts
    # The user name field has the focus; the password field is one Tab further, and Enter
    # logs in.
    dialog_window = x11.find_window("Aanmelden vereist", pid=program.proc.pid)
    x11.xdotool("windowfocus", "--sync", str(dialog_window))
    x11.xdotool("type", "--delay", "30", "ann")
    x11.xdotool("key", "Tab")
    x11.xdotool("type", "--delay", "30", "geheim nog")
    x11.xdotool("key", "Return")
    deadline = time.monotonic() + 30
    while not any(r.headers.get("Authorization") for r in platform.requests_to("/intranet")):
        assert time.monotonic() < deadline, "no request with the credentials"
        time.sleep(0.1)
    deadline = time.monotonic() + 20
    while x11.xdotool("search", "--onlyvisible", "--name", "^Aanmelden vereist$", check=False).strip():
        assert time.monotonic() < deadline, "the dialog stayed open"
        time.sleep(0.1)
