#!/usr/bin/env bash
# With the package installed and FREI0R_PATH unset: Kdenlive's renderer gives
# a keyframed project byte for byte as `trellisant render`, and Kdenlive
# builds the effect's controls from the installed description.
# Run by scripts/test-package.sh with WORK_DIR set (scratch space).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
description=/usr/share/kdenlive/effects/frei0r.trellisant.xml
[[ -f $description ]] || {
  echo "FAIL: the package installed no $description" >&2
  exit 1
}
for check in render loads; do
  status=0
  bash "$here/../editors/kdenlive_test.sh" "$check" "$(command -v trellisant)" - "$description" \
    "$WORK_DIR/kdenlive_$check" || status=$?
  if ((status == 77)); then
    echo "FAIL: Kdenlive is not installed; scripts/install-deps.sh installs it" >&2
    exit 1
  fi
  ((status == 0)) || exit "$status"
done
