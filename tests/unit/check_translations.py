#!/usr/bin/env python3
"""Fails when a text of the program has no translation: every _() or N_() text of the
sources, and every translatable field of the menu entry and the AppStream metadata,
must be in the template po/talvero-desktop.pot (made again here with xgettext, by
po/make-template.sh), the template must hold no text that the sources no longer have,
and every language of po/LINGUAS must translate all of them, none fuzzy
(msgfmt --check --statistics). After changing texts: po/update.sh, then translate."""
import os
import re
import subprocess
import sys
import tempfile


def msgids(pot):
    """The texts of a catalogue (msgcat's one-line form), less the header."""
    out = subprocess.run(["msgcat", "--no-wrap", "--sort-output", pot], capture_output=True, text=True,
                         check=True).stdout
    return {m for m in re.findall(r'^msgid "(.*)"$', out, re.MULTILINE) if m}


def main(po):
    faults = []
    template = os.path.join(po, "talvero-desktop.pot")
    with tempfile.TemporaryDirectory() as tmp:
        fresh = os.path.join(tmp, "fresh.pot")
        subprocess.run([os.path.join(po, "make-template.sh"), fresh], check=True)
        in_sources, in_template = msgids(fresh), msgids(template)
    for text in sorted(in_sources - in_template):
        faults.append(f"not in the template (run po/update.sh): {text}")
    for text in sorted(in_template - in_sources):
        faults.append(f"in the template but no longer in the sources (run po/update.sh): {text}")
    with open(os.path.join(po, "LINGUAS")) as f:
        languages = f.read().split()
    for lang in languages:
        path = os.path.join(po, f"{lang}.po")
        result = subprocess.run(["msgfmt", "--check", "--statistics", "-o", os.devnull, path],
                                capture_output=True, text=True, env=dict(os.environ, LC_ALL="C"))
        stats = result.stderr.strip()
        if result.returncode != 0 or "untranslated" in stats or "fuzzy" in stats:
            faults.append(f"{lang}.po: {stats}")
        missing = in_template - msgids(path)
        for text in sorted(missing):
            faults.append(f"{lang}.po lacks: {text}")
    for fault in faults:
        print(fault)
    print(f"{len(in_template)} texts, languages {' '.join(languages)}: "
          + ("complete" if not faults else f"{len(faults)} faults"))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
