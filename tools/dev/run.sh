#!/usr/bin/env bash
# Builds the program and runs it against the local account service, which keeps
# its data beside the program's own, so a new user can sign up and have chats
# synced on this machine without any outside service.
#
#   tools/dev/run.sh [program options]       the desktop program
#   tools/dev/run.sh --browser [--port N]    the browser version on http://127.0.0.1:N (8080)
set -euo pipefail
cd "$(dirname "$0")/../.."

browser=false
if [ "${1:-}" = "--browser" ]; then
  browser=true
  shift
fi

tools/dev/setup.sh
tools/dev/build.sh
$browser || tools/dev/install-desktop-entry.sh

state="${XDG_DATA_HOME:-$HOME/.local/share}/lumaro-quarn/local-account-service"
mkdir -p "$state"
coproc SERVICE { exec node tools/fakes/account-service/server.mjs --port 0 --data "$state" --auto-confirm; }
trap 'kill "$SERVICE_PID" 2> /dev/null || true' EXIT
# Bash closes a coprocess's own descriptors in every subshell, so the
# background reader that shows the service's later lines (its mail lines
# among them) reads from a copy.
exec {service_out}<&"${SERVICE[0]}"
read -r listening <&"$service_out"
read -r anon <&"$service_out"
cat <&"$service_out" &

export LUMARO_ACCOUNT_SERVICE_URL="${listening#listening }"
export LUMARO_ACCOUNT_SERVICE_KEY="${anon#anon-key }"
if $browser; then
  node tools/dev/serve-browser.mjs "$@"
  exit
fi
# Chromium's sandbox does not run as root; the program refuses to start as
# root with it on, so a root session runs without it and is told so.
if [ "$(id -u)" -eq 0 ] && [ -z "${QTWEBENGINE_DISABLE_SANDBOX:-}" ]; then
  echo "note: running as root, so the web pages run without Chromium's sandbox (QTWEBENGINE_DISABLE_SANDBOX=1); run as a normal user to keep it"
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
build/lumaro-quarn "$@"
