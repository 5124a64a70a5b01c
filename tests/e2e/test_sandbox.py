"""The web content runs in the engine's sandbox (bubblewrap) where the machine allows it:
its web process sees the data folder and the Downloads folder, and nothing else of the
home folder."""
import os
import subprocess

import pytest

from conftest import processes


def sandbox_works():
    try:
        return subprocess.run(["/usr/bin/bwrap", "--unshare-all", "--ro-bind", "/", "/", "--proc", "/proc", "--dev",
                               "/dev", "--", "/bin/true"], capture_output=True, timeout=10).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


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


@pytest.mark.skipif(not sandbox_works(), reason="bubblewrap cannot create namespaces on this machine")
def test_web_content_runs_in_the_sandbox_with_the_data_and_downloads_folders(launch, platform, env):
    downloads = os.path.join(env.home, "Downloads")
    os.makedirs(downloads)
    with open(os.path.join(downloads, "invoice.pdf"), "w") as f:
        f.write("%PDF")
    with open(os.path.join(env.home, "private.txt"), "w") as f:
        f.write("not for pages")
    program = launch()
    platform.wait_for_page(1)
    processes = descendants(program.proc.pid)
    web = [pid for pid, name in processes if name.startswith("WebKitWebProc")]
    assert web, processes
    assert any(name == "bwrap" for _pid, name in processes), processes
    # What the web process sees of the file system (its mount namespace).
    root = f"/proc/{web[0]}/root"
    assert os.path.isfile(root + os.path.join(downloads, "invoice.pdf"))
    assert os.path.isdir(root + env.data_folder)
    assert not os.path.exists(root + os.path.join(env.home, "private.txt"))
    assert "without the engine's sandbox" not in program.stderr()
