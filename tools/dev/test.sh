#!/usr/bin/env bash
# Builds everything and runs every test: C++ unit tests, interface unit tests,
# the fakes' own tests and the end-to-end tests (browser mode and desktop);
# then every benchmark once in its short form, so a broken one fails too.
set -euo pipefail
cd "$(dirname "$0")/../.."

tools/dev/setup.sh
tools/dev/build.sh

failed=()
step() {
  local name=$1
  shift
  echo "== $name"
  "$@" || failed+=("$name")
}

step "interface typecheck" bash -c 'cd web && npm run --silent typecheck'
step "interface calls the shell's Chromium has" bash -c 'cd web && npm run --silent compat'
step "interface layers import one way" bash -c 'cd web && npm run --silent layers'
step "native unit tests" ctest --test-dir build --output-on-failure -j"$(nproc)"
step "interface unit tests" bash -c 'cd web && npx vitest run'
node_tests=()
for dir in tools/fakes/*/test tools/dev/test e2e/browser e2e/desktop; do
  compgen -G "$dir/*.test.mjs" > /dev/null && node_tests+=("$dir")
done
step "fakes and end-to-end tests" node --test --test-concurrency=3 --test-timeout=300000 "${node_tests[@]}"
step "every benchmark once in its short form" tools/dev/bench-short.sh

# On success the last step's own lines close the output.
if ((${#failed[@]})); then
  echo "failed: ${failed[*]}"
  exit 1
fi
