"""What a desktop sees of the program: the installed files and their validators, the
window's class and icon, spell checking and printing."""
import configparser
import os
import re
import shutil
import struct
import subprocess
import time

import pytest

from view_driver import ViewDriver

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
APP_ID = "com.talvero.desktop"


def desktop_entry(path):
    entry = configparser.RawConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(path, encoding="utf-8")
    return entry["Desktop Entry"]


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])


def test_install_lays_out_the_files_and_they_validate(binary, tmp_path):
    """`make install` is `cmake --install` of the release build; here of the tested build."""
    root = tmp_path / "root"
    subprocess.run(["cmake", "--install", os.path.dirname(os.path.abspath(binary)), "--prefix", "/usr"],
                   env=dict(os.environ, DESTDIR=str(root)), check=True, capture_output=True)
    usr = root / "usr"
    installed = sorted(str(p.relative_to(usr)) for p in usr.rglob("*") if not p.is_dir())
    assert installed == sorted([
        "bin/talvero-desktop",
        f"share/applications/{APP_ID}.desktop",
        "share/doc/talvero-desktop/changelog.gz",
        "share/doc/talvero-desktop/copyright",
        f"share/icons/hicolor/128x128/apps/{APP_ID}.png",
        f"share/icons/hicolor/256x256/apps/{APP_ID}.png",
        f"share/icons/hicolor/32x32/apps/{APP_ID}.png",
        f"share/icons/hicolor/64x64/apps/{APP_ID}.png",
        f"share/icons/hicolor/scalable/apps/{APP_ID}.svg",
        # Under the program's name too: the icon that page notifications name.
        "share/icons/hicolor/128x128/apps/talvero-desktop.png",
        "share/icons/hicolor/256x256/apps/talvero-desktop.png",
        "share/icons/hicolor/32x32/apps/talvero-desktop.png",
        "share/icons/hicolor/64x64/apps/talvero-desktop.png",
        "share/icons/hicolor/scalable/apps/talvero-desktop.svg",
        "share/locale/de/LC_MESSAGES/talvero-desktop.mo",
        "share/locale/en/LC_MESSAGES/talvero-desktop.mo",
        "share/locale/fr/LC_MESSAGES/talvero-desktop.mo",
        "share/locale/nl/LC_MESSAGES/talvero-desktop.mo",
        "share/man/man1/talvero-desktop.1.gz",
        f"share/metainfo/{APP_ID}.metainfo.xml",
        "share/talvero-desktop/apparmor/talvero-desktop",
    ])
    assert os.access(usr / "bin/talvero-desktop", os.X_OK)
    for size in (32, 64, 128, 256):
        for name in (APP_ID, "talvero-desktop"):
            assert png_size(usr / f"share/icons/hicolor/{size}x{size}/apps/{name}.png") == (size, size)

    desktop = usr / f"share/applications/{APP_ID}.desktop"
    metainfo = usr / f"share/metainfo/{APP_ID}.metainfo.xml"
    subprocess.run(["desktop-file-validate", str(desktop)], check=True)
    result = subprocess.run(["appstreamcli", "validate", "--no-net", "--pedantic", str(metainfo)],
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr

    entry = desktop_entry(desktop)
    assert (entry["Name"], entry["Icon"], entry["Exec"], entry["StartupNotify"]) == (
        "Talvero", APP_ID, "talvero-desktop", "true")
    assert entry["Categories"] == "Office;Finance;"
    # Translated from po/ by msgfmt; the product's name is not a text to translate.
    assert (entry["Comment"], entry["Comment[nl]"], entry["Comment[fr]"], entry["Comment[de]"]) == (
        "Belgian invoicing platform", "Belgisch facturatieplatform", "Plateforme de facturation belge",
        "Belgische Rechnungsplattform")
    assert entry["GenericName[fr]"] == "Facturation" and "Name[nl]" not in entry
    metainfo_text = metainfo.read_text()
    for needle in (f"<id>{APP_ID}</id>", f'<launchable type="desktop-id">{APP_ID}.desktop</launchable>',
                   '<release version="1.0.0"', "<content_rating", '<url type="homepage">',
                   '<summary xml:lang="nl">Desktopapp van het Belgische facturatieplatform</summary>',
                   '<p xml:lang="de">Wenn das Netzwerk nicht verfügbar ist'):
        assert needle in metainfo_text


APPARMOR_PARSER = shutil.which("apparmor_parser", path="/usr/sbin:/sbin:/usr/bin")


def apparmor_skip_reason():
    if not APPARMOR_PARSER:
        return "apparmor_parser is not installed"
    if not os.path.exists("/etc/apparmor.d/abi/4.0"):
        # Such an AppArmor restricts no user namespaces; the package installs no profile there.
        return "this machine's AppArmor is older than its 4.0 policy, which the profile's userns rule needs"
    return None


@pytest.mark.skipif(apparmor_skip_reason() is not None, reason=str(apparmor_skip_reason()))
def test_apparmor_profile_is_valid_policy():
    """The profile the package installs, compiled by the machine's AppArmor parser (not
    loaded), and what it attaches to and allows."""
    profile = os.path.join(SOURCE, "data", "apparmor", "talvero-desktop")
    result = subprocess.run([APPARMOR_PARSER, "--skip-kernel-load", "--skip-cache", "--skip-read-cache",
                             "-I", "/etc/apparmor.d", profile], capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr
    names = subprocess.run([APPARMOR_PARSER, "--names", "-I", "/etc/apparmor.d", profile],
                           capture_output=True, text=True, check=True).stdout.split()
    assert names == ["talvero-desktop"]

def x11_property(x11, window, name, fmt="8s"):
    return subprocess.run(["xprop", "-id", str(window), "-notype", "-f", name, fmt, name], env=x11.env,
                          capture_output=True, text=True, check=True).stdout


def test_window_class_matches_the_menu_entry_and_icon_is_the_programs(app, x11):
    wm_class = x11_property(x11, app.window, "WM_CLASS")
    instance, klass = re.findall(r'"([^"]*)"', wm_class)
    startup = desktop_entry(os.path.join(SOURCE, "data", f"{APP_ID}.desktop.in"))["StartupWMClass"]
    assert klass == startup
    assert instance == startup  # also what a Wayland compositor sees as the app id

    numbers = [int(n, 0) for n in x11_property(x11, app.window, "_NET_WM_ICON", "32c").split("=", 1)[1]
               .replace(",", " ").split()]
    icons, i = {}, 0
    while i < len(numbers):
        w, h = numbers[i], numbers[i + 1]
        icons[(w, h)] = numbers[i + 2:i + 2 + w * h]
        i += 2 + w * h
    assert set(icons) == {(32, 32), (128, 128)}
    with open(os.path.join(SOURCE, "icons", "icon-32x32.rgba"), "rb") as f:
        rgba = f.read()
    argb = [a << 24 | r << 16 | g << 8 | b for r, g, b, a in struct.iter_unpack("4B", rgba)]
    assert icons[(32, 32)] == argb


@pytest.mark.parametrize("language, languages", [
    ({"LANG": "C.UTF-8"}, ["en_US"]),
    ({"LANG": "de_BE.UTF-8"}, ["de_DE"]),
    ({"LANGUAGE": "fr_BE:nl_BE:it", "LANG": "fr_BE.UTF-8"}, ["fr_FR", "nl_NL"]),
])
def test_spell_checking_in_the_locales_languages(launch, platform, binary, env, x11, language, languages):
    view = ViewDriver(binary, env.root)
    program = launch(dict(view.env, **language))
    platform.wait_for_page(1)
    # The dictionaries are loaded at the first click or key press in the page.
    assert view.run_js("@spelling")["enabled"] is False
    x11.click(program.window, 200, 200)
    deadline = time.monotonic() + 10
    while (spelling := view.run_js("@spelling"))["enabled"] is False and time.monotonic() < deadline:
        time.sleep(0.1)
    assert spelling == {"enabled": True, "languages": languages}


def print_dialogs(x11, pid):
    return x11.xdotool("search", "--all", "--onlyvisible", "--pid", str(pid), "--name", "^Print$",
                       check=False).split()


def wait_print_dialog(x11, pid, timeout=30):
    deadline = time.monotonic() + timeout
    while not (dialogs := print_dialogs(x11, pid)):
        assert time.monotonic() < deadline, "no print dialog"
        time.sleep(0.1)
    return dialogs[0]


def close_dialog(x11, pid, dialog):
    x11.close(int(dialog))
    deadline = time.monotonic() + 20
    while print_dialogs(x11, pid):
        assert time.monotonic() < deadline, "the print dialog stayed"
        time.sleep(0.1)


def test_window_print_and_ctrl_p_open_the_print_dialog(app, platform, x11):
    pid = app.proc.pid
    # A page prints on the user's gesture.
    platform.run_js("addEventListener('click', () => { window.printed = print() === undefined; }); return true")
    x11.click(app.window, 100, 100)
    # The engine puts print() off while a request of the page is in flight: the test
    # driver's long poll, which a script ends.
    platform.run_js("return true")
    close_dialog(x11, pid, wait_print_dialog(x11, pid))
    assert platform.run_js("return window.printed") is True

    x11.xdotool("windowfocus", "--sync", str(app.window))
    x11.xdotool("key", "--clearmodifiers", "ctrl+p")
    close_dialog(x11, pid, wait_print_dialog(x11, pid))
    assert platform.run_js("return 'still here'") == "still here"
