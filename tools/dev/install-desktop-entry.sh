#!/usr/bin/env bash
# Registers build/lumaro-quarn for lumaroquarn: links, so opening one starts the
# program or brings its window forward.
set -euo pipefail
cd "$(dirname "$0")/../.."
apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$apps"
cat > "$apps/lumaro-quarn.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Lumaro Quarn Desktop (Beta)
Exec="$(pwd)/build/lumaro-quarn" %u
Terminal=false
Categories=Network;Chat;
MimeType=x-scheme-handler/lumaroquarn;
ENTRY
if command -v xdg-mime > /dev/null; then
  xdg-mime default lumaro-quarn.desktop x-scheme-handler/lumaroquarn || true
fi
if command -v update-desktop-database > /dev/null; then
  update-desktop-database "$apps" || true
fi
