#!/bin/sh
# One check of the Windows build under Wine, run by ctest from the Linux
# build. Every check shares one Wine prefix, made by `setup` and removed by
# `cleanup`.
#
#   wine_case.sh setup
#   wine_case.sh render NAME TOLERANCE MAX_FRACTION [trellisant render options...]
#       renders with the Windows host and module and with the Linux ones,
#       then compares the two files
#   wine_case.sh refuse-altered-pipl
#       a copy of the module whose PiPL names another category must be refused
#   wine_case.sh refuse-missing-pipl
#       a module without a PIPL resource must be refused before its code runs
#   wine_case.sh crash-exit-code
#       a module that crashes during registration ends the program with code 70
#   wine_case.sh linux-input DEPTH TOLERANCE MAX_FRACTION
#       the Windows host reads a deflate TIFF written by the Linux one and
#       renders over it what the Linux host renders over it
#   wine_case.sh root-relative-path
#       an input path starting with '/' (root of the current drive) is a path,
#       not an option
#   wine_case.sh names
#       names outside the ANSI code page (Cyrillic, CJK, emoji) as input,
#       output, frame pattern and folder, and in messages
#   wine_case.sh damaged-input
#       a TIFF cut short is refused by name, leaving no output behind
#   wine_case.sh damaged-module
#       a module cut short, or a folder named like one, is refused by name
#   wine_case.sh cleanup
#
# Environment: TRELLISANT_WINE_PREFIX, WINDOWS_BIN (the Windows build's bin
# directory), LINUX_HOST (trellisant), COMPARE_IMAGES, PE_INSPECT, RUN_WINE,
# WORK_DIR (scratch space).
set -u

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Runs the Windows program; its output is kept in $WORK_DIR/$1.log.
run_windows() {
    log=$WORK_DIR/$1.log
    shift
    "$RUN_WINE" "$WINDOWS_BIN/trellisant.exe" "$@" >"$log" 2>&1
    status=$?
    cat "$log"
    return $status
}

mkdir -p "$WORK_DIR" || exit 2
case ${1:-} in
setup)
    rm -rf "$TRELLISANT_WINE_PREFIX"
    # The first program run creates the prefix; the about text is a first check.
    run_windows setup about || fail "the Windows host could not print the about text"
    grep -q "ZN Trellisant v1.0.0 - Vorlenby" "$WORK_DIR/setup.log" || fail "unexpected about text"
    ;;
render)
    [ $# -ge 4 ] || fail "render needs NAME TOLERANCE MAX_FRACTION"
    name=$2 tolerance=$3 fraction=$4
    shift 4
    windows_out=$WORK_DIR/$name-windows.tif
    linux_out=$WORK_DIR/$name-linux.tif
    rm -f "$windows_out" "$linux_out"
    run_windows "$name" render -o "$windows_out" "$@" || fail "the Windows host failed (exit $?)"
    "$LINUX_HOST" render -o "$linux_out" "$@" || fail "the Linux host failed (exit $?)"
    "$COMPARE_IMAGES" "$windows_out" "$linux_out" "$tolerance" "$fraction" || fail "the renders differ"
    ;;
refuse-altered-pipl)
    altered=$WORK_DIR/altered
    rm -rf "$altered" && mkdir -p "$altered" || exit 2
    "$PE_INSPECT" --patch-pipl "$WINDOWS_BIN/ZN_Trellisant.aex" "$altered/ZN_Trellisant.aex" Vorlenby Vorlenbz ||
        fail "could not patch the module"
    if run_windows altered --module "$altered/ZN_Trellisant.aex" about; then
        fail "the Windows host accepted a module whose PiPL disagrees with its code"
    fi
    grep -q 'is refused: its PiPL resource disagrees with its code' "$WORK_DIR/altered.log" &&
        grep -q 'category: "Vorlenbz" in the PiPL, "Vorlenby" registered' "$WORK_DIR/altered.log" ||
        fail "the refusal does not say what disagrees"
    ;;
refuse-missing-pipl)
    # This module would crash on registration: a refusal shows no code ran.
    if run_windows missing --module "$WINDOWS_BIN/effect_without_pipl.aex" about; then
        fail "the Windows host accepted a module without a PiPL"
    fi
    grep -q 'has no PiPL resource (type PIPL, id 16000, language 1033)' "$WORK_DIR/missing.log" ||
        fail "the refusal does not say that the PiPL is missing"
    ;;
crash-exit-code)
    run_windows crash --module "$WINDOWS_BIN/crashing_effect.aex" about
    status=$?
    [ "$status" -eq 70 ] || fail "a crash in the module ended the program with $status, not 70"
    ;;
