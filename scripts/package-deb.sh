#!/usr/bin/env bash
# Builds the Debian package build/default/package/trellisant_<version>_amd64.deb
# from the default build: the `trellisant` program and its man page, the
# effect module, the frei0r filter, the OpenFX bundle (in /usr/OFX/Plugins,
# where OpenFX hosts look), the README, the licence and Debian's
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
contents=$(dpkg-deb -c "${packages[0]}")
for file in usr/bin/trellisant usr/lib/trellisant/ZN_Trellisant.so usr/lib/frei0r-1/trellisant.so \
  usr/share/man/man1/trellisant.1.gz usr/share/doc/trellisant/copyright \
  usr/share/kdenlive/effects/frei0r.trellisant.xml \
  usr/OFX/Plugins/ZN_Trellisant.ofx.bundle/Contents/Linux-x86-64/ZN_Trellisant.ofx; do
  if ! grep -q " \./$file\$" <<<"$contents"; then
    echo "error: ${packages[0]} lacks /$file" >&2
    exit 1
  fi
done
echo "${packages[0]}"
