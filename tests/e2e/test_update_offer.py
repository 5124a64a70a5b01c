"""The offer to restart after an upgrade: the program runs from a copy in a folder of the
test's own, which the test then replaces as a package upgrade does (the new file renamed
over the old one), on a desktop with the stand-in notification server."""
import os
import shutil
import time

import pytest

from conftest import MAIN_TITLE
from test_page_close import ASKING, FIELD_VALUE, TYPED, dialog_key, type_into_form

UPDATED = "Talvero was updated. Restart to use the new version."


@pytest.fixture
def binary(binary, tmp_path):
    """The program installed in a folder of the test's own: the file that the test replaces."""
    folder = tmp_path / "installed" / "bin"
    folder.mkdir(parents=True)
    installed = folder / "talvero-desktop"
    shutil.copy2(binary, installed)
    return str(installed)


def upgrade(path, source):
    """Replaces the program's file as a package manager does: written beside it, renamed over it."""
    shutil.copy2(source, path + ".new")
    os.replace(path + ".new", path)


def executable(pid):
    return os.readlink(f"/proc/{pid}/exe")


def test_an_upgrade_offers_one_restart_which_starts_the_new_version(binary, launch, platform, notification_server,
                                                                   x11, request):
    program = launch()
    platform.wait_for_page(1)
    pid = program.proc.pid
    assert executable(pid) == binary
    time.sleep(1)
    assert notification_server.calls() == [], "nothing before an upgrade"

    upgrade(binary, request.config.getoption("--binary"))
    [offer] = notification_server.wait_calls(1)
    assert (offer["summary"], offer["body"], offer["actions"]) == (UPDATED, "", ["restart", "Restart"])
    assert offer["app_icon"] == "com.talvero.desktop"
    assert executable(pid) == binary + " (deleted)"

    # Ignored, the offer changes nothing: the page goes on, and a second upgrade offers
    # nothing more.
    assert platform.run_js("return 6 * 7;") == 42
    upgrade(binary, request.config.getoption("--binary"))
    time.sleep(1.5)
    assert len(notification_server.calls()) == 1

    # Restart: the program quits as Quit does and the new version starts in its place,
    # the first copy of the program again (its window and page, not a hand-over).
    new_file = os.stat(binary).st_ino
    notification_server.invoke_action(offer, "restart")
    platform.wait_for_page(2)
    assert program.proc.poll() is None
    assert executable(pid) == binary
    assert os.stat(f"/proc/{pid}/exe").st_ino == new_file
    x11.find_window(MAIN_TITLE, pid=pid)
    assert platform.run_js("return document.visibilityState;") == "visible"


@pytest.mark.x11_only
def test_restart_asks_the_page_and_a_user_who_stays_keeps_the_old_version(binary, launch, platform,
                                                                          notification_server, x11, request):
    """Restart asks the page first, as Quit does; "Stay" keeps the old version running,
    and the restart does not outlive the question: a later end only ends the program."""
    platform.page("/login", ASKING)
    program = launch()
    platform.wait_for_page(1)
    type_into_form(platform, x11, program.window)
    upgrade(binary, request.config.getoption("--binary"))
    [offer] = notification_server.wait_calls(1)
    notification_server.invoke_action(offer, "restart")
    dialog_key(x11, program, "Escape")  # stay
    assert platform.run_js(FIELD_VALUE) == TYPED
    assert executable(program.proc.pid) == binary + " (deleted)"
    program.proc.terminate()  # the end of the session: asks nobody
    assert program.wait() == 0
    assert platform.page_count() == 1
