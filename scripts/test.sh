#!/usr/bin/env bash
# Builds and runs every test: the default build, the plain C++ build of the
# renderer (no intrinsics), the address/undefined and the thread sanitizer
# builds, a short run of every fuzz target, the Debian
# package installed and removed, and the Windows module under Wine with its
# archive.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

echo "=== format ==="
scripts/check-format.sh

jobs=$(nproc)
for preset in default portable asan tsan; do
  echo "=== ${preset} ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

echo "=== fuzz ==="
scripts/fuzz.sh

echo "=== package ==="
scripts/test-package.sh

if [[ -x scripts/test-windows.sh ]]; then
  echo "=== windows ==="
  scripts/test-windows.sh
fi
