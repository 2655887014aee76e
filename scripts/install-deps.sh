#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
set -euo pipefail

packages=(build-essential cmake pkg-config clang libclang-rt-14-dev libicu-dev libplist-dev libglib2.0-dev shared-mime-info
          libxerces-c-dev libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev rapidjson-dev libspdlog-dev
          dpkg-dev file valgrind
          xvfb zenity xdotool x11-utils x11-apps)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
