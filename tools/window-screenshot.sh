#!/usr/bin/env bash
# The live window's picture for README.md: the touch demo in a window on a
# display server of its own (Xvfb), a stroke drawn with the mouse, then the
# window's contents with its title above them, wrapped to the window's width
# (Xvfb has no window manager to draw a title bar). Usage: tools/window-screenshot.sh <touch_demo_sim> <out.png>
set -euo pipefail
demo=$1 out=$2
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x1024x24 -nolisten tcp >/dev/null 2>&1 &
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=$(cat "$work/display")
export DISPLAY=":$display"

LCDSIM_WINDOW=1 LCDSIM_WINDOW_SCALE=1 "$demo" >/dev/null 2>&1 &
window=""
for _ in $(seq 100); do
    window=$(xdotool search --name '^lcdsim' 2>/dev/null | head -1) && [ -n "$window" ] && break
    sleep 0.1
done
sleep 3.5  # start-up and the two fills of the demo

# A spiral, one point per report.
xdotool mousemove --window "$window" 160 240 mousedown 1
for i in $(seq 0 260); do
    read -r x y < <(awk -v i="$i" 'BEGIN { a = i / 10; r = 6 + i * 0.5; printf "%d %d\n", 155 + r * cos(a), 235 + r * sin(a) }')
    xdotool mousemove --window "$window" "$x" "$y" sleep 0.01
done
# While the finger is still down: the title counts its frames.
title=$(xdotool getwindowname "$window")
import -window "$window" "$work/glass.png"
xdotool mouseup 1
# The title in two lines at its last " | " (the write count), and wrapped to
# the window's width beyond that, so that none of it is cut off.
width=$(identify -format %w "$work/glass.png")
convert -background '#2b2b2b' -fill white -pointsize 13 -size "$((width - 12))x" -gravity center \
    caption:"${title% | *}"$'\n'"${title##* | }" -bordercolor '#2b2b2b' -border 6x5 "$work/title.png"
convert "$work/title.png" "$work/glass.png" -append "$out"
echo "window screenshot: $out ($title)"
