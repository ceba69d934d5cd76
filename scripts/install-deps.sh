#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only when one is
# missing. With --render-only, just what building the offline host needs;
# with --package, that and what scripts/package-deb.sh needs.
set -euo pipefail

mode=${1:-}
packages=(
  cmake ninja-build g++
  libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev
  # OpenImageIO's CMake package declares its command-line tools as imported
  # targets and refuses to configure when their files are absent; the files
  # come with openimageio-tools, which the -dev package does not pull in.
  libopenimageio-dev openimageio-tools
  # libtiff and zlib: the checks of TIFF strips that OpenImageIO does not make.
  libtiff-dev zlib1g-dev
)
# Packages that go in without recommends: frei0r.h comes with
# frei0r-plugins-dev, whose recommended frei0r-plugins collection is neither
# needed nor wanted.
no_recommends=()
if [[ $mode != --render-only ]]; then
  # The Debian package (scripts/package-deb.sh): the frei0r filter, CPack's
  # dpkg-shlibdeps and file, help2man for the man page, and lintian for
  # Debian's checks of the package (scripts/test-package.sh).
  packages+=(dpkg-dev file)
  no_recommends+=(frei0r-plugins-dev help2man lintian)
fi
if [[ $mode != --render-only && $mode != --package ]]; then
  packages+=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 wine clang-format)
  # The frei0r filter's tests render through ffmpeg and melt; the package
  # test (scripts/test-package.sh) also through GStreamer's frei0r element.
  no_recommends+=(ffmpeg melt gstreamer1.0-plugins-bad gstreamer1.0-tools)
  # zlib for the TIFF reader: the Windows build links Debian's mingw zlib
  # statically, the Linux test build of that reader the system's. The
  # Windows archive is made with zip.
  packages+=(libz-mingw-w64-dev zlib1g-dev zip)
  # Kdenlive renders and loads the effect in the tests, on a virtual X
  # server with a session bus of its own. Kdenlive merely recommends the
  # frei0r-plugins collection, so without recommends it stays out.
  no_recommends+=(kdenlive xvfb dbus-daemon)
  # The package test saves a trellisant package installed before it and
  # puts it back afterwards.
  no_recommends+=(dpkg-repack)
  # libFuzzer and the sanitizer runtimes for clang 14 (scripts/fuzz.sh).
  packages+=(clang-14 libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}" "${no_recommends[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# Shotcut loads the filter in the package test; Debian's shotcut depends on
# the frei0r-plugins collection, so it goes in over an empty stand-in.
if [[ $mode != --render-only && $mode != --package ]]; then
  "$(dirname "$0")/shotcut-install.sh"
fi

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installing missing Debian packages: ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  if command -v sudo >/dev/null; then
    sudo_cmd=(sudo)
  else
    echo "error: missing Debian packages (${missing[*]}) and not root;" \
      "run this script as root, or install them: apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive

if ! "${sudo_cmd[@]}" apt-get update -qq; then
  echo "error: 'apt-get update' failed, so the missing packages (${missing[*]}) cannot be" \
    "installed; check the network and /etc/apt/sources.list, then run this again" >&2
  exit 1
fi
all_missing=("${missing[@]}")
missing=()
missing_no_recommends=()
for p in "${all_missing[@]}"; do
  if [[ " ${no_recommends[*]} " == *" $p "* ]]; then
    missing_no_recommends+=("$p")
  else
    missing+=("$p")
  fi
done
if ((${#missing_no_recommends[@]} != 0)) &&
  ! "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing_no_recommends[@]}" >/dev/null; then
  echo "error: Debian packages ${missing_no_recommends[*]} could not be installed" \
    "(see 'apt-get install --no-install-recommends ${missing_no_recommends[*]}')" >&2
  exit 1
fi
if ((${#missing[@]} != 0)) && ! "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null; then
  # Name the packages apt cannot find or install, so the failure is not
  # discovered later as a confusing build error.
  failed=()
  for p in "${missing[@]}"; do
    if ! "${sudo_cmd[@]}" apt-get install -y -qq "$p" >/dev/null 2>&1; then
      failed+=("$p")
    fi
  done
  if ((${#failed[@]} == 0)); then
    failed=("${missing[@]}")
  fi
  for p in "${failed[@]}"; do
    if [[ -z "$(apt-cache policy "$p" 2>/dev/null | grep -m1 'Candidate:' | grep -v '(none)')" ]]; then
      echo "error: Debian package '$p' is not available from the configured sources" \
        "(renamed, or the package lists are out of date); install it or its successor by hand" >&2
    else
      echo "error: Debian package '$p' could not be installed (see 'apt-get install $p');" \
        "fix the cause (network, disk space, a held package), then run this again" >&2
    fi
  done
  exit 1
fi
echo "Installed: ${all_missing[*]}"
