#!/usr/bin/env bash
# scripts/play starts the game in the directory it was called from (where F9 screenshots go),
# not in the repository. Run on a copy of the script in a stand-in repository whose setup and
# build do nothing and whose "game" writes down where it runs and what it was given.
set -euo pipefail
play=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fake=$work/repo
mkdir -p "$fake/scripts" "$fake/build/release/src" "$work/player"
cp "$play" "$fake/scripts/play"
printf '#!/bin/sh\n' >"$fake/scripts/setup"
printf '#!/bin/sh\n' >"$fake/scripts/build"
printf '#!/bin/sh\npwd >"%s/ran"\necho "$@" >>"%s/ran"\n' "$work" "$work" >"$fake/build/release/src/rollvane"
chmod +x "$fake/scripts/"* "$fake/build/release/src/rollvane"
(cd "$work/player" && "$fake/scripts/play" --seed 5)
expected=$(cd "$work/player" && pwd)
got=$(sed -n 1p "$work/ran")
args=$(sed -n 2p "$work/ran")
[ "$got" = "$expected" ] || { echo "the game ran in $got, not in $expected"; exit 1; }
[ "$args" = "--seed 5" ] || { echo "the game got '$args', not '--seed 5'"; exit 1; }
echo "the game ran in the caller's directory with its arguments"
