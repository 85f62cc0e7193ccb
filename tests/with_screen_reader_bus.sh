#!/bin/sh
# Runs a test program as under a screen reader: on a virtual X display, in a D-Bus session of its
# own with the accessibility bus, so that Qt's AT-SPI bridge is active and passes on what the
# windows tell it. Exits 77 (skipped) when a part is missing.
for program in dbus-run-session xvfb-run; do
  command -v "$program" >/dev/null || { echo "no $program: install dbus-daemon and xvfb" >&2; exit 77; }
done
launcher=/usr/libexec/at-spi-bus-launcher
[ -x "$launcher" ] || { echo "no $launcher: install at-spi2-core" >&2; exit 77; }

exec dbus-run-session -- sh -c '
  "$0" --launch-immediately &
  bus=$!
  xvfb-run -a env QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$@"
  status=$?
  kill "$bus"
  exit "$status"' "$launcher" "$@"
