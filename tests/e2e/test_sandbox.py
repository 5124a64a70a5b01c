"""The web content runs in the engine's sandbox (bubblewrap) where the machine allows it:
its web process sees the Downloads folder and nothing else of the home folder, and none of
the data folder's cookies or storage, while the pages' cookies, local storage and
IndexedDB keep working (the engine's network process keeps them)."""
import os
import shutil
import subprocess
import tempfile
import time

import pytest

from conftest import processes


def sandbox_works():
    try:
        return subprocess.run(["/usr/bin/bwrap", "--unshare-all", "--ro-bind", "/", "/", "--proc", "/proc", "--dev",
                               "/dev", "--", "/bin/true"], capture_output=True, timeout=10).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


needs_sandbox = pytest.mark.skipif(not sandbox_works(), reason="bubblewrap cannot create namespaces on this machine")

SANDBOX_OFF = "The web content runs without the engine's sandbox: "


def descendants(pid):
    """(pid, command name) of every process below `pid`."""
    children = {}
    for child, name, _state, parent in processes():
        children.setdefault(parent, []).append((child, name))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child[0])
    return found


def web_process(program):
    """The pid of the program's (first) web process, in the engine's sandbox."""
    below = descendants(program.proc.pid)
    web = [pid for pid, name in below if name.startswith("WebKitWebProc")]
    assert web, below
    assert any(name == "bwrap" for _pid, name in below), below
    return web[0]


def web_process_root(program):
    """Where the program's web process's file system is seen from outside."""
    return f"/proc/{web_process(program)}/root"


# Keeps something in each of the page's stores: local storage, IndexedDB, and (from the
# server) an HttpOnly cookie; or reads them back.
STORE = """
localStorage.setItem('kept', 'local value');
const db = await new Promise((ok, fail) => {
  const open = indexedDB.open('kept', 1);
  open.onupgradeneeded = () => open.result.createObjectStore('s');
  open.onsuccess = () => ok(open.result);
  open.onerror = () => fail(open.error);
});
await new Promise((ok, fail) => {
  const tx = db.transaction('s', 'readwrite');
  tx.objectStore('s').put('indexed value', 'k');
  tx.oncomplete = ok;
  tx.onerror = () => fail(tx.error);
});
return true;
"""
READ = """
const db = await new Promise((ok, fail) => {
  const open = indexedDB.open('kept', 1);
  open.onsuccess = () => ok(open.result);
  open.onerror = () => fail(open.error);
});
const indexed = await new Promise((ok, fail) => {
  const get = db.transaction('s').objectStore('s').get('k');
  get.onsuccess = () => ok(get.result);
  get.onerror = () => fail(get.error);
});
return [localStorage.getItem('kept'), indexed, document.cookie];
"""


def wait_for_bytes(folder, text, timeout=30):
    """Waits until a file below `folder` holds `text` (UTF-8 or UTF-16)."""
    needles = [text.encode(), text.encode("utf-16-le")]
    deadline = time.monotonic() + timeout
    while True:
        for d, _dirs, files in os.walk(folder):
            for name in files:
                try:
                    with open(os.path.join(d, name), "rb") as f:
                        data = f.read()
                except OSError:
                    continue
                if any(n in data for n in needles):
                    return
        assert time.monotonic() < deadline, f"{text!r} not written below {folder}"
        time.sleep(0.2)


@needs_sandbox
def test_web_process_sees_downloads_but_no_cookie_or_storage_and_the_stores_still_work(launch, platform, env):
    downloads = os.path.join(env.home, "Downloads")
    os.makedirs(downloads)
    with open(os.path.join(downloads, "invoice.pdf"), "w") as f:
        f.write("%PDF")
    with open(os.path.join(env.home, "private.txt"), "w") as f:
        f.write("not for pages")
    platform.page("/login", headers={"Set-Cookie": "session=s3cret; HttpOnly; Path=/; Max-Age=3600"})
    program = launch()
    platform.wait_for_page(1)
    assert platform.run_js(STORE) is True
    root = web_process_root(program)
    assert os.path.isfile(root + os.path.join(downloads, "invoice.pdf"))
    assert not os.path.exists(root + os.path.join(env.home, "private.txt"))
    # The engine writes local storage to disk a moment later: wait for it before stopping.
    wait_for_bytes(os.path.join(env.data_folder, "localstorage"), "local value")
    # The data folder holds the session cookie and the stores; the web process sees none
    # of it, only the media keys folder that the engine binds for itself.
    program.stop()
    kept = os.listdir(env.data_folder)
    assert "cookies" in kept and "s3cret" in open(os.path.join(env.data_folder, "cookies")).read()
    assert "localstorage" in kept and "storage" in kept, kept  # IndexedDB is in "storage"
    # The engine's HTTP cache too, not in ~/.cache, which the engine's sandbox shares.
    assert os.path.isdir(os.path.join(env.data_folder, "cache", "WebKitCache"))
    assert not os.path.exists(os.path.join(env.home, ".cache", "talvero-desktop"))
    program = launch()
    platform.wait_for_page(2)
    root = web_process_root(program)
    seen = [os.path.relpath(os.path.join(d, n), root + env.data_folder)
            for d, dirs, files in os.walk(root + env.data_folder) for n in dirs + files]
    assert seen and all(p == "mediakeys" or p.startswith("mediakeys/v1") for p in seen), seen
    assert "without the engine's sandbox" not in program.stderr()
    # What the first run kept, back in the second: local storage and IndexedDB, and the
    # HttpOnly cookie (not readable by the page) sent with the load.
    assert platform.run_js(READ) == ["local value", "indexed value", ""]
    assert "session=s3cret" in platform.requests_to("/login")[-1].headers.get("Cookie", "")


