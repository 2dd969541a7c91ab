#!/bin/bash
# Compiles the locale NAME (e.g. tr_TR.UTF-8) from Debian's locales package
# (its sources in /usr/share/i18n) into a private directory in the cache, once,
# and prints that directory, for LOCPATH: the machine's own locales are neither
# read nor changed.
#   tools/release/locale.sh NAME
set -euo pipefail
name=${1:?usage: locale.sh NAME}
dir=${LUMO_CACHE:-/var/cache/lumo-diag}/locales
[ -f /usr/share/i18n/locales/"${name%%.*}" ] || { echo "locale.sh: no ${name%%.*} in /usr/share/i18n (apt-get install locales)" >&2; exit 1; }
mkdir -p "$dir"
exec 9>"$dir/.lock"
flock 9
if [ ! -f "$dir/$name/LC_MESSAGES/SYS_LC_MESSAGES" ]; then
  rm -rf "$dir/$name.new"
  LC_ALL=C localedef -i "${name%%.*}" -f "${name#*.}" "$dir/$name.new" >&2 || true
  [ -f "$dir/$name.new/LC_MESSAGES/SYS_LC_MESSAGES" ] || { echo "locale.sh: localedef made no $name" >&2; exit 1; }
  mv -T "$dir/$name.new" "$dir/$name"
fi
echo "$dir"
