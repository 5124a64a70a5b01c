#!/usr/bin/env bash
# Writes the template of the program's catalogue (every text a person reads) to $1: the
# _() and N_() texts of the C++ sources under src/, and the translatable fields of the
# menu entry and the AppStream metadata in data/.
set -euo pipefail
out=$(realpath -m "${1:?usage: make-template.sh OUTPUT.pot}")
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
its=/usr/share/gettext/its/metainfo.its
common=(--from-code=UTF-8 --package-name=talvero-desktop --package-version=1.0.0
        --msgid-bugs-address=support@talvero.be --copyright-holder=TALVERO --add-comments=Translators: --add-location=file --no-wrap)
mapfile -t sources < <(find src -name '*.cpp' -o -name '*.hpp' | LC_ALL=C sort)
xgettext "${common[@]}" --language=C++ --keyword=_ --keyword=N_ --keyword=g_dngettext:2,3 -o "$out" "${sources[@]}"
# The product's name stays as it is: only these fields of the menu entry are texts.
xgettext "${common[@]}" --join-existing --language=Desktop --keyword= --keyword=GenericName \
  --keyword=Comment --keyword=Keywords -o "$out" data/com.talvero.desktop.desktop.in
xgettext "${common[@]}" --join-existing --its="$its" -o "$out" data/com.talvero.desktop.metainfo.xml.in
# The catalogues are UTF-8.
sed -i 's/charset=CHARSET/charset=UTF-8/' "$out"