@pytest.fixture
def var_tmp_home():
    """A home folder under /var/tmp, removed after the program has stopped."""
    home = tempfile.mkdtemp(prefix="talvero-home-", dir="/var/tmp")
    yield home
    shutil.rmtree(home, ignore_errors=True)


@needs_sandbox
@pytest.mark.parametrize("runtime_folder", ["elsewhere", "unset"])
def test_a_home_under_var_tmp_starts(var_tmp_home, launch, platform, env, runtime_folder):
    """The engine's sandbox turns /var/tmp into a link to /tmp after it has made the
    runtime folder: a home and data folder under /var/tmp go into the sandbox, a runtime
    folder there (without XDG_RUNTIME_DIR it is the home's .cache) cannot, and the sandbox
    stays off with a line saying why."""
    downloads = os.path.join(var_tmp_home, "Downloads")
    os.makedirs(downloads)
    with open(os.path.join(downloads, "invoice.pdf"), "w") as f:
        f.write("%PDF")
    extra = {"HOME": var_tmp_home}
    if runtime_folder == "unset":
        extra["XDG_RUNTIME_DIR"] = None
    program = launch(extra)
    platform.wait_for_page(1)
    assert platform.run_js("return await window.__BRIDGE__.app.getName()") == "Talvero"
    assert platform.run_js(STORE) is True
    assert os.path.isdir(os.path.join(var_tmp_home, ".local", "share", "com.talvero.desktop", "localstorage"))
    notices = [line for line in program.stderr().splitlines() if line.startswith(SANDBOX_OFF)]
    if runtime_folder == "elsewhere":
        assert notices == []
        assert os.path.isfile(web_process_root(program) + os.path.join(downloads, "invoice.pdf"))
    else:
        assert notices == [SANDBOX_OFF + f"the runtime folder {var_tmp_home}/.cache lies under /var/tmp or "
                           "/var/run, which the sandbox replaces with links; set XDG_RUNTIME_DIR to a folder "
                           "elsewhere (such as /run/user/<uid>)."]
    assert program.proc.poll() is None


@needs_sandbox
@pytest.mark.parametrize("cache_home", ["unset", "set"])
def test_web_process_sees_no_other_programs_cache(launch, platform, env, cache_home):
    """The engine binds the cache folder into its web processes, read-write: the program
    makes that its own folder in the user's cache folder, and other programs' caches stay
    out of reach. The environment that the engine's processes and the programs the
    program starts get keeps the user's own cache folder."""
    extra = {}
    base = os.path.join(env.home, ".cache")
    if cache_home == "set":
        base = extra["XDG_CACHE_HOME"] = os.path.join(env.root, "cache")
    other = os.path.join(base, "otherprogram")
    os.makedirs(other)
    with open(os.path.join(other, "session"), "w") as f:
        f.write("another program's")
    program = launch(extra)
    platform.wait_for_page(1)
    assert platform.run_js("return document.readyState") == "complete"
    root = web_process_root(program)
    assert os.path.isdir(root + os.path.join(base, "com.talvero.desktop"))
    assert not os.path.exists(root + other)
    assert "otherprogram" not in os.listdir(root + base)
    with open(f"/proc/{web_process(program)}/environ", "rb") as f:
        web_env = dict(v.split(b"=", 1) for v in f.read().split(b"\0") if b"=" in v)
    assert web_env.get(b"XDG_CACHE_HOME") == (base.encode() if cache_home == "set" else None)
