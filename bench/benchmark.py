#!/usr/bin/env python3
"""Side-by-side benchmark of the browser and the engine's own minimal browser (MiniBrowser).

Each run starts, in turn, MiniBrowser on a small loopback page, the browser as a user starts it,
and the browser's in-process harness (bench/browser_harness.cpp). Every one of them gets a
display session of its own: a virtual X display, a private session bus, a private runtime
folder and fresh per-user folders, so no run inherits anything from the one before. The figures
of all runs are printed as one table: median, min and max over the runs, the ratio to
MiniBrowser or to the bare engine round trip, and the target.

    bench/benchmark.py --build-dir build-release --runs 7

scripts/benchmark.sh builds the Release configuration first and then runs this.
"""

import argparse
import http.server
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

SETTLE_SECONDS = 3.0
START_TIMEOUT_SECONDS = 60.0
MINIBROWSER_PAGE = (b"<!doctype html><html><head><meta charset='utf-8'><title>Small page</title>"
                    b"</head><body><h1>Small page</h1><p>A few words of text.</p>"
                    b"<script>addEventListener('load', () => fetch('/loaded'));</script>"
                    b"</body></html>")


def find_minibrowser():
    listing = subprocess.run(["dpkg", "-L", "libwebkit2gtk-4.1-0"], capture_output=True,
                             text=True, check=False).stdout
    for line in listing.splitlines():
        if line.endswith("/MiniBrowser"):
            return line
    sys.exit("MiniBrowser not found: is libwebkit2gtk-4.1-0 installed?")


def tree_pss_mib(root):
    """Proportional set size of a process and all its descendants, in MiB."""
    parent_of = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as stat:
                line = stat.read()
        except OSError:
            continue
        parent_of[int(name)] = int(line[line.rindex(")") + 2:].split()[1])
    tree = [root]
    for pid in tree:
        tree.extend(child for child, parent in parent_of.items() if parent == pid)
    total_kib = 0
    for pid in tree:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as rollup:
                for line in rollup:
                    if line.startswith("Pss:"):
                        total_kib += int(line.split()[1])
                        break
        except OSError:
            pass
    return total_kib / 1024.0


def stop_group(process):
    try:
        os.killpg(process.pid, signal.SIGTERM)
        process.wait(timeout=10)
    except (ProcessLookupError, subprocess.TimeoutExpired):
        pass
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait()


def wait_for(event, what):
    if not event.wait(START_TIMEOUT_SECONDS):
        raise RuntimeError(f"{what} did not happen in {START_TIMEOUT_SECONDS:.0f} s")


