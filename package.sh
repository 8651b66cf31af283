#!/usr/bin/env bash
# Installs what is missing, makes a release build in build-package/ and turns it into a Debian
# package there: build-package/sonbrel_<version>_<arch>.deb.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
bash scripts/install-deps.sh "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-package -j"$(nproc)" --target package
ls -1 build-package/*.deb