linux-input)
    [ $# -eq 4 ] || fail "linux-input needs DEPTH TOLERANCE MAX_FRACTION"
    depth=$2 tolerance=$3 fraction=$4
    input=$WORK_DIR/linux-input-$depth.tif
    windows_out=$WORK_DIR/linux-input-$depth-windows.tif
    linux_out=$WORK_DIR/linux-input-$depth-linux.tif
    rm -f "$input" "$windows_out" "$linux_out"
    "$LINUX_HOST" render -o "$input" --size 200x120 --depth "$depth" --grid-geometry Hex --cell-size 31 ||
        fail "the Linux host failed (exit $?)"
    iinfo -v "$input" | grep -q 'compression: "zip"' || fail "the Linux host's TIFF is not deflate-compressed"
    set -- --grid-geometry Triangle --cell-size 23 --line-width 1.5 --blend-mode Difference
    run_windows "linux-input-$depth" render "$input" -o "$windows_out" "$@" ||
        fail "the Windows host could not render over the Linux host's TIFF (exit $?)"
    "$LINUX_HOST" render "$input" -o "$linux_out" "$@" || fail "the Linux host failed (exit $?)"
    "$COMPARE_IMAGES" "$windows_out" "$linux_out" "$tolerance" "$fraction" || fail "the renders differ"
    ;;
root-relative-path)
    input=$WORK_DIR/root-relative-in.tif
    output=$WORK_DIR/root-relative-out.tif
    case $input in
    /*) ;;
    *) fail "WORK_DIR must be absolute, not $WORK_DIR" ;;
    esac
    rm -f "$output"
    # Written by the Windows host.
    run_windows root-relative-input render --size 64x40 -o "$input" || fail "the Windows host failed (exit $?)"
    # Under Wine the current drive is Z:, the Unix root, so /... names the same file.
    run_windows root-relative render "$input" -o "$output" ||
        fail "the Windows host refused an input path starting with / (exit $?)"
    [ -s "$output" ] || fail "no output from an input path starting with /"
    ;;
names)
    dir=$WORK_DIR/names
    rm -rf "$dir" && mkdir -p "$dir/папка#1" || exit 2
    "$LINUX_HOST" render --size 32x20 -o "$dir/кадр.tif" || fail "the Linux host failed (exit $?)"
    cp "$dir/кадр.tif" "$dir/画像😀.tif" || exit 2
    run_windows names-one render -o "$dir/выход.tif" -- "$dir/кадр.tif" ||
        fail "the Windows host could not read or write Cyrillic names (exit $?)"
    [ -s "$dir/выход.tif" ] || fail "no выход.tif"
    run_windows names-frames render -o "$dir/папка#1/出力_##.tif" --frames 0-1 -- "$dir/画像😀.tif" ||
        fail "the Windows host could not read or write CJK and emoji names (exit $?)"
    [ -s "$dir/папка#1/出力_00.tif" ] && [ -s "$dir/папка#1/出力_01.tif" ] ||
        fail "the frames are not 出力_00.tif and 出力_01.tif in папка#1"
    if run_windows names-missing render -o "$dir/x.tif" -- "$dir/нет.tif"; then
        fail "the Windows host read a file that does not exist"
    fi
    grep -q "cannot read .*нет.tif: No such file or directory" "$WORK_DIR/names-missing.log" ||
        fail "the message does not name нет.tif readably"
    ;;
damaged-input)
    input=$WORK_DIR/damaged-in.tif
    output=$WORK_DIR/damaged-out.tif
    rm -f "$input" "$output"
    "$LINUX_HOST" render --size 200x120 -o "$input" || fail "the Linux host failed (exit $?)"
    size=$(wc -c <"$input")
    head -c $((size / 2)) "$input" >"$input.cut" && mv "$input.cut" "$input" || exit 2
    if run_windows damaged render "$input" -o "$output"; then
        fail "the Windows host rendered a TIFF cut in half"
    fi
    grep -q "cannot read .*damaged-in.tif: " "$WORK_DIR/damaged.log" || fail "the refusal does not name the file"
    [ ! -e "$output" ] || fail "the refusal left $output behind"
    ;;
damaged-module)
    dir=$WORK_DIR/damaged-module
    rm -rf "$dir" && mkdir -p "$dir/folder.aex" || exit 2
    head -c 4096 "$WINDOWS_BIN/ZN_Trellisant.aex" >"$dir/cut.aex" || exit 2
    if run_windows cut-module --module "$dir/cut.aex" about; then
        fail "the Windows host loaded a module cut short"
    fi
    grep -q "cannot load effect module .*cut.aex: Bad EXE format for it" "$WORK_DIR/cut-module.log" ||
        fail "the refusal of a cut module does not say why"
    if run_windows folder-module --module "$dir/folder.aex" about; then
        fail "the Windows host loaded a folder"
    fi
    grep -q "folder.aex: a directory, not a regular file" "$WORK_DIR/folder-module.log" ||
        fail "the refusal of a folder does not say why"
    ;;
cleanup)
    if [ -d "$TRELLISANT_WINE_PREFIX" ]; then
        WINEPREFIX=$TRELLISANT_WINE_PREFIX wineserver -k 2>/dev/null
        WINEPREFIX=$TRELLISANT_WINE_PREFIX wineserver -w 2>/dev/null
    fi
    rm -rf "$TRELLISANT_WINE_PREFIX"
    ;;
*)
    fail "unknown check '${1:-}'"
    ;;
esac
exit 0
