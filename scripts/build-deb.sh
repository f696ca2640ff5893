#!/usr/bin/env bash
# Builds the Debian packages from this tree (with its uncommitted changes)
# into OUT_DIR: the tree is copied to OUT_DIR/src first, so that debhelper's
# work files and the package build stay out of the working tree.
# Usage: build-deb.sh OUT_DIR [JOBS]
set -euo pipefail
out=$1
jobs=${2:-2}
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$out"
out=$(cd "$out" && pwd)

rm -rf "$out/src" "$out"/*.deb "$out"/*.buildinfo "$out"/*.changes
mkdir -p "$out/src"
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  # What git knows of, and new files not ignored; never build/ or caches.
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
    xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
    tar --null -T - -cf -) | tar -xf - -C "$out/src"
else
  tar -C "$root" --exclude=./build --exclude='./build-*' -cf - . | tar -xf - -C "$out/src"
fi

# debhelper gives the build a home of its own; the compiler cache stays the
# user's, so that a second package build compiles only what changed.
export CCACHE_DIR=${CCACHE_DIR:-$(ccache -k cache_dir 2>/dev/null || echo "$HOME/.cache/ccache")}
export DEB_BUILD_OPTIONS="parallel=$jobs ${DEB_BUILD_OPTIONS:-}"
cd "$out/src"
dpkg-buildpackage --build=binary --no-sign
ls -l "$out"/*.deb
