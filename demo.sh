#!/bin/sh
# The quick start's first command, for a machine that may not have make yet:
# installs it (as root; otherwise prints the command), then runs make demo.
set -e
cd "$(dirname "$0")"
command -v make > /dev/null 2>&1 || bash tools/install-deps.sh base
exec make demo "$@"
