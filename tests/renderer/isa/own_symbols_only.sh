#!/usr/bin/env bash
# The files built for AVX2 and AVX-512 define nothing but their own entry
# points. An inline function they shared with the other files (a copy the
# compiler kept out of line, say in a build without optimisation) would be
# one definition among several: the linker may keep the copy built for
# AVX2 and have every caller run it, which on a processor without AVX2
# stops the host with an illegal instruction.
#
# Usage: own_symbols_only.sh <object file>...
set -euo pipefail

status=0
checked=0
for object in "$@"; do
  name="$(basename "$object")"
  case "$name" in
    avx2.*) own='trellisant::isa_avx2::' ;;
    avx512.*) own='trellisant::isa_avx512::' ;;
    *) continue ;;
  esac
  checked=$((checked + 1))
  # Global and weak definitions; local ones (lower-case types) stay inside
  # the file. DW.ref.* is the unwinder's reference to the personality
  # routine, data every file with exceptions carries.
  symbols="$(nm -C --defined-only "$object")"
  shared="$(echo "$symbols" | awk '$2 !~ /^[a-z]$/ || $2 == "u" || $2 == "v" || $2 == "w"' |
    cut -d' ' -f3- | grep -v -e "^$own" -e '^DW\.ref\.' || true)"
  if [ -n "$shared" ]; then
    echo "$name defines symbols other files may share:" >&2
    echo "$shared" >&2
    status=1
  else
    echo "$name: only $own entry points"
  fi
done
if [ "$checked" -ne 2 ]; then
  echo "expected the AVX2 and AVX-512 files among the objects, found $checked" >&2
  exit 1
fi
exit "$status"
