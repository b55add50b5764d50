#!/usr/bin/env bash
# Sets up the machine (Debian packages), builds everything and starts a program:
#   ./run.sh <program> [arguments...]
# Without a program name the editor starts; the programs built so far are listed when it is absent.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$root/scripts/bootstrap" >/dev/null
"$root/scripts/build" >/dev/null
bin="${VANTOR_BUILD_DIR:-$root/build}/bin"
program="${1:-editor}"
[ $# -gt 0 ] && shift
if [ ! -x "$bin/$program" ]; then
    echo "run.sh: no program '$program' in this build. Programs built:" >&2
    for f in "$bin"/*; do
        case "$(basename "$f")" in test_*|vantor_*) ;; *) [ -x "$f" ] && echo "  $(basename "$f")" >&2 ;; esac
    done
    exit 2
fi
exec "$bin/$program" "$@"
