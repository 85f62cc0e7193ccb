#!/usr/bin/env bash
# Builds the Debian package anketa_<version>_amd64.deb into the checkout's top folder, from a build
# of its own (build-package/) with Debian's compiler flags, hardening included.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --packages-only

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS
# Only what the package holds is built: installing then needs no tests or benchmarks.
cmake -B build-package -S . -DCMAKE_BUILD_TYPE=None -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
cmake --build build-package --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" \
  --target anketa anketa-db packaging_files
# CPack's stripping keeps the compilers' version notes (.comment), which Debian's own tools remove.
for program in anketa anketa-db; do objcopy --remove-section=.comment "build-package/$program"; done
rm -rf build-package/package
(cd build-package && cpack -G DEB -B "$PWD/package")
deb=$(ls build-package/package/anketa_*_amd64.deb)
mv "$deb" .
echo "Package: $PWD/$(basename "$deb")"
