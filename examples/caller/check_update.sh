#!/usr/bin/env bash
# A real update by the example application: check_update.sh <Updater.app> <example-app program>
# Makes an installed (1.0) and a downloaded (2.0) bundle of the example application, starts the
# installed one, which hands over to the updater and quits, and checks that version 2.0 is
# installed, that the application was restarted from it with its restart parameters, that the
# outdated bundle went to the trash and that the log says the update went through.
set -euo pipefail

updater_bundle="$1"
program="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  for log in "$work"/state/ExampleApp/Logs/*; do
    [[ -f "$log" ]] && sed 's/^/  log: /' "$log" >&2
  done
  exit 1
}

make_bundle() {
  mkdir -p "$1/Contents/MacOS"
  cat >"$1/Contents/Info.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleExecutable</key><string>example-app</string>
<key>CFBundleName</key><string>Example</string>
<key>CFBundleShortVersionString</key><string>$2</string>
</dict></plist>
PLIST
  cp "$program" "$1/Contents/MacOS/example-app"
}

version_of() {
  sed -n 's:.*<key>CFBundleShortVersionString</key><string>\([^<]*\)</string>.*:\1:p' "$1/Contents/Info.plist"
}

installed="$work/Applications/Example.app"
download="$work/Downloads/Example.app"
make_bundle "$installed" 1.0
make_bundle "$download" 2.0

# The application's data and the trash stay inside the work folder; no desktop is asked anything.
export XDG_STATE_HOME="$work/state" XDG_DATA_HOME="$work/share"
unset DISPLAY WAYLAND_DISPLAY
data="$XDG_STATE_HOME/ExampleApp"

"$installed/Contents/MacOS/example-app" --update-from "$download" --updater "$updater_bundle" >"$work/app.out" \
  || fail "the application did not hand over to the updater"
pid=$(sed -n 's/^updater \([0-9]*\) is waiting for this application to quit$/\1/p' "$work/app.out")
[[ -n "$pid" ]] || fail "the application did not report the updater's pid: $(cat "$work/app.out")"

# The updater is no child of ours: wait until it is gone (or left as a zombie for its new parent).
for _ in $(seq 1 900); do
  state=$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$pid/status" 2>/dev/null || true)
  [[ -z "$state" || "$state" == Z ]] && break
  sleep 0.1
done
[[ -z "$state" || "$state" == Z ]] || fail "the updater still runs after 90 s"

[[ "$(version_of "$installed")" == 2.0 ]] || fail "the installed bundle holds version $(version_of "$installed")"
# bundle-open has returned once the application runs; its first record may still be on the way.
for _ in $(seq 1 50); do
  [[ "$(wc -l <"$data/launches.txt")" -ge 2 ]] && break
  sleep 0.1
done
expected="started $installed $data/restart.json"
[[ "$(sed -n 2p "$data/launches.txt")" == "$expected" ]] \
  || fail "no restart from the installed bundle with its parameters: $(cat "$data/launches.txt")"
trashed=("$XDG_DATA_HOME"/Trash/files/Example*.app)
[[ -d "${trashed[0]}" && "$(version_of "${trashed[0]}")" == 1.0 ]] || fail "the outdated bundle is not in the trash"
grep -q "Update successful" "$data"/Logs/* || fail "the log does not say the update went through"
echo "updated to 2.0 and restarted with $updater_bundle"
