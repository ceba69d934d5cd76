#!/usr/bin/env bash
# Builds the Debian package build/default/package/trellisant_<version>_amd64.deb
# from the default build: the `trellisant` program and its man page, the
# effect module, the frei0r filter, Kdenlive's and Shotcut's files for it, the
# OpenFX bundle (in /usr/OFX/Plugins, where OpenFX hosts look), the README, the licence and Debian's
# copyright file. Its run-time dependencies are computed by dpkg-shlibdeps.
# Prints the package's path last.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --package

jobs=${TRELLISANT_JOBS:-$(nproc)}
cmake --preset default >/dev/null
# Only what the package holds; the tests and benchmarks are not needed.
cmake --build --preset default -j "$jobs" \
  --target trellisant ZN_Trellisant ZN_Trellisant_ofx trellisant_frei0r trellisant_man_page trellisant_kdenlive_effect_xml
rm -f build/default/package/trellisant_*.deb
(cd build/default && cpack -G DEB >cpack.log 2>&1) || {
  cat build/default/cpack.log >&2
  echo "error: cpack failed (log above)" >&2
  exit 1
}
packages=(build/default/package/trellisant_*_amd64.deb)
if ((${#packages[@]} != 1)) || [[ ! -f ${packages[0]} ]]; then
  cat build/default/cpack.log >&2
  echo "error: cpack made no trellisant_<version>_amd64.deb" >&2
  exit 1
fi
# CPack adds maintainer scripts that run ldconfig for any shared object under
# /usr/lib; the module and the filter are plug-ins that no program links, so
# the package goes without them (when they hold nothing else).
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -R "${packages[0]}" "$unpacked"
rebuild=0
for script in postinst postrm; do
  file=$unpacked/DEBIAN/$script
  [[ -f $file ]] || continue
  if grep -v -E '^(#!/bin/sh|set -e|if \[ "\$1" = "(configure|remove)" \]; then|[[:space:]]*ldconfig|fi|)$' "$file" | grep -q .; then
    continue
  fi
  rm "$file"
  rebuild=1
done
if ((rebuild)); then
  dpkg-deb --root-owner-group -Zxz --build "$unpacked" "${packages[0]}" >/dev/null
fi
contents=$(dpkg-deb -c "${packages[0]}")
for file in usr/bin/trellisant usr/lib/trellisant/ZN_Trellisant.so usr/lib/frei0r-1/trellisant.so \
  usr/share/man/man1/trellisant.1.gz usr/share/doc/trellisant/copyright \
  usr/share/kdenlive/effects/frei0r.trellisant.xml \
  usr/share/shotcut/qml/filters/trellisant/meta.qml usr/share/shotcut/qml/filters/trellisant/ui.qml \
  usr/OFX/Plugins/ZN_Trellisant.ofx.bundle/Contents/Linux-x86-64/ZN_Trellisant.ofx; do
  if ! grep -q " \./$file\$" <<<"$contents"; then
    echo "error: ${packages[0]} lacks /$file" >&2
    exit 1
  fi
done
echo "${packages[0]}"
