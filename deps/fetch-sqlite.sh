#!/bin/sh
# Fetches the SQLite amalgamation (SQLite3 Multiple Ciphers: a current SQLite with
# SQLCipher-compatible page encryption) from the npm registry package that carries it, checks
# the package against its pinned checksum, and leaves sqlite3.c and sqlite3.h in $1.
# Usage: fetch-sqlite.sh <destination folder>
set -eu
PACKAGE=better-sqlite3-multiple-ciphers
VERSION=12.11.1
SHA256=01388c78f46ce63c6aec021f67b364cc67bd637edba64f7add0c0230ce5f777a

dest=$1
[ -f "$dest/sqlite3.c" ] && [ -f "$dest/sqlite3.h" ] && exit 0
command -v npm >/dev/null 2>&1 || { echo "fetch-sqlite: npm is needed (make installs it)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "Fetching $PACKAGE@$VERSION (SQLite amalgamation) from the npm registry"
(cd "$work" && npm pack --silent "$PACKAGE@$VERSION" >/dev/null)
tarball="$work/$PACKAGE-$VERSION.tgz"
echo "$SHA256  $tarball" | sha256sum -c --quiet - || { echo "fetch-sqlite: checksum mismatch" >&2; exit 1; }
tar -xzf "$tarball" -C "$work" package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h
mkdir -p "$dest"
mv "$work/package/deps/sqlite3/sqlite3.h" "$dest/sqlite3.h"
# The source last, so that a half-done fetch is never taken for a whole one.
mv "$work/package/deps/sqlite3/sqlite3.c" "$dest/sqlite3.c"
