#!/usr/bin/env python3
"""The package's APT source as the build writes it, and the maintainer scripts that put
it in /etc/apt/sources.list.d and take it away, run on a scratch root (DPKG_ROOT).

    check_apt_source.py SOURCES DEBIAN_FOLDER
"""
import os
import shutil
import subprocess
import sys
import tempfile

KEYRING = "/usr/share/keyrings/talvero-desktop-archive-keyring.gpg"
SOURCE = "etc/apt/sources.list.d/talvero-desktop.sources"
SHIPPED = "usr/share/talvero-desktop/apt/talvero-desktop.sources"


def stanza(text):
    """The fields of a deb822 file that holds one stanza, comments left out."""
    lines = [line for line in text.splitlines() if not line.startswith("#")]
    while lines and not lines[0].strip():
        lines.pop(0)
    while lines and not lines[-1].strip():
        lines.pop()
    fields = {}
    for line in lines:
        assert line.strip(), "more than one stanza"
        name, _, value = line.partition(":")
        assert name not in fields, f"{name} twice"
        fields[name] = value.strip()
    return fields


def run(debian, script, argument, root):
    result = subprocess.run(["/bin/sh", os.path.join(debian, script), argument], capture_output=True, text=True,
                            env={"PATH": "/usr/bin:/bin", "DPKG_ROOT": root})
    assert result.returncode == 0, f"{script} {argument}: {result.returncode} {result.stderr}"
    return result.stdout


def main(sources, debian):
    with open(sources) as f:
        text = f.read()
    fields = stanza(text)
    assert fields == {
        "Types": "deb",
        "URIs": "https://apt.talvero.invalid/desktop/",
        "Suites": "stable",
        "Components": "main",
        "Signed-By": KEYRING,
    }, fields

    root = tempfile.mkdtemp()
    try:
        source = os.path.join(root, SOURCE)
        shipped = os.path.join(root, SHIPPED)
        os.makedirs(os.path.dirname(shipped))
        shutil.copy(sources, shipped)
        os.makedirs(os.path.join(root, "usr/share/talvero-desktop/apparmor"))
        open(os.path.join(root, "usr/share/talvero-desktop/apparmor/talvero-desktop"), "w").close()

        # Installed and upgraded: the package's own source, and a word on where updates come from.
        for _ in range(2):
            said = run(debian, "postinst", "configure", root)
            assert "updates come from https://apt.talvero.invalid/desktop/" in said and KEYRING in said, said
            with open(source) as f:
                assert f.read() == text
        # The old version's postrm during an upgrade leaves it.
        assert run(debian, "postrm", "upgrade", root) == ""
        assert os.path.exists(source)
        # Remove and purge take it away and say so; with nothing left they say nothing.
        for action in ("remove", "purge"):
            run(debian, "postinst", "configure", root)
            said = run(debian, "postrm", action, root)
            assert not os.path.exists(source), action
            assert f"removed the APT source /{SOURCE} and the keyring {KEYRING}" in said, said
            assert run(debian, "postrm", action, root) == ""
        # A version built without a repository takes away the source of an earlier one.
        run(debian, "postinst", "configure", root)
        os.remove(shipped)
        said = run(debian, "postinst", "configure", root)
        assert not os.path.exists(source) and "removed the APT source" in said, said
        assert run(debian, "postinst", "configure", root) == ""
    finally:
        shutil.rmtree(root)
    print("the APT source and the maintainer scripts: fine")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
