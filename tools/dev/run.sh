#!/usr/bin/env bash
# Builds the program and runs it.
set -euo pipefail
cd "$(dirname "$0")/../.."

tools/dev/setup.sh
tools/dev/build.sh
tools/dev/install-desktop-entry.sh
exec build/lumaro-quarn
