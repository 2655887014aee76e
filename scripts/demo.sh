#!/usr/bin/env bash
# Builds the updater bundle and runs it on sample bundles made in a temporary folder.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target updater

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

make_bundle() {
  local bundle="$1" version="$2"
  mkdir -p "$bundle/Contents/MacOS"
  cat >"$bundle/Contents/Info.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleExecutable</key><string>sample</string>
<key>CFBundleShortVersionString</key><string>$version</string>
</dict></plist>
PLIST
  printf '#!/bin/sh\necho "sample %s"\n' "$version" >"$bundle/Contents/MacOS/sample"
  chmod 755 "$bundle/Contents/MacOS/sample"
}

make_bundle "$work/Installed/Sample.app" 1.0
make_bundle "$work/Download/Sample.app" 2.0

updater="$root/build/Updater.app/Contents/MacOS/updater"
echo "Running $updater"
set +e
"$updater" --outdated-app "$work/Installed/Sample.app" --uptodate-app "$work/Download/Sample.app"
status=$?
set -e
echo "updater exit status: $status (0 success, 1 failed start or rejected command line, 2 failed update)"
installed=$(sed -n 's:.*<key>CFBundleShortVersionString</key><string>\([^<]*\)</string>.*:\1:p' \
  "$work/Installed/Sample.app/Contents/Info.plist")
echo "The installed bundle now holds version $installed (the downloaded one is 2.0)"
