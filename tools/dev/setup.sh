#!/usr/bin/env bash
# Installs what building, running and testing need on a Debian machine:
# Debian packages with apt-get (only when one is missing), npm packages with npm ci.
set -euo pipefail
cd "$(dirname "$0")/../.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-declarative-dev qt6-webengine-dev qt6-webengine-dev-tools qt6-webchannel-dev qt6-svg-dev
  nlohmann-json3-dev libsodium-dev libsecret-1-dev libbrotli-dev
  libx11-dev libxcb1-dev libxcb-keysyms1-dev libgtest-dev libgmock-dev
  xvfb xauth openbox trayer xdotool x11-utils fonts-dejavu-core
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils imagemagick
  chromium minisign espeak-ng xclip openssl
  # The interface's symbols: emoji, the symbol blocks DejaVu lacks, full-width forms such as "＋".
  fonts-noto-color-emoji fonts-symbola fonts-droid-fallback
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js may come from outside Debian's archive; only a machine without it gets Debian's.
command -v node > /dev/null || missing+=(nodejs)
command -v npm > /dev/null || missing+=(npm)
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# npm ci only when the lock file changed since the last install.
install_node_modules() {
  local dir=$1 stamp="$1/node_modules/.lq-lock"
  local want
  want=$(sha256sum "$dir/package-lock.json" | cut -d' ' -f1)
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
    (cd "$dir" && npm ci --no-audit --no-fund)
    echo "$want" > "$stamp"
  fi
}
install_node_modules .
install_node_modules web
