#!/usr/bin/env bash
# Builds everything and runs every test: installs what is missing, starts a
# virtual X server and a Wayland compositor for the window tests and runs
# CTest.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build}
bash tools/install-deps.sh --tests --packaging
BUILD_DIR="$BUILD_DIR" bash tools/build.sh
# The package tests install the .deb made from this build.
BUILD_DIR="$BUILD_DIR" bash tools/package.sh

# A display of our own for the window tests.
display_number=$((90 + RANDOM % 100))
while [ -e "/tmp/.X11-unix/X$display_number" ] || [ -e "/tmp/.X$display_number-lock" ]; do
  display_number=$((display_number + 1))
done
Xvfb ":$display_number" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X$display_number" ] && break
  sleep 0.1
done
export DISPLAY=":$display_number"

# The X tests speak X11 to it, even where a Wayland compositor runs.
export GDK_BACKEND=x11

# Single-instance sockets and other per-session files stay inside the run.
runtime_dir=$(mktemp -d)
export XDG_RUNTIME_DIR="$runtime_dir"

# A Wayland compositor of our own for the tests that run the client natively
# on Wayland (CTest label "wayland"): sway without a screen, drawing in
# software, every window floating and without borders. sway refuses to run
# as root; then it runs as an unprivileged user made for it. Keys come from
# wtype, clicks from the compositor's seat, pictures from grim.
sway_pid=""
wayland_dir=$(mktemp -d)
if command -v sway >/dev/null; then
  runner=()
  if [ "$(id -u)" -eq 0 ]; then
    id -u posyvale-desktop >/dev/null 2>&1 ||
      useradd --system --no-create-home --shell /usr/sbin/nologin posyvale-desktop
    chown posyvale-desktop "$wayland_dir"
    runner=(runuser -u posyvale-desktop --)
  fi
  printf '%s\n' 'default_border none' 'default_floating_border none' 'for_window [title=".*"] floating enable' \
    'output HEADLESS-1 resolution 1280x1024 position 0 0' >"$wayland_dir/config"
  "${runner[@]}" env -i PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$wayland_dir" WLR_BACKENDS=headless \
    WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 WLR_HEADLESS_OUTPUTS=1 \
    sway -c "$wayland_dir/config" >"$wayland_dir/sway.log" 2>&1 &
  sway_pid=$!
  for _ in $(seq 100); do
    compgen -G "$wayland_dir/sway-ipc.*.sock" >/dev/null && compgen -G "$wayland_dir/wayland-*[0-9]" >/dev/null && break
    sleep 0.1
  done
  if compgen -G "$wayland_dir/sway-ipc.*.sock" >/dev/null; then
    SWAYSOCK=$(compgen -G "$wayland_dir/sway-ipc.*.sock" | head -1)
    WAYLAND_DISPLAY=$(compgen -G "$wayland_dir/wayland-*[0-9]" | head -1)
    export SWAYSOCK WAYLAND_DISPLAY
  else
    echo "test: the Wayland compositor did not start; the Wayland tests are skipped" >&2
    cat "$wayland_dir/sway.log" >&2
  fi
fi
trap 'kill $xvfb_pid $sway_pid 2>/dev/null || true; pkill -f "sway -c $wayland_dir/config" || true
      rm -rf "$runtime_dir" "$wayland_dir"' EXIT

ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" --timeout 300
