#!/usr/bin/env bash
# Installs the Debian packages the build needs (when missing), then configures and builds into build/
# everything, or only the targets named (scripts/setup.sh anketa anketa-db). With --packages-only it
# stops after the packages.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake make g++ pkg-config qt6-base-dev libqt6sql6-sqlite qt6-translations-l10n
          libsqlite3-dev libcups2-dev mdbtools-dev libseccomp-dev fonts-liberation fonts-dejavu-core poppler-utils
          # the icon's sizes, the Debian package and its checks
          librsvg2-bin dpkg-dev file desktop-file-utils appstream lintian man-db bsdextrautils
          # the registers' file type as a desktop finds it: GLib's and the MIME database's own reader
          shared-mime-info xdg-utils libglib2.0-bin libfile-mimeinfo-perl
          # the PostgreSQL engine: the client library, Qt's driver, and the server the tests start
          # (with a certificate of its own, for TLS)
          libpq-dev libqt6sql6-psql postgresql openssl
          # the safety copies' test of synced renames
          strace
          # spreadsheets: the writers, and the readers the tests read them back with
          libxlsxwriter-dev libzip-dev python3-openpyxl python3-odf
          # other programs' spreadsheets, which the import's tests read
          libreoffice-calc-nogui gnumeric
          # another program writing the file while the journal's tests or the live list have it open
          sqlite3
          # the Russian locale the export's tests run under too
          locales
          # a server whose network falls silent, in a network namespace of the test's own
          nftables
          # a screen reader's bridge (AT-SPI) on a virtual display, which the accessibility test talks to
          dbus-daemon at-spi2-core
          # a display with a window manager, on which the windows are framed, maximised and restored
          xvfb openbox)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A Russian desktop's numbers and messages, for the tests that run as a clerk's desktop would.
if ! locale -a 2>/dev/null | grep -qix 'ru_RU.utf8'; then
  "${sudo[@]}" localedef -i ru_RU -f UTF-8 ru_RU.UTF-8
fi

[ "${1:-}" = "--packages-only" ] && exit 0

targets=()
if [ $# -gt 0 ]; then targets=(--target "$@"); fi
cmake -B build -S . -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" "${targets[@]}"
