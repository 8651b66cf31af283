#!/usr/bin/env bash
# Installs what is missing, makes a release build in build-package/ and turns it into a Debian
# package there: build-package/sonbrel_<version>_<arch>.deb.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
bash scripts/install-deps.sh "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"
cmake --preset package >/dev/null
cmake --build --preset package -j"$(nproc)"
ls -1 build-package/*.deb
