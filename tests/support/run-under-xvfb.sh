#!/usr/bin/env bash
# Runs a test program on a private X server (Xvfb, 1366 x 768) with Qt's xcb platform: what the offscreen platform
# hides (a real display's event handling) shows there. Exits 77 (skipped) when xvfb-run is not installed.
# Usage: run-under-xvfb.sh <program> [arguments...]
set -euo pipefail
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "xvfb-run is not installed (Debian package xvfb): the test on the xcb platform is skipped" >&2
  exit 77
fi
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
# -a takes a free display number, so parallel tests never share a server.
exec xvfb-run -a -s "-screen 0 1366x768x24 -nolisten tcp" "$@"
