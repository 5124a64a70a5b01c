#!/usr/bin/env bash
# After adding or changing a text: makes the template again and merges it into every
# language's .po file (new texts come in untranslated, changed ones fuzzy: translate them
# and remove the fuzzy mark). English (en.po) is the source texts themselves.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/make-template.sh" "$here/talvero-desktop.pot"
for lang in $(cat "$here/LINGUAS"); do
  po="$here/$lang.po"
  if [ ! -f "$po" ]; then
    msginit --no-translator --no-wrap --locale="$lang" --input="$here/talvero-desktop.pot" --output-file="$po"
  else
    msgmerge --quiet --no-wrap --update --backup=none --previous "$po" "$here/talvero-desktop.pot"
  fi
done
# English: every text is its own translation (a user whose LANGUAGE lists English before
# another language gets English, not the next one).
msgen --no-wrap --force-po -o "$here/en.po.new" "$here/en.po" && mv "$here/en.po.new" "$here/en.po"
