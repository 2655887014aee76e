#!/usr/bin/env bash
# A real update, end to end: builds the updater, makes an outdated and an up-to-date sample
# bundle, starts the outdated sample application, which plays the caller (it starts the updater
# with its own pid and quits), and shows that the updater put the new bundle in place, restarted
# the application from it and where its log is.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target updater sample_app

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
  cp "$root/build/tests/updater/sample_app" "$bundle/Contents/MacOS/sample"
}

bundle_version() {
  sed -n 's:.*<key>CFBundleShortVersionString</key><string>\([^<]*\)</string>.*:\1:p' "$1/Contents/Info.plist"
}

# The sample application writes how it was started beside its executable, one field per zero
# byte: working folder, session leader, standard input on /dev/null, then its arguments.
show_launch() {
  tr '\0' '\n' <"$1" | {
    read -r folder; read -r leader; read -r null
    echo "  working folder: $folder, own session: $leader, input on /dev/null: $null"
    while IFS= read -r argument; do echo "  argument: $argument"; done
  }
}

installed="$work/Applications/Sample App.app"
download="$work/Downloads/Sample App.app"
logs="$work/Logs"
params="$work/restart parameters.json"
make_bundle "$installed" 1.0
make_bundle "$download" 2.0
mkdir -p "$logs"
echo '{"reopen": true}' >"$params"
record="$installed/Contents/MacOS/sample.launched"
updater="$root/build/Updater.app/Contents/MacOS/updater"

echo "Updater version: $("$updater" --version)"
echo "A command line with only one bundle is refused before anything is touched:"
set +e
"$updater" "$installed" 2>&1 | sed '/^$/d; s/^/  /'
echo "  exit status ${PIPESTATUS[0]}"
set -e
echo
echo "Installed: $installed (version $(bundle_version "$installed"))"
echo "Download:  $download (version $(bundle_version "$download"))"
echo
echo "Starting the installed sample application; it starts the updater with its pid and quits:"
# The outdated bundle goes to the trash; here, to a trash inside the demo's folder, not yours.
XDG_DATA_HOME="$work/share" "$installed/Contents/MacOS/sample" --update-with "$updater" --log-dir "$logs" \
  --restart-params "$params" "$installed" "$download" >"$work/caller.out"
cat "$work/caller.out"
updater_pid=$(sed -n 's/^updater pid \([0-9]*\)$/\1/p' "$work/caller.out")

# The updater is no child of ours: wait until it is gone (or left as a zombie for its new parent).
for _ in $(seq 1 900); do
  state=$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$updater_pid/status" 2>/dev/null || true)
  [[ -z "$state" || "$state" == Z ]] && break
  sleep 0.1
done

echo
echo "The installed bundle now holds version $(bundle_version "$installed") (the downloaded one is 2.0)"
trashed=$(find "$work/share/Trash/files" -mindepth 1 -maxdepth 1 2>/dev/null | head -n 1)
[[ -n "$trashed" ]] && echo "The outdated bundle went to the trash: $trashed"
# The caller's own record went away with the outdated bundle; one that is there now and was not
# written by a caller comes from the restart.
if [[ -e "$record" ]] && ! tr '\0' '\n' <"$record" | grep -qx -- --update-with; then
  echo "The application was restarted from the updated bundle:"
  show_launch "$record"
else
  echo "The application was not restarted."
fi
echo
log=$(find "$logs" -type f | sort | head -n 1)
if [[ -n "$log" ]]; then
  echo "The updater's log: $log"
  sed 's/^/  /' "$log"
else
  echo "The updater wrote no log file in $logs."
fi
