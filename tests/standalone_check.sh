#!/usr/bin/env bash
# The standalone application starts on a display, shows its editor and keeps
# running until closed. Skipped (77) without a display.
#   standalone_check.sh <application> <screenshot.png>
set -u
app="$1"
shot="$2"
[ -n "${DISPLAY:-}" ] || exit 77
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
HOME="$home" XDG_CONFIG_HOME="$home/.config" "$app" &
pid=$!
sleep 5
if ! kill -0 "$pid" 2>/dev/null; then
    echo "the application ended by itself"
    exit 1
fi
import -window root "$shot"
kill "$pid"
wait "$pid" 2>/dev/null
# The editor on the screen has many colours; an empty screen has one.
colours=$(convert "$shot" -format %k info:)
echo "screen: $colours colours"
[ "$colours" -gt 200 ]
