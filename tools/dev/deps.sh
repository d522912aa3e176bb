#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The toviclient developers
#
# SPDX-License-Identifier: Apache-2.0

# Installs the Debian packages the project builds with, when any is missing.
set -euo pipefail

packages=(cmake ninja-build make g++ pkg-config qtbase5-dev qttools5-dev qttools5-dev-tools
          qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-l10n-tools
          libthrift-dev thrift-compiler libboost-dev clang-format-14 reuse
          fonts-dejavu-core doxygen)
if [ "${TOVI_WITH_FUZZ:-0}" = 1 ]; then
    packages+=(clang-14 libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
    SUDO=sudo
else
    SUDO=
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
