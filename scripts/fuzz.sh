#!/usr/bin/env bash
# Builds the fuzz preset and runs every libFuzzer target in it (each
# build/fuzz/bin/*_fuzzer, with its seed corpus fuzz/corpus/<name>/, where
# <name> is the program's name without "_fuzzer").
#
#   scripts/fuzz.sh                 a fixed number of runs per target, for the tests
#   scripts/fuzz.sh --long SECONDS  each target for SECONDS, growing a working
#                                   corpus in build/fuzz/corpus/<name>/
#   scripts/fuzz.sh --long SECONDS NAME   only that target
#
# A finding stops the script with a non-zero status; libFuzzer writes the
# input that triggered it as build/fuzz/findings/<name>/crash-* (or leak-*,
# timeout-*), to be replayed with: build/fuzz/bin/<name>_fuzzer FILE
set -euo pipefail
cd "$(dirname "$0")/.."

runs=20000
seconds=0
only=""
while (($# > 0)); do
  case "$1" in
    --long)
      if [[ $# -lt 2 || ! "$2" =~ ^[1-9][0-9]*$ ]]; then
        echo "error: --long needs a number of seconds, e.g. --long 600" >&2
        exit 2
      fi
      seconds=$2
      shift 2
      ;;
    -h | --help)
      sed -n '2,14p' "$0"
      exit 0
      ;;
    -*)
      echo "error: unknown option '$1' (known: --long SECONDS)" >&2
      exit 2
      ;;
    *)
      only=$1
      shift
      ;;
  esac
done

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

shopt -s nullglob
targets=(build/fuzz/bin/*_fuzzer)
if ((${#targets[@]} == 0)); then
  echo "error: no fuzz targets in build/fuzz/bin" >&2
  exit 1
fi

found=0
for program in "${targets[@]}"; do
  name=$(basename "$program" _fuzzer)
  [[ -n "$only" && "$only" != "$name" ]] && continue
  found=1
  seeds=fuzz/corpus/$name
  if [[ ! -d "$seeds" ]]; then
    echo "error: $program has no seed corpus $seeds/" >&2
    exit 1
  fi
  findings=build/fuzz/findings/$name
  mkdir -p "$findings"
  args=(-artifact_prefix="$findings/" -print_final_stats=1)
  if ((seconds > 0)); then
    # New inputs go to the working corpus, never into the tree.
    corpus=build/fuzz/corpus/$name
    mkdir -p "$corpus"
    echo "=== $name: $seconds s ==="
    "$program" "${args[@]}" -max_total_time="$seconds" "$corpus" "$seeds"
  else
    echo "=== $name: $runs runs ==="
    # Fixed seed and run count: the same inputs every time. libFuzzer adds
    # new inputs to its first corpus directory: a scratch one, not the tree.
    scratch=$(mktemp -d)
    status=0
    "$program" "${args[@]}" -seed=1 -runs="$runs" "$scratch" "$seeds" || status=$?
    rm -rf "$scratch"
    ((status == 0)) || exit "$status"
  fi
done
if ((found == 0)); then
  echo "error: no fuzz target named '$only'" >&2
  exit 2
fi
