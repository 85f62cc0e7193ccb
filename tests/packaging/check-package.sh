#!/usr/bin/env bash
# Checks what installing adds: the menu entry, the metainfo, the manual pages against the programs'
# help, the version the programs print and their bad usage, and the Debian package CPack makes (lintian, contents,
# dependencies). Usage: check-package.sh SOURCE_DIR BINARY_DIR VERSION
set -euo pipefail
source_dir=$1 binary_dir=$2 version=$3
packaging=$source_dir/packaging
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The menu entry: errors and warnings fail; hints are printed only.
if ! desktop-file-validate "$packaging/org.example.anketa.desktop" >"$work/desktop.txt" 2>&1 \
   || grep -Eq ': (error|warning):' "$work/desktop.txt"; then
  fail "desktop-file-validate"
fi
cat "$work/desktop.txt"

# A file manager offers the program for registers and SQLite files, and a chosen file reaches it;
# the old program's Jet files are not claimed.
grep -qx 'MimeType=application/x-anketa-register;application/vnd.sqlite3;application/x-sqlite3;' \
  "$packaging/org.example.anketa.desktop" || fail "the menu entry does not declare the registers' and SQLite types"
grep -q '^Exec=.* %f$' "$packaging/org.example.anketa.desktop" || fail "the menu entry's command takes no file"
if grep '^MimeType=' "$packaging/org.example.anketa.desktop" | grep -qi 'msaccess\|mdb'; then
  fail "the menu entry claims the Jet files' type"
fi

# The registers' file type and the menu entry as the desktop's databases hold them once installed,
# the system's own types beside them.
data=$work/data
mkdir -p "$data/mime/packages" "$data/applications"
cp "$packaging/org.example.anketa.mime.xml" "$data/mime/packages/org.example.anketa.xml"
cp "$packaging/org.example.anketa.desktop" "$data/applications/"
(export XDG_DATA_HOME=$data XDG_CONFIG_HOME=$work/config
 update-mime-database "$data/mime" && update-desktop-database "$data/applications" &&
   "$source_dir/tests/packaging/check-file-type.sh" "$binary_dir/anketa-db") || fail "the registers' file type"

appstreamcli validate --no-net "$packaging/org.example.anketa.metainfo.xml" || fail "appstreamcli validate"

# The newest release named in the metainfo and the changelog is the version being built.
grep -q "<release version=\"$version\"" "$packaging/org.example.anketa.metainfo.xml" \
  || fail "the metainfo names no release $version"
head -n1 "$packaging/changelog" | grep -q "^anketa ($version) " || fail "the changelog does not start with $version"

# Both programs print their version without a display.
for program in anketa anketa-db; do
  printed=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$binary_dir/$program" --version 2>/dev/null) \
    || fail "$program --version failed"
  [ "$printed" = "$program $version" ] || fail "$program --version printed \"$printed\""
done

# An option the program does not know is bad usage, not ignored.
code=0
QT_QPA_PLATFORM=offscreen "$binary_dir/anketa" --no-such-option >/dev/null 2>"$work/bad.txt" || code=$?
[ "$code" -eq 2 ] && grep -q "no-such-option" "$work/bad.txt" \
  || fail "anketa --no-such-option exited with $code: $(cat "$work/bad.txt")"

# Every command of the tool's help, with its arguments, and every option of the program's help
# are in the manual pages: the English ones for an English locale, the Russian ones (packaging/ru)
# for a Russian locale, whose help is Russian.
# In UTF-8 whatever the caller's locale: col would mangle a usage line's Cyrillic under LANG=C.
render() { MANWIDTH=200 LC_ALL=C.UTF-8 man -E UTF-8 -l "$1" 2>/dev/null | LC_ALL=C.UTF-8 col -bx; }
for language in en ru; do
  if [ "$language" = ru ]; then
    pages=$packaging/ru locale=ru_RU.UTF-8 usage=Использование
  else
    pages=$packaging locale=C.UTF-8 usage=Usage
  fi
  help() { env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=$locale QT_QPA_PLATFORM=offscreen "$binary_dir/$1" --help 2>/dev/null; }
  render "$pages/anketa-db.1" >"$work/anketa-db.txt"
  render "$pages/anketa.1" >"$work/anketa.txt"
  for program in anketa anketa-db; do
    [[ "$(help $program)" == "$usage"* ]] || fail "$program --help under $locale is not in its language"
  done
  help anketa-db | sed -n 's/^  \([^ ].*\)$/\1/p' >"$work/commands.txt"
  [ -s "$work/commands.txt" ] || fail "no commands in anketa-db --help under $locale"
  while IFS= read -r command; do
    grep -qF -- "$command" "$work/anketa-db.txt" || fail "$pages/anketa-db.1 lacks \"$command\""
  done <"$work/commands.txt"
  help anketa | grep -o -- '--[a-z][a-z-]*' | grep -v -- '--help-all' >"$work/options.txt"
  while IFS= read -r option; do
    grep -qF -- "$option" "$work/anketa.txt" || fail "$pages/anketa.1 lacks \"$option\""
  done <"$work/options.txt"
done

# The package.
cpack --config "$binary_dir/CPackConfig.cmake" -B "$work/package" >"$work/cpack.txt" 2>&1 \
  || { cat "$work/cpack.txt"; fail "cpack"; }
deb=$work/package/anketa_${version}_amd64.deb
if [ ! -f "$deb" ]; then
  fail "no $(basename "$deb")"
else
  lintian --info "$deb" 2>&1 | grep -v '^running with root privileges' | tee "$work/lintian.txt" || true
  grep -Eq '^[EW]: ' "$work/lintian.txt" && fail "lintian reports errors or warnings"
  dpkg-deb -c "$deb" | awk '{print $6}' >"$work/contents.txt"
  for path in usr/bin/anketa usr/bin/anketa-db \
              usr/share/applications/org.example.anketa.desktop \
              usr/share/metainfo/org.example.anketa.metainfo.xml \
              usr/share/mime/packages/org.example.anketa.xml \
              usr/share/icons/hicolor/scalable/apps/anketa.svg \
              usr/share/icons/hicolor/16x16/apps/anketa.png usr/share/icons/hicolor/48x48/apps/anketa.png \
              usr/share/icons/hicolor/256x256/apps/anketa.png \
              usr/share/man/man1/anketa.1.gz usr/share/man/man1/anketa-db.1.gz \
              usr/share/man/ru/man1/anketa.1.gz usr/share/man/ru/man1/anketa-db.1.gz \
              usr/share/doc/anketa/copyright; do
    grep -qx "\./$path" "$work/contents.txt" || fail "the package lacks /$path"
  done
  depends=$(dpkg-deb -f "$deb" Depends)
  # What Qt loads at run time, and a library found by shlibdeps.
  for package in libqt6sql6-sqlite qt6-translations-l10n fonts-liberation fonts-dejavu-core libqt6widgets6 \
                 libxlsxwriter4 libzip4; do
    echo ", $depends," | grep -q ", $package[ ,(]" || fail "Depends lacks $package: $depends"
  done
  recommends=$(dpkg-deb -f "$deb" Recommends)
  echo ", $recommends," | grep -q ", libqt6sql6-psql[ ,(]" || fail "Recommends lacks libqt6sql6-psql: $recommends"
fi

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "all package checks passed"
