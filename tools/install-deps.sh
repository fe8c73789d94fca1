#!/usr/bin/env bash
# Installs the Debian packages Posyvale needs; does nothing when all of them
# are already there.
#
#   install-deps.sh [--runtime] [--tests] [--packaging]
#
# Without an option: what building everything takes (the client, the page
# viewer, the reference server and the fuzz targets). --runtime: only what
# the two programs need to run from a self-contained folder (the .deb
# brings the same through its dependencies). --tests: what the tests use
# besides the build, the PostgreSQL and Redis servers among them.
# --packaging: the tools that make and check the packages. The options add
# up; building is part of --tests and --packaging.
set -euo pipefail

# Shared libraries and files the programs use at run time.
RUNTIME_PACKAGES=(
  libwxgtk3.2-1 libwxgtk-webview3.2-1 libwebkit2gtk-4.0-37 libgtk-3-0 libx11-6 libxext6
  libfreetype6 libfontconfig1 libcurl4 libsodium23
  fonts-ipafont-gothic xdg-utils
)
BUILD_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  clang libclang-rt-14-dev
  libwxgtk3.2-dev libwxgtk-webview3.2-dev libwebkit2gtk-4.0-dev libgtk-3-dev libx11-dev libxext-dev
  libasio-dev libsqlite3-dev libcrypt-dev libboost-dev libpq-dev libhiredis-dev libssl-dev
  libfreetype-dev libfontconfig-dev fonts-ipafont-gothic fonts-dejavu-core
  libcurl4-openssl-dev libsodium-dev libpng-dev libxml2-dev
  # The tests and benchmarks are built with everything.
  libgtest-dev libbenchmark-dev libsdl2-dev libxtst-dev
)
# The tests start their own PostgreSQL and Redis servers.
TEST_PACKAGES=(
  python3-pyftpdlib
  postgresql redis-server openssl
  xvfb xauth x11-utils xdotool imagemagick dbus
  sway wtype grim jq
  desktop-file-utils libglib2.0-bin appstream
  # A real browser lays out the web sites' pages.
  chromium
)
PACKAGING_PACKAGES=(dpkg-dev lintian appstream desktop-file-utils)

wanted=()
for option in "$@"; do
  case "$option" in
    --runtime) wanted+=("${RUNTIME_PACKAGES[@]}") ;;
    --tests) wanted+=("${TEST_PACKAGES[@]}") ;;
    --packaging) wanted+=("${PACKAGING_PACKAGES[@]}") ;;
    *) echo "usage: $0 [--runtime] [--tests] [--packaging]" >&2; exit 2 ;;
  esac
done
[ "$*" = "--runtime" ] || wanted+=("${BUILD_PACKAGES[@]}")

missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing: ${missing[*]}"
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
