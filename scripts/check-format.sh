#!/usr/bin/env bash
# Checks that every tracked C and C++ source is formatted as .clang-format
# says (clang-format 14); lists each difference and exits non-zero if any.
# Fix a file with: clang-format -i FILE
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-format >/dev/null; then
    echo "error: clang-format not found; run scripts/install-deps.sh" >&2
    exit 1
fi

mapfile -d '' sources < <(git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
if ((${#sources[@]} == 0)); then
    echo "error: no tracked C or C++ sources found" >&2
    exit 1
fi
clang-format --dry-run -Werror "${sources[@]}"
echo "ok: ${#sources[@]} sources formatted"
