#!/usr/bin/env bash
# Proves the Debian package on this machine: builds it (scripts/package-deb.sh),
# checks it with lintian, installs it with apt-get, runs `trellisant` from PATH, runs every check in
# tests/package/ against the installed files (the frei0r hosts without
# FREI0R_PATH, and whatever else is packaged), then removes and purges the
# package and checks that none of its files is left behind.
# Needs root (or sudo): it installs and removes the package `trellisant`. A
# trellisant package installed before it starts is saved first (dpkg-repack)
# and installed again at the end, at its version, whether the test passes or
# fails.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || fail "installing the package needs root or sudo"
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive

installed() { dpkg-query -W -f='${Status}' trellisant 2>/dev/null | grep -q "install ok installed"; }
purge() { "${sudo_cmd[@]}" apt-get purge -y -qq -o DPkg::Lock::Timeout=300 trellisant </dev/null >/dev/null; }

echo "The package test builds the Debian package, checks it with lintian, installs it system-wide"
echo "with apt-get, checks the installed program and every check in tests/package/ (ffmpeg, melt,"
echo "GStreamer, Kdenlive, Shotcut, the OpenFX bundle), then removes and purges it and checks that"
echo "nothing is left behind."
package=$(scripts/package-deb.sh | tail -n 1)
echo "built $package"
# Debian's own checks of the package: no error and no warning.
lintian_status=0
lintian_report=$(lintian --fail-on error,warning "$package" 2>&1) || lintian_status=$?
lintian_report=$(grep -v "running with root privileges" <<<"$lintian_report" || true)
((lintian_status == 0)) || fail "lintian finds faults in $package: $lintian_report"
[[ -z $lintian_report ]] || echo "lintian: $lintian_report"
echo "ok: lintian $package"

work=$(mktemp -d)
saved=()
if installed; then
  previous_version=$(dpkg-query -W -f='${Version}' trellisant)
  echo "saving the trellisant $previous_version package installed before this test, to put it back afterwards"
  mkdir -p "$work/saved"
  (cd "$work/saved" && "${sudo_cmd[@]}" dpkg-repack trellisant >/dev/null) ||
    fail "dpkg-repack could not save the installed trellisant package; nothing was changed"
  saved=("$work"/saved/trellisant_*.deb)
  purge
fi
restore() {
  ((${#saved[@]} != 0)) || return 0
  "${sudo_cmd[@]}" apt-get install -y -qq --allow-downgrades -o DPkg::Lock::Timeout=300 "${saved[0]}" \
    </dev/null >/dev/null || {
    echo "FAIL: could not put back the trellisant $previous_version package; it is kept as ${saved[0]}" >&2
    return 1
  }
  [[ $(dpkg-query -W -f='${Version}' trellisant) == "$previous_version" ]] ||
    echo "FAIL: the trellisant package put back is not at $previous_version" >&2
  echo "put back the trellisant $previous_version package installed before this test"
  rm -rf "$work"
}
cleanup() {
  status=$?
  # A failed check must not leave the test's package installed.
  if ((status != 0)) && installed; then purge || true; fi
  if ((${#saved[@]} != 0)); then
    restore || status=1
  else
    rm -rf "$work"
  fi
  exit "$status"
}
trap cleanup EXIT

"${sudo_cmd[@]}" apt-get install -y -qq -o DPkg::Lock::Timeout=300 "./$package" </dev/null >"$work/apt.log" 2>&1 ||
  fail "apt-get install ./$package failed: $(cat "$work/apt.log")"
installed || fail "the package is not installed after apt-get install"
echo "ok: apt-get install ./$package"

# From PATH, with no module option, in a folder of its own: the installed
# program finds its installed module.
[[ $(command -v trellisant) == /usr/bin/trellisant ]] ||
  fail "trellisant on PATH is $(command -v trellisant), not the packaged /usr/bin/trellisant"
(cd "$work" && trellisant render -o render.png) || fail "trellisant render failed from PATH"
[[ -s $work/render.png ]] || fail "trellisant render wrote nothing"
zcat /usr/share/man/man1/trellisant.1.gz | grep -q "Copyright" || fail "the man page has no copyright notice"
echo "ok: trellisant render from PATH, with its installed module"

# Every check of the installed package; each exits non-zero on failure.
for check in tests/package/*.sh; do
  mkdir -p "$work/$(basename "$check" .sh)"
  WORK_DIR=$work/$(basename "$check" .sh) "$check" </dev/null || fail "$check"
done

# Removal: nothing of the package stays, apart from folders other packages own.
dpkg -L trellisant >"$work/files"
"${sudo_cmd[@]}" apt-get remove -y -qq -o DPkg::Lock::Timeout=300 trellisant </dev/null >/dev/null || fail "apt-get remove failed"
# Without maintainer scripts or conffiles nothing is left for a purge once
# it is removed, and dpkg forgets the package.
if dpkg-query -W trellisant >/dev/null 2>&1; then purge || fail "apt-get purge failed"; fi
installed && fail "trellisant is still installed after apt-get remove"
left=()
while IFS= read -r path; do
  [[ -e $path && $path != /. ]] || continue
  dpkg -S "$path" >/dev/null 2>&1 || left+=("$path")
done <"$work/files"
((${#left[@]} == 0)) || fail "apt-get remove left behind: ${left[*]}"
echo "ok: apt-get remove and purge left none of the package's $(wc -l <"$work/files") paths behind"
