#!/usr/bin/env bash
# Builds the Windows module and offline host (preset "windows", mingw-w64),
# then checks them from a Linux build (preset "windows-checks"): the module's PE
# layout (exports, imports, PIPL resource, time stamps), a relink that must
# give the same bytes, and the Windows offline host under Wine rendering the
# same frames as the Linux one, refusing a module with an altered PiPL and
# ending with its crash code when a module crashes.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${TRELLISANT_JOBS:-2}
module=$PWD/build/windows/bin/ZN_Trellisant.aex

cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"

# Reproducible: linking the same objects again gives the same file.
saved=$(mktemp)
trap 'rm -f "$saved"' EXIT
cp "$module" "$saved"
rm "$module"
cmake --build --preset windows --target ZN_Trellisant >/dev/null
if ! cmp -s "$module" "$saved"; then
    echo "FAIL: relinking ZN_Trellisant.aex gave different bytes" >&2
    exit 1
fi
echo "ok: relinking ZN_Trellisant.aex gives the same bytes"

# The checks run from a Linux build of their own (preset "windows-checks",
# build/windows-checks), which names the module above; the default build is
# left as it is.
cmake --preset windows-checks >/dev/null
cmake --build --preset windows-checks -j "$jobs"
build/windows-checks/bin/pe_inspect "$module"
ctest --preset windows-checks -j "$jobs" </dev/null
