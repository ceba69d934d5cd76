#!/usr/bin/env bash
# Builds the Windows module and offline host (preset "windows", mingw-w64),
# then checks them from the Linux build (preset "default"): the module's PE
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

# The checks register in the default build only while a module is named; the
# name is dropped again afterwards so that a later run of that build does not
# test a stale Windows build.
forget_module() {
    rm -f "$saved"
    cmake --preset default -DTRELLISANT_WINDOWS_MODULE= >/dev/null || true
}
trap forget_module EXIT
cmake --preset default -DTRELLISANT_WINDOWS_MODULE="$module" >/dev/null
cmake --build --preset default -j "$jobs" --target pe_inspect compare_images trellisant ZN_Trellisant
build/default/bin/pe_inspect "$module"
ctest --preset default -L windows -j "$jobs" </dev/null
