"""The program in the user's language: the tray's menu as the panel reads it, a
download's notification and the in-page notice, and the program's own page, under
locales compiled for the tests (tests/support/make_locales.sh, used through LOCPATH).

The program finds its catalogues in the locale folder of its own installation, so
these tests run a copy installed into a temporary prefix (`cmake --install`), as a
user's would be; English is the source text and must stay exactly as it is."""
import os
import subprocess

import pytest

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
           "Download voltooid", "Map openen", "Download gestart - kijk in uw map Downloads"),
    "fr": ({"LANG": "fr_BE.UTF-8"},
           ["Afficher la fenêtre", "Réduire dans la zone de notification", "Quitter Talvero"],
           "Téléchargement terminé", "Ouvrir le dossier",
           "Téléchargement démarré - consultez votre dossier Téléchargements"),
    "de": ({"LANGUAGE": "de_BE:de", "LC_MESSAGES": "de_BE.UTF-8", "LANG": "en_US.UTF-8"},
           ["Fenster anzeigen", "In der Systemleiste verbergen", "Talvero beenden"], "Download abgeschlossen",
           "Ordner öffnen", "Download gestartet - sehen Sie in Ihrem Ordner „Downloads“ nach"),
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
