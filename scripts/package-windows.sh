#!/usr/bin/env bash
# Builds the Windows archive build/windows/package/ZN_Trellisant-<version>-win64.zip
# from the Windows build (preset "windows"): the module ZN_Trellisant.aex,
# the OpenFX bundle ZN_Trellisant.ofx.bundle (for C:\Program Files\Common
# Files\OFX\Plugins), the offline host trellisant.exe, README.txt (the README's section
# "On Windows", as plain text with a copyright notice) and LICENSE.txt.
# Prints the archive's path last.
set -euo pipefail
cd "$(dirname "$0")/.."

command -v zip >/dev/null || { echo "error: zip is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }

jobs=${TRELLISANT_JOBS:-$(nproc)}
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs" --target ZN_Trellisant ZN_Trellisant_ofx trellisant >/dev/null

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/windows/CMakeCache.txt)
name=ZN_Trellisant-$version-win64
out=build/windows/package
stage=$out/$name
rm -rf "$stage" "$out/$name.zip"
mkdir -p "$stage"
cp build/windows/bin/ZN_Trellisant.aex build/windows/bin/trellisant.exe "$stage/"
cp -r build/windows/ZN_Trellisant.ofx.bundle "$stage/"

# The README's Windows section, its Markdown marks dropped, with Windows line ends.
section=$(awk '/^## / { inside = ($0 == "## On Windows") } inside' README.md)
[[ -n $section ]] || { echo "error: README.md has no section '## On Windows'" >&2; exit 1; }
{
  echo "ZN Trellisant $version for 64-bit Windows"
  echo "Copyright (c) 2026 The ZN Trellisant developers. BSD 3-Clause licence: see LICENSE.txt."
  sed -e '1d' -e '/^ *```/d' -e 's/`//g' -e 's/\*\*//g' <<<"$section"
} | sed 's/$/\r/' >"$stage/README.txt"
sed 's/$/\r/' LICENSE >"$stage/LICENSE.txt"

# The same inputs give the same archive: fixed times, no extra attributes.
export TZ=UTC
stamp=$(git log -1 --format=%cd --date=format-local:%Y%m%d%H%M.%S 2>/dev/null || echo 202601010000)
find "$stage" -exec touch -t "$stamp" {} +
(cd "$out" && find "$name" | LC_ALL=C sort | zip -q -X -@ "$name.zip")
rm -rf "$stage"
echo "$out/$name.zip"
