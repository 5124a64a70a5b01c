"""Downloads: saved under a free name in the download folder, never over another file,
and every end told by a desktop notification (the stand-in server on the private bus)."""
import os
import socket
import subprocess
import threading
import time

import pytest

PDF = b"%PDF-1.7 new invoice\n"
ATTACHMENT = {"Content-Type": "application/pdf", "Content-Disposition": 'attachment; filename="invoice.pdf"'}

BODY = """
<p><a id="invoice" href="/files/invoice.pdf">invoice</a></p>
<p><a id="first" href="/slow/1" download>first</a> <a id="second" href="/slow/2" download>second</a></p>
<p><a id="cut" href="about:blank">cut short</a></p>
"""


@pytest.fixture
def downloads(env):
    return os.path.join(env.home, "Downloads")


@pytest.fixture
def page(tray_host, launch, platform, notification_server):
    """The program with the download links, on a desktop with a notification server and
    a tray host (without one, the indicator library's fallback complains on standard
    error under Wayland). The tray host comes first, so that it goes last: the program
    never sees its watcher leave."""
    platform.page("/login", BODY)
    platform.routes["/files/invoice.pdf"] = (200, ATTACHMENT, PDF)
    for path in ("/slow/1", "/slow/2"):
        platform.routes[path] = lambda request: time.sleep(1) or (200, ATTACHMENT, PDF)

    def start(extra_env=None):
        program = launch(extra_env)
        platform.wait_for_page(1)
        return program

    return start


def click(platform, element_id):
    platform.run_js(f"document.getElementById('{element_id}').click();")


def folder(path):
    """The folder's entries with their contents."""
    entries = {}
    for name in sorted(os.listdir(path)):
        with open(os.path.join(path, name), "rb") as f:
            entries[name] = f.read()
    return entries


def notice(call):
    return call["summary"], call["body"]


def test_same_name_twice_takes_free_names_and_opens_the_folder(page, platform, notification_server, downloads,
                                                               env):
    os.makedirs(downloads)
    with open(os.path.join(downloads, "invoice.pdf"), "wb") as f:
        f.write(b"old bytes")
    program = page()
    click(platform, "invoice")
    notification_server.wait_calls(1)
    click(platform, "invoice")
    calls = notification_server.wait_calls(2)
    assert sorted(notice(c) for c in calls) == [("Download finished", "invoice (1).pdf"),
                                                ("Download finished", "invoice (2).pdf")]
    assert folder(downloads) == {"invoice.pdf": b"old bytes", "invoice (1).pdf": PDF, "invoice (2).pdf": PDF}
    assert all(c["actions"] == ["default", "Open folder"] for c in calls)
    assert all(c["app_icon"] == "com.talvero.desktop" and c["app_name"] == "Talvero" for c in calls)
    # Clicking the notification opens the folder with the opener of open_downloads_folder.
    assert env.opener_calls("xdg-open") == []
    notification_server.invoke_action(calls[1])
    env.wait_opener_calls("xdg-open", [[downloads]])
    # Once clicked, the notification is let go: another click opens nothing more.
    notification_server.invoke_action(calls[1])
    time.sleep(0.5)
    assert env.opener_calls("xdg-open") == [[downloads]]
    # Two downloads of the same name in flight at once take two names.
    click(platform, "first")
    platform.wait_request("/slow/1")  # answered after 1 s: both are in flight
    click(platform, "second")
    calls = notification_server.wait_calls(4)[2:]
    assert sorted(notice(c) for c in calls) == [("Download finished", "invoice (3).pdf"),
                                                ("Download finished", "invoice (4).pdf")]
    assert folder(downloads)["invoice (3).pdf"] == folder(downloads)["invoice (4).pdf"] == PDF


@pytest.mark.parametrize("user_dirs, folder_name", [
    (None, "Downloads"),                                           # the desktop names none
    ('XDG_DOWNLOAD_DIR="$HOME/Téléchargements"\n', "Téléchargements"),  # the desktop's own
])
def test_missing_folder_is_created(page, platform, notification_server, env, user_dirs, folder_name):
    if user_dirs:
        os.makedirs(os.path.join(env.home, ".config"))
        with open(os.path.join(env.home, ".config", "user-dirs.dirs"), "w") as f:
            f.write(user_dirs)
    page()
    click(platform, "invoice")
    (call,) = notification_server.wait_calls(1)
    assert notice(call) == ("Download finished", "invoice.pdf")
    assert folder(os.path.join(env.home, folder_name)) == {"invoice.pdf": PDF}


@pytest.fixture
def unwritable(downloads):
    """The Downloads folder, made unwritable, for root too (the immutable attribute)."""
    os.makedirs(downloads)
    if os.geteuid() == 0:
        subprocess.run(["chattr", "+i", downloads], check=True)
    else:
        os.chmod(downloads, 0o500)
    yield downloads
    if os.geteuid() == 0:
        subprocess.run(["chattr", "-i", downloads], check=True)
    else:
        os.chmod(downloads, 0o700)


def test_unwritable_folder_is_reported(page, platform, notification_server, unwritable):
    page()
    click(platform, "invoice")
    (call,) = notification_server.wait_calls(1)
    assert notice(call) == ("Download failed", f"invoice.pdf was not saved: the folder {unwritable} cannot be "
                            "written to")
    assert call["actions"] == []
    assert os.listdir(unwritable) == []


@pytest.fixture
def cut_short():
    """A loopback server that answers with a header for 100000 bytes, sends 1000 of
    them and closes the connection."""
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen()

    def serve():
        while True:
            try:
                connection, _ = server.accept()
            except OSError:
                return
            with connection:
                connection.recv(65536)
                connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\n"
                                   b'Content-Disposition: attachment; filename="statement.pdf"\r\n'
                                   b"Content-Length: 100000\r\n\r\n" + b"x" * 1000)
                time.sleep(0.2)

    threading.Thread(target=serve, daemon=True).start()
    yield f"http://127.0.0.1:{server.getsockname()[1]}/statement.pdf"
    server.close()


def test_interrupted_transfer_is_reported_and_leaves_nothing(page, platform, notification_server, downloads,
                                                            cut_short):
    page()
    platform.run_js(f"document.getElementById('cut').href = {cut_short!r};")
    click(platform, "cut")
    (call,) = notification_server.wait_calls(1)
    assert notice(call) == ("Download failed",
                            "statement.pdf was not saved: the connection was lost before the file was complete")
    assert os.listdir(downloads) == []


@pytest.fixture
def small_disk(downloads):
    """The Downloads folder on a file system of 64 KiB (a tmpfs; needs the right to mount)."""
    os.makedirs(downloads)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k,mode=0755", "tmpfs", downloads],
                      capture_output=True).returncode != 0:
        pytest.skip("cannot mount a small file system here")
    yield downloads
    subprocess.run(["umount", "-l", downloads], check=True)


def test_full_disk_is_reported_and_leaves_nothing(page, platform, notification_server, small_disk):
    platform.routes["/files/invoice.pdf"] = (200, ATTACHMENT, PDF * 20000)  # 420 kB
    page()
    click(platform, "invoice")
    (call,) = notification_server.wait_calls(1)
    assert notice(call) == ("Download failed", "invoice.pdf was not saved: the disk is full")
    assert os.listdir(small_disk) == []
