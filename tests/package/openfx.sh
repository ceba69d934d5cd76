#!/usr/bin/env bash
# With the package installed and OFX_PLUGIN_PATH unset: the OpenFX bundle is
# in /usr/OFX/Plugins, where OpenFX hosts on Linux look, and the installed
# (stripped) binary passes every check of the project's own OpenFX test host.
# Run by scripts/test-package.sh with WORK_DIR set (scratch space).
set -euo pipefail
unset OFX_PLUGIN_PATH
cd "$(dirname "$0")/../.."

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

bundle=/usr/OFX/Plugins/ZN_Trellisant.ofx.bundle
binary=$bundle/Contents/Linux-x86-64/ZN_Trellisant.ofx
[[ -f $binary ]] || fail "the package did not install $binary"
[[ $(dpkg -S "$binary" 2>/dev/null) == trellisant:* ]] || fail "$binary is not the package's"
checker=build/default/bin/ofx_host_check
[[ -x $checker ]] || fail "$checker is missing: build the default preset first"
"$checker" "$binary" >"$WORK_DIR/ofx_host_check.log" 2>&1 ||
  fail "the installed OpenFX bundle fails the test host's checks: $(tail -n 20 "$WORK_DIR/ofx_host_check.log")"
echo "ok: the installed OpenFX bundle in $bundle passes the test host's checks"
