#!/usr/bin/env python3
"""Whole update by the built updater against its peer `cp -a NEW DEST && sync -f DEST`.

Three up-to-date bundles are generated on the file system of the work folder: many files with a
few large ones, many tiny files, one large file written in full (no holes). For each, the updater
and the peer run interleaved (their order alternating from run to run) on the same trees: warm,
and again after dropping the page cache when /proc/sys/vm/drop_caches can be written. Printed:
medians, their ratio, and the peak resident memory of each (from GNU time in runs of their own:
a child forked from Python would carry Python's own peak across its exec). Then the start-up of
`--version` and of a refused command line against `cat --version`. Not a test: it reports against
the goals.

  bench/update.py [build folder]          (default: build)

Sizes and runs come from the environment, so that it can be run small:
  SMALL_FILES=5000 SMALL_KIB=4 LARGE_FILES=50 LARGE_MIB=5   the first bundle
  MANY_FILES=50000 MANY_KIB=4                               the second bundle
  HUGE_MIB=2048                                             the third bundle (one file)
  BUNDLES=mixed,many,huge   WARM_RUNS=5   COLD_RUNS=3   START_RUNS=50
  QARN_BENCH_DIR=/var/tmp   (where the trees go)   PIN=0-4 (cores to run on)
  LOAD=0   (busy processes started beside the runs, to measure a loaded machine)
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(ROOT, "build")
UPDATER = os.path.join(BUILD, "Updater.app", "Contents", "MacOS", "updater")


def env_int(name, default):
    return int(os.environ.get(name, default))


def parse_cores(text):
    cores = set()
    for piece in text.split(","):
        low, _, high = piece.partition("-")
        cores.update(range(int(low), int(high or low) + 1))
    return cores


def write_bytes(path, size, block):
    with open(path, "wb") as out:
        left = size
        while left > 0:
            piece = block[: min(left, len(block))]
            out.write(piece)
            left -= len(piece)


def make_skeleton(bundle, version):
    """What the restart needs: a property list naming an executable that exits at once."""
    os.makedirs(os.path.join(bundle, "Contents", "MacOS"), exist_ok=True)
    with open(os.path.join(bundle, "Contents", "Info.plist"), "w") as plist:
        plist.write("<plist><dict><key>CFBundleExecutable</key><string>App</string></dict></plist>\n")
    executable = os.path.join(bundle, "Contents", "MacOS", "App")
    with open(executable, "w") as script:
        script.write(f"#!/bin/sh\n# version {version}\nexit 0\n")
    os.chmod(executable, 0o755)


def make_files(bundle, counts_and_sizes, block):
    """Files spread over folders of about 100 entries, two levels deep, with some links."""
    index = 0
    for count, size in counts_and_sizes:
        for _ in range(count):
            folder = os.path.join(bundle, "Contents", "Resources", f"d{index // 10000}", f"e{index // 100 % 100}")
            os.makedirs(folder, exist_ok=True)
            name = f"file{index}"
            write_bytes(os.path.join(folder, name), size, block)
            if index % 50 == 0:
                os.symlink(name, os.path.join(folder, name + ".link"))
            index += 1


def make_bundles(work, block):
    kib, mib = 1024, 1024 * 1024
    wanted = os.environ.get("BUNDLES", "mixed,many,huge").split(",")
    bundles = []
    if "mixed" in wanted:
        small, large = env_int("SMALL_FILES", 5000), env_int("LARGE_FILES", 50)
        layout = [(small, env_int("SMALL_KIB", 4) * kib), (large, env_int("LARGE_MIB", 5) * mib)]
        bundles.append((f"{small:,} files + {large} large", layout))
    if "many" in wanted:
        many = env_int("MANY_FILES", 50000)
        bundles.append((f"{many:,} x {env_int('MANY_KIB', 4)} KiB", [(many, env_int("MANY_KIB", 4) * kib)]))
    if "huge" in wanted:
        bundles.append((f"one {env_int('HUGE_MIB', 2048)} MiB file", [(1, env_int("HUGE_MIB", 2048) * mib)]))
    bundles.append(("empty bundle", []))
    made = []
    for number, (label, layout) in enumerate(bundles):
        source = os.path.join(work, f"new{number}", "App.app")
        make_skeleton(source, "2.0")
        make_files(source, layout, block)
        made.append((label, source))
    return made


class Runner:
    def __init__(self, work):
        self.work = work
        self.home = os.path.join(work, "home")
        self.applications = os.path.join(work, "Applications")
        self.installed = os.path.join(self.applications, "App.app")
        self.peer_destination = os.path.join(work, "peer", "App.app")
        os.makedirs(os.path.join(work, "peer"))
        self.environment = {key: value for key, value in os.environ.items()
                            if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.environment["HOME"] = self.home
        self.environment["XDG_DATA_HOME"] = os.path.join(self.home, "data")
        self.logs = os.path.join(work, "logs")

    def reset(self):
        """Both start from the same state: an outdated skeleton installed, nothing else around."""
        for path in (self.applications, self.home, self.logs, self.peer_destination):
            shutil.rmtree(path, ignore_errors=True)
        os.makedirs(os.path.join(self.home, "data"))
        make_skeleton(self.installed, "1.0")

    @staticmethod
    def settle(cold):
        os.sync()
        if cold:
            with open("/proc/sys/vm/drop_caches", "w") as control:
                control.write("3\n")

    def timed(self, arguments, measure):
        """Wall time, or with measure the peak resident KiB; the exit status must be 0."""
        report = os.path.join(self.work, "peak")
        if measure:
            arguments = ["/usr/bin/time", "-f", "%M", "-o", report] + arguments
        start = time.perf_counter()
        status = subprocess.run(arguments, env=self.environment, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
        elapsed = time.perf_counter() - start
        if status != 0:
            raise RuntimeError(f"{' '.join(arguments)} exited with {status}")
        if measure:
            with open(report) as peak:
                return int(peak.read().split()[-1])
        return elapsed

    def updater(self, source, cold, measure=False):
        self.reset()
        self.settle(cold)
        return self.timed([UPDATER, "--silent", f"--log-dir={self.logs}", self.installed, source], measure)

    def peer(self, source, cold, measure=False):
        self.reset()
        self.settle(cold)
        start = time.perf_counter()
        copy = self.timed(["cp", "-a", source, self.peer_destination], measure)
        flush = self.timed(["sync", "-f", self.peer_destination], measure)
        return max(copy, flush) if measure else time.perf_counter() - start


def cold_possible():
    try:
        with open("/proc/sys/vm/drop_caches", "w") as control:
            control.write("1\n")
        return True, ""
    except OSError as error:
        return False, f"/proc/sys/vm/drop_caches cannot be written ({error.strerror})"


def fmt_time(seconds):
    return f"{seconds * 1000:9.1f} ms" if seconds < 1 else f"{seconds:9.3f} s "


def run_updates(runner, bundles, modes):
    print(f"{'work':34}{'updater':>13}{'cp -a + sync -f':>17}{'ratio':>8}{'updater peak':>14}{'cp peak':>10}")
    for mode, runs in modes:
        cold = mode == "cold"
        for label, source in bundles:
            ours, theirs = [], []
            for run in range(runs):
                order = (True, False) if run % 2 == 0 else (False, True)
                for use_updater in order:
                    if use_updater:
                        ours.append(runner.updater(source, cold))
                    else:
                        theirs.append(runner.peer(source, cold))
            our_kib = runner.updater(source, cold, measure=True)
            their_kib = runner.peer(source, cold, measure=True)
            a, b = statistics.median(ours), statistics.median(theirs)
            print(f"{label + ', ' + mode:34}{fmt_time(a):>13}{fmt_time(b):>17}{a / b:>8.2f}"
                  f"{our_kib / 1024:>10.1f} MiB{their_kib / 1024:>6.1f} MiB", flush=True)


def run_start_up(runs):
    commands = [("updater --version", [UPDATER, "--version"]),
                ("updater --no-such-option", [UPDATER, "--no-such-option"]),
                ("cat --version", [shutil.which("cat"), "--version"])]
    results = {}
    for _ in range(runs):
        for label, arguments in commands:
            start = time.perf_counter()
            subprocess.run(arguments, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            results.setdefault(label, []).append(time.perf_counter() - start)
    base = statistics.median(results["cat --version"])
    print(f"\n{'start-up':34}{'median':>13}{'ratio to cat':>17}{'peak':>14}")
    for label, arguments in commands:
        median = statistics.median(results[label])
        peak = subprocess.run(["/usr/bin/time", "-f", "%M"] + arguments, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True).stderr.split()[-1]
        print(f"{label:34}{fmt_time(median):>13}{median / base:>17.2f}{int(peak) / 1024:>10.1f} MiB")


def main():
    if not os.access(UPDATER, os.X_OK):
        subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=RelWithDebInfo"], check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", BUILD, "-j", str(os.cpu_count()), "--target", "updater", "bundle-open"],
                       check=True)
    if "PIN" in os.environ:
        os.sched_setaffinity(0, parse_cores(os.environ["PIN"]))
    load = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(env_int("LOAD", 0))]
    work = tempfile.mkdtemp(prefix="qarn-update-bench-", dir=os.environ.get("QARN_BENCH_DIR", "/var/tmp"))
    try:
        block = os.urandom(1024 * 1024)
        bundles = make_bundles(work, block)
        runner = Runner(work)
        cores = len(os.sched_getaffinity(0))
        print(f"{cores} cores, {len(load)} busy processes beside, trees in {work}\n")
        modes = [("warm", env_int("WARM_RUNS", 5))]
        possible, reason = cold_possible()
        if possible:
            modes.append(("cold", env_int("COLD_RUNS", 3)))
        run_updates(runner, bundles, modes)
        if not possible:
            print(f"cold runs skipped: {reason}")
        run_start_up(env_int("START_RUNS", 50))
        print("\ngoals: 0.7x for the file trees warm and cold, 1.0x for the one file, 2x for the empty bundle; "
              "peak at most 10 MiB; start-up at most 2x cat")
    finally:
        for busy in load:
            busy.kill()
            busy.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
