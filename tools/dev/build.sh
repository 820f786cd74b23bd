#!/usr/bin/env bash
# Builds the interface into dist/ and the executable build/lumaro-quarn that embeds it.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build
