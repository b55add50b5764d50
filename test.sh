#!/usr/bin/env bash
# Sets up the machine (Debian packages), builds everything and runs every test.
# Arguments are passed on to ctest (for example -R Log to run only matching tests).
# EXTRA_TEST_DIR=<folder> compiles the .cpp files there into one more test program.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$root/scripts/bootstrap"
# The folder layering (scripts/layers.txt) is checked before anything is built.
"$root/scripts/check-layers"
"$root/scripts/build"
build_dir="${VANTOR_BUILD_DIR:-$root/build}"
exec ctest --test-dir "$build_dir" -j"$(nproc)" --output-on-failure "$@"
