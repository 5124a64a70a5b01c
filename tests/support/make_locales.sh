#!/bin/sh
# Compiles locales for the language tests into a folder of their own (used through
# LOCPATH), so that the tests need neither root nor the machine's generated locales:
#   make_locales.sh FOLDER nl_BE.UTF-8 fr_BE.UTF-8 ...
# A locale that cannot be made (no locale sources: the "locales" package) is left out;
# the tests that need it skip with that reason.
folder=$1
shift
mkdir -p "$folder"
for name in "$@"; do
  [ -f "$folder/$name/LC_MESSAGES/SYS_LC_MESSAGES" ] && continue
  rm -rf "$folder/$name"
  localedef --no-archive -i "${name%%.*}" -f "${name#*.}" "$folder/$name" >/dev/null 2>&1 ||
    { echo "make_locales.sh: cannot make $name" >&2; rm -rf "$folder/$name"; }
done
exit 0