def sample_minibrowser(_args):
    """Exec until the small page's load event has reached the loopback server; then memory."""
    loaded = threading.Event()
    loaded_at = []

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            if self.path == "/loaded":
                loaded_at.append(time.monotonic())
                loaded.set()
                body = b""
            else:
                body = MINIBROWSER_PAGE
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *_):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{server.server_address[1]}/page.html"
    started = time.monotonic()
    process = subprocess.Popen([find_minibrowser(), url], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        wait_for(loaded, "MiniBrowser's page load")
        time.sleep(SETTLE_SECONDS)
        result = {"cold_start_ms": (loaded_at[0] - started) * 1000.0,
                  "pss_settled_mib": tree_pss_mib(process.pid)}
    finally:
        stop_group(process)
        server.shutdown()
    return result


def sample_browser(args):
    """Exec until the shell page and the first tab have loaded, as the host logs it; then
    memory."""
    executable = os.path.join(args.build_dir, "quorvex-browser")
    environment = dict(os.environ, QUORVEX_LOG="quorvex_browser::pages=debug",
                       QUORVEX_LOG_STYLE="never")
    loads = {}
    both = threading.Event()
    started = time.monotonic()
    process = subprocess.Popen([executable], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               env=environment, text=True, start_new_session=True)

    def read_log():
        for line in process.stderr:
            for label in ("main", "tab-1"):
                if f"page loaded in {label}: app://" in line and label not in loads:
                    loads[label] = time.monotonic()
            if len(loads) == 2:
                both.set()

    threading.Thread(target=read_log, daemon=True).start()
    try:
        wait_for(both, "the shell's and the first tab's page loads")
        time.sleep(SETTLE_SECONDS)
        result = {"cold_start_ms": (max(loads.values()) - started) * 1000.0,
                  "shell_loaded_ms": (loads["main"] - started) * 1000.0,
                  "tab_loaded_ms": (loads["tab-1"] - started) * 1000.0,
                  "pss_settled_mib": tree_pss_mib(process.pid)}
    finally:
        stop_group(process)
    return result


def sample_harness(args):
    executable = os.path.join(args.build_dir, "bench", "quorvex_browser_bench")
    done = subprocess.run([executable], capture_output=True, text=True, timeout=600, check=False)
    if done.returncode != 0:
        raise RuntimeError(f"the harness failed: {done.stderr[-2000:]}")
    return json.loads(done.stdout.strip().splitlines()[-1])


SAMPLES = {"minibrowser": sample_minibrowser, "browser": sample_browser,
           "harness": sample_harness}


def run_sample(kind, args):
    """Runs one sample in a display session of its own and answers its figures."""
    with tempfile.TemporaryDirectory(prefix="quorvex-bench-") as home:
        environment = dict(os.environ)
        for variable in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            environment.pop(variable, None)
        for name, variable in (("runtime", "XDG_RUNTIME_DIR"), ("data", "XDG_DATA_HOME"),
                               ("cache", "XDG_CACHE_HOME"), ("config", "XDG_CONFIG_HOME")):
            folder = os.path.join(home, name)
            os.makedirs(folder, mode=0o700)
            environment[variable] = folder
        command = ["xvfb-run", "--auto-servernum", "--server-args=-screen 0 1920x1080x24",
                   "dbus-run-session", "--", sys.executable, os.path.abspath(__file__),
                   "--build-dir", args.build_dir, "--sample", kind]
        done = subprocess.run(command, env=environment, capture_output=True, text=True,
                              timeout=900, check=False)
        lines = done.stdout.strip().splitlines()
        if done.returncode != 0 or not lines:
            raise RuntimeError(f"{kind} sample failed:\n{done.stderr[-3000:]}")
        return json.loads(lines[-1])


def load_average():
    with open("/proc/loadavg") as loadavg:
        return " ".join(loadavg.read().split()[:3])


def pick(runs, *path):
    values = []
    for run in runs:
        value = run
        for key in path:
            value = value[key]
        values.append(float(value))
    return values


def cell(values, digits):
    if not values:
        return "—"
    return (f"{statistics.median(values):.{digits}f} "
            f"({min(values):.{digits}f}–{max(values):.{digits}f})")


def ratio(ours, theirs):
    if not ours or not theirs:
        return "—"
    return f"{statistics.median(ours) / statistics.median(theirs):.2f}"


def table(samples, runs):
    browser, mini, harness = samples["browser"], samples["minibrowser"], samples["harness"]
    rows = []

    def row(name, ours, digits, theirs=None, target="", reference="MiniBrowser"):
        rows.append((name, cell(ours, digits), cell(theirs or [], digits),
                     ratio(ours, theirs) if theirs else "—", target,
                     reference if theirs else ""))

    row("Cold start, exec → shell and first tab loaded (ms)",
        pick(browser, "cold_start_ms"), 0, pick(mini, "cold_start_ms"), "ratio ≤ 1.0")
    row("  shell page loaded (ms)", pick(browser, "shell_loaded_ms"), 0)
    row("  first tab's page loaded (ms)", pick(browser, "tab_loaded_ms"), 0)
    row("PSS, shell and one tab, settled (MiB)", pick(browser, "pss_settled_mib"), 1,
        pick(mini, "pss_settled_mib"), "ratio ≤ 1.0")
    row("PSS, harness settled (MiB)", pick(harness, "pss_settled_mib"), 1)
    row("PSS, after 10 more internal tabs (MiB)", pick(harness, "pss_ten_tabs_mib"), 1)
    row("PSS per further internal tab (MiB)", pick(harness, "pss_per_tab_mib"), 1,
        target="≤ 20")
    row("Bridge get_active_tab, median (ms)", pick(harness, "get_active_tab_ms", "median"), 3,
        pick(harness, "bare_round_trip_ms", "median"), "ratio ≤ 1.3", "bare round trip")
    row("Bridge get_active_tab, p99 (ms)", pick(harness, "get_active_tab_ms", "p99"), 3,
        pick(harness, "bare_round_trip_ms", "p99"), "", "bare round trip")
    row("create_tab until its page loaded, median (ms)",
        pick(harness, "create_tab_ms", "median"), 1, target="≤ 150")
    row("switch_tab until the window is shown, median (ms)",
        pick(harness, "switch_tab_ms", "median"), 1, target="≤ 16")
    row("navigate_tab to an internal page until loaded, median (ms)",
        pick(harness, "navigate_tab_ms", "median"), 1, target="≤ 120")
    row("navigate_tab to the games hub until loaded, median (ms)",
        pick(harness, "navigate_games_ms", "median"), 1, target="≤ 120")
    row("script_execute \"2 + 2\", median (ms)", pick(harness, "script_execute_ms", "median"), 2,
        target="≤ 5")
    row("script_execute \"2 + 2\", p99 (ms)", pick(harness, "script_execute_ms", "p99"), 2,
        target="≤ 10")
    row("system_info, median (ms)", pick(harness, "system_info_ms", "median"), 3, target="≤ 1")
    row("Game (Snake) in a tab: frames per second", pick(harness, "game", "frames_per_second"), 0)
    row("PSS with Snake open, 11 tabs (MiB)", pick(harness, "game", "pss_mib"), 1)

    header = ("Figure", "Browser: median (min–max)", "Reference: median (min–max)", "Ratio",
              "Target", "Reference")
    widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
    lines = ["| " + " | ".join(str(v).ljust(w) for v, w in zip(header, widths)) + " |",
             "|" + "|".join("-" * (w + 2) for w in widths) + "|"]
    lines += ["| " + " | ".join(str(v).ljust(w) for v, w in zip(r, widths)) + " |" for r in rows]
    return "\n".join(lines) + f"\n\n{runs} runs of each, alternating."


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default="build-release")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--sample", choices=SAMPLES, help=argparse.SUPPRESS)
    parser.add_argument("--json", help="also write every run's figures to this file")
    args = parser.parse_args()
    args.build_dir = os.path.abspath(args.build_dir)
    if args.sample:
        print(json.dumps(SAMPLES[args.sample](args)))
        return
    for tool in ("xvfb-run", "dbus-run-session"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is needed (scripts/setup.sh installs it)")
    if args.runs < 5:
        sys.exit("at least 5 runs are needed for a median worth the name")
    samples = {kind: [] for kind in SAMPLES}
    load_before = load_average()
    for run in range(args.runs):
        for kind in SAMPLES:
            print(f"run {run + 1}/{args.runs}: {kind}", file=sys.stderr, flush=True)
            samples[kind].append(run_sample(kind, args))
    load_after = load_average()
    print(table(samples, args.runs))
    print(f"Load average (1, 5, 15 min): {load_before} before, {load_after} after; "
          f"{os.cpu_count()} processors.")
    if args.json:
        with open(args.json, "w") as out:
            json.dump(samples, out, indent=1)


if __name__ == "__main__":
    main()
