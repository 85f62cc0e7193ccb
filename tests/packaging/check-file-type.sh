#!/usr/bin/env bash
# Checks that a register made by ANKETA_DB has the registers' own file type and opens in the program,
# and that the old program's Jet files keep theirs, as the desktop's shared MIME database and menu
# entries in XDG_DATA_HOME and XDG_DATA_DIRS give them. Usage: check-file-type.sh ANKETA_DB
# (the tool, by an absolute path or a name on PATH).
# The Jet files come from ANKETA_JET_FIXTURES or the shared folder beside the checkout; without them
# that half is skipped, saying so. Exits 1 on a failure.
set -euo pipefail
anketa_db=$1
register_type=application/x-anketa-register
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && "$anketa_db" create >/dev/null) || fail "$anketa_db create"
register="$work/БД Анкета.mdb"

jet_folder=${ANKETA_JET_FIXTURES:-$(dirname "$0")/../../../shared/fixtures/jet}
jets=("$jet_folder"/*.mdb)
[ -f "${jets[0]}" ] || { echo "skipped the Jet files: none in $jet_folder (set ANKETA_JET_FIXTURES)"; jets=(); }

# Both ways a desktop finds a file's type: a GNOME desktop asks GLib, any other the database's own
# reader; in UTF-8 whatever the caller's locale, as a desktop session runs (that reader cannot take
# the register's Cyrillic name under LANG=C).
for desktop in GNOME ""; do
  filetype() { env LC_ALL=C.UTF-8 XDG_CURRENT_DESKTOP="$desktop" xdg-mime query filetype "$1" 2>&1 || true; }
  found=$(filetype "$register")
  [ "$found" = "$register_type" ] || fail "a register is \"$found\" for the desktop \"$desktop\""
  for jet in "${jets[@]}"; do
    found=$(filetype "$jet")
    [ "$found" = application/vnd.ms-access ] || fail "the Jet file $(basename "$jet") is \"$found\" for the desktop \"$desktop\""
  done
done

found=$(xdg-mime query default "$register_type")
[ "$found" = org.example.anketa.desktop ] || fail "a register opens with \"$found\""

[ "$failures" -eq 0 ] || exit 1
echo "a register has its own type and opens in the program; a Jet file does not"
