#!/usr/bin/env bash
# Installs Shotcut for the tests without the frei0r-plugins collection:
# Debian's shotcut depends on that collection by name, so a dummy package
# made with equivs, holding no file, stands in for it, and Shotcut goes in
# without recommends. The dummy's version carries an epoch (99:), above any
# of Debian's: otherwise a later apt-get install of a package that depends
# on or recommends the collection (kdenlive, GStreamer's bad plug-ins)
# "upgrades" the dummy to the real collection. Does nothing when shotcut is
# already installed.
# Needs root (or sudo).
set -euo pipefail

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
installed shotcut && exit 0

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || {
    echo "error: installing Shotcut needs root or sudo" >&2
    exit 1
  }
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
apt_get=("${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends)

echo "Installing Shotcut over an empty stand-in for the frei0r-plugins collection"
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 update -qq
installed equivs || "${apt_get[@]}" equivs >/dev/null
if ! installed frei0r-plugins; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  cat >"$work/frei0r-plugins.control" <<'CONTROL'
Section: misc
Priority: optional
Standards-Version: 4.6.2
Package: frei0r-plugins
Version: 99:0~empty1
Maintainer: ZN Trellisant tests <trellisant@localhost>
Description: empty stand-in for the frei0r-plugins collection
 Lets Shotcut be installed without the frei0r filter collection; it holds
 no file.
CONTROL
  (cd "$work" && equivs-build frei0r-plugins.control >equivs.log 2>&1) || {
    cat "$work/equivs.log" >&2
    echo "error: equivs-build could not make the frei0r-plugins stand-in" >&2
    exit 1
  }
  "${apt_get[@]}" "$work"/frei0r-plugins_0~empty1_all.deb >/dev/null
fi
"${apt_get[@]}" shotcut >/dev/null
echo "Installed: shotcut (frei0r-plugins is an empty stand-in)"
