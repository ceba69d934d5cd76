#!/usr/bin/env bash
# Builds the Windows module and offline host (preset "windows", mingw-w64),
# then checks them from a Linux build (preset "windows-checks"): the module's PE
# layout (exports, imports, PIPL resource, time stamps), a relink that must
# give the same bytes, and the Windows offline host under Wine rendering the
# same frames as the Linux one, refusing a module with an altered PiPL and
# ending with its crash code when a module crashes. Last, the Windows archive
# (scripts/package-windows.sh), whose module must be the one the Wine tests ran.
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
# The OpenFX bundle's binary: the two standard entry points, system DLLs only.
bundle=$PWD/build/windows/ZN_Trellisant.ofx.bundle/Contents/Win64/ZN_Trellisant.ofx
layout=$(build/windows-checks/bin/pe_inspect "$bundle")
exports=$(awk '/^exports of/ { inside = 1; print; next } /^imports:/ { inside = 0 } inside' <<<"$layout")
if [[ $exports != $'exports of "ZN_Trellisant.ofx" (2 functions, TimeDateStamp 0):\n  OfxGetNumberOfPlugins\n  OfxGetPlugin' ]]; then
    echo "FAIL: the bundle's binary exports more or less than OfxGetNumberOfPlugins and OfxGetPlugin:" >&2
    echo "$layout" >&2
    exit 1
fi
imports=$(awk '/^imports:/ { inside = 1; next } /^resources:/ { inside = 0 } inside { sub(":.*", ""); print $1 }' <<<"$layout")
if grep -viqE '^(kernel32|msvcrt)\.dll$' <<<"$imports"; then
    echo "FAIL: the bundle's binary imports DLLs Windows lacks: $(tr '\n' ' ' <<<"$imports")" >&2
    exit 1
fi
echo "ok: the OpenFX bundle exports its two entry points and imports only $(tr '\n' ' ' <<<"$imports")"
tested=$(sha256sum <"$module")
ctest --preset windows-checks -j "$jobs" </dev/null

# The Windows archive ships the module the Wine tests above ran, byte for byte.
archive=$(scripts/package-windows.sh | tail -n 1)
folder=$(basename "$archive" .zip)
shipped=$(unzip -p "$archive" "$folder/ZN_Trellisant.aex" | sha256sum)
if [[ $shipped != "$tested" ]]; then
    echo "FAIL: the module in $archive is not the one the Wine tests ran" >&2
    exit 1
fi
for file in trellisant.exe README.txt LICENSE.txt ZN_Trellisant.ofx.bundle/Contents/Win64/ZN_Trellisant.ofx; do
    unzip -l "$archive" "$folder/$file" >/dev/null || { echo "FAIL: $archive lacks $file" >&2; exit 1; }
done
shipped=$(unzip -p "$archive" "$folder/ZN_Trellisant.ofx.bundle/Contents/Win64/ZN_Trellisant.ofx" | sha256sum)
if [[ $shipped != "$(sha256sum <"$bundle")" ]]; then
    echo "FAIL: the OpenFX bundle in $archive is not the one the Wine tests ran" >&2
    exit 1
fi
echo "ok: $archive holds the module and the OpenFX bundle the Wine tests ran, trellisant.exe, README.txt and LICENSE.txt"
