#!/usr/bin/env bash
# Builds the packages into dist/: the Debian package of the system layout
# (posyvale_<version>_<arch>.deb) and the tarball of the self-contained
# folder (posyvale-<version>-linux-x86_64.tar.gz), from the one build in
# $BUILD_DIR (build/), and checks them: lintian may report no error, the
# AppStream data must validate.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build}
bash tools/install-deps.sh --packaging
BUILD_DIR="$BUILD_DIR" bash tools/build.sh

rm -rf dist
# The packages are made as root would own them, without needing root.
(cd "$BUILD_DIR" && fakeroot cpack -G "DEB;TGZ" >/dev/null)
rm -rf dist/_CPack_Packages
deb=$(ls dist/posyvale_*.deb)
tarball=$(ls dist/posyvale-*-linux-*.tar.gz)

lintian --fail-on error "$deb"
metainfo=$(mktemp -d)
trap 'rm -rf "$metainfo"' EXIT
dpkg-deb -x "$deb" "$metainfo"
appstreamcli validate --no-net "$metainfo/usr/share/metainfo/posyvale.metainfo.xml" >/dev/null
echo "Packages: $deb $tarball"
