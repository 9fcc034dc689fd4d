#!/usr/bin/env bash
# Installs the Debian packages the build needs, only when one is missing.
# qt6-base-private-dev holds Qt's window-system interface, through which the
# window tests deliver drags and drops as a desktop does. Xvfb, xdotool and
# openbox give the tests of tests/x11 an X11 desktop: keys, a drag source in
# another process, window frames.
set -euo pipefail
pkgs=(build-essential cmake ninja-build pkg-config libpcre2-dev zlib1g-dev libzstd-dev libcurl4-openssl-dev
      nlohmann-json3-dev libpugixml-dev qt6-base-dev qt6-base-private-dev libgtest-dev
      python3 openssl  # these two serve the local HTTPS server of the network tests
      xvfb xdotool openbox libxcb1-dev  # the window tests on an X server of their own (tests/x11)
      libxcb-randr0-dev  # two monitors on that server
      qt6-gtk-platformtheme)  # a desktop's file chooser (GTK's), which tests/x11 opens
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
