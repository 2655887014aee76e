#!/usr/bin/env bash
# Start-up cost of the updater: `updater --version` against `cat --version`, run side by side on
# the same machine. Wall time comes from hyperfine (mean of many runs after warm-up), peak
# resident memory from GNU time (the largest of several runs). Not a test: it reports, and says
# whether the updater stays within 3x the wall time of cat and under 12 MB resident.
#
#   bench/startup.sh [build folder]      (default: build, built as RelWithDebInfo if missing)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
updater="$build/Updater.app/Contents/MacOS/updater"
cat_program="$(command -v cat)"

for tool in hyperfine /usr/bin/time; do
  if ! command -v "$tool" >/dev/null; then
    echo "startup.sh needs $tool (Debian packages hyperfine and time)" >&2
    exit 1
  fi
done
if [[ ! -x "$updater" ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j "$(nproc)" --target updater
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

hyperfine --shell=none --warmup 20 --runs "${RUNS:-300}" --export-json "$work/times.json" \
  --command-name "updater --version" "$updater --version" \
  --command-name "cat --version" "$cat_program --version" >/dev/null

# Peak resident set in KiB: the largest of ten runs.
peak_kib() {
  local largest=0 value
  for _ in $(seq 10); do
    value=$(/usr/bin/time -f "%M" "$@" 2>&1 >/dev/null | tail -n 1)
    ((value > largest)) && largest=$value
  done
  echo "$largest"
}
updater_kib=$(peak_kib "$updater" --version)
cat_kib=$(peak_kib "$cat_program" --version)

python3 - "$work/times.json" "$updater_kib" "$cat_kib" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
updater_kib, cat_kib = int(sys.argv[2]), int(sys.argv[3])
u, c = results["updater --version"], results["cat --version"]
ms = lambda r: r["mean"] * 1000
sd = lambda r: r["stddev"] * 1000
print(f"{'':18}{'wall time (mean ± sd)':>24}{'peak resident':>16}")
print(f"{'updater --version':18}{ms(u):>15.2f} ± {sd(u):5.2f} ms{updater_kib / 1024:>13.1f} MiB")
print(f"{'cat --version':18}{ms(c):>15.2f} ± {sd(c):5.2f} ms{cat_kib / 1024:>13.1f} MiB")
ratio = u["mean"] / c["mean"]
print(f"ratio: {ratio:.2f}x the wall time of cat (goal: at most 3x); "
      f"peak {updater_kib / 1024:.1f} MiB (goal: under 12 MB = {12e6 / 1024 / 1024:.1f} MiB)")
ok = ratio <= 3.0 and updater_kib * 1024 < 12e6
print("within the goals" if ok else "OUTSIDE the goals")
PY
