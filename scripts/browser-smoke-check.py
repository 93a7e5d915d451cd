#!/usr/bin/env python3
"""Starts one browser executable under WebDriver on the current X display and checks, as a user
would meet them, what an installation has to get right:

- it serves its shell page (read from the browser's page-load log);
- it serves the legal documents, each exactly as the file in the given legal folder holds it;
- it runs a script in its script helper;
- its main window carries the window class the desktop entry names, and an icon image found by
  the entry's icon name in the icon theme of the given share folder.

Used by scripts/package-check.sh on the installed program and on the program of the build folder
it was packaged from, which must pass the same checks. Prints one line per check and exits non-zero
when any fails.
"""

import argparse
import configparser
import json
import os
import pathlib
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

MAIN_WINDOW_TITLE = "QuorvexAI Browser — The Truth Prism"
SHELL_LOADED = "page loaded in main: app://localhost/shell.html"
LEGAL_DOCUMENTS = ["terms-of-service.html", "privacy-policy.html", "ai-disclaimer.html", "legal.css"]


class Failed(Exception):
    pass


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def request(method, url, body=None, timeout=60):
    data = json.dumps(body).encode() if body is not None else None
    req = urllib.request.Request(url, data=data, method=method,
                                 headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(req, timeout=timeout) as reply:
            return json.loads(reply.read() or b"{}").get("value")
    except urllib.error.HTTPError as error:
        raise Failed(f"{method} {url}: {error.code} {error.read().decode(errors='replace')}")


def wait_for(what, condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.2)
    raise Failed(f"timed out waiting for {what}")


def read_desktop_entry(path):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(path, encoding="utf-8")
    return parser["Desktop Entry"]


def main_window_ids():
    """The X windows titled as the main window, read from the window tree."""
    tree = subprocess.run(["xwininfo", "-root", "-children", "-int"], capture_output=True,
                          text=True, check=True).stdout
    return [line.split()[0] for line in tree.splitlines()
            if f'"{MAIN_WINDOW_TITLE}"' in line and line.strip()[:1].isdigit()]


def window_property(window, name):
    return subprocess.run(["xprop", "-id", window, "-notype", name], capture_output=True,
                          text=True, check=True).stdout


class Session:
    def __init__(self, executable, log_path, environment):
        self.port = free_port()
        self.base = f"http://127.0.0.1:{self.port}"
        self.log = open(log_path, "w")
        self.driver = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"],
                                       stdout=self.log, stderr=subprocess.STDOUT,
                                       env=environment, start_new_session=True)
        self.url = None
        wait_for("WebKitWebDriver", self.ready, 20)
        options = {"binary": str(executable), "args": []}
        created = request("POST", f"{self.base}/session", {
            "capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": options}}})
        if not created or "sessionId" not in created:
            raise Failed(f"no WebDriver session: {created}")
        self.url = f"{self.base}/session/{created['sessionId']}"

    def ready(self):
        try:
            return request("GET", f"{self.base}/status", timeout=2) is not None
        except (OSError, Failed):
            return False

    def run(self, body):
        """Runs `body` in the current window's page; it answers through `done`."""
        script = "const done = arguments[arguments.length - 1];" + body
        return request("POST", f"{self.url}/execute/async", {"script": script, "args": []})

    def close(self):
        try:
            if self.url:
                request("DELETE", self.url, timeout=20)
        except (OSError, Failed):
            pass
        finally:
            os.killpg(self.driver.pid, 15)
            self.driver.wait(timeout=20)
            self.log.close()


def check(executable, legal, share, desktop_entry, log_path):
    entry = read_desktop_entry(desktop_entry)
    home = tempfile.mkdtemp(prefix="quorvex-smoke-")
    environment = dict(os.environ,
                       QUORVEX_AUTOMATION="1",
                       QUORVEX_LOG="quorvex_browser::pages=debug",
                       QUORVEX_LOG_STYLE="never",
                       XDG_DATA_HOME=f"{home}/data", XDG_CACHE_HOME=f"{home}/cache",
                       XDG_CONFIG_HOME=f"{home}/config",
                       XDG_DATA_DIRS=f"{share}:{os.environ.get('XDG_DATA_DIRS', '/usr/local/share:/usr/share')}")
    session = Session(executable, log_path, environment)
    try:
        wait_for("the shell page",
                 lambda: SHELL_LOADED in pathlib.Path(log_path).read_text(errors="replace"), 30)
        print(f"ok: served its shell page ({SHELL_LOADED})")

        for name in LEGAL_DOCUMENTS:
            served = session.run(f"fetch('/legal/{name}').then(r => r.text())"
                                 ".then(done, e => done('failed: ' + e));")
            expected = (pathlib.Path(legal) / name).read_text()
            if served != expected:
                raise Failed(f"/legal/{name} is not the installed file: {str(served)[:200]!r}")
            print(f"ok: served /legal/{name} as the file holds it")

        answer = session.run("window.__HOST__.core.invoke('script_execute', { code: '6 * 7' })"
                             ".then(done, e => done('failed: ' + e));")
        if answer != "42":
            raise Failed(f"the script helper answered {answer!r} for 6 * 7")
        print("ok: ran a script in its script helper")

        window = wait_for("the main window", main_window_ids, 10)[0]
        window_class = window_property(window, "WM_CLASS")
        expected_class = entry["StartupWMClass"]
        if re.findall(r'"([^"]*)"', window_class) != [expected_class, expected_class]:
            raise Failed(f"the main window's class is {window_class.strip()}, "
                         f"the desktop entry names {expected_class}")
        print(f"ok: the main window's class is the desktop entry's ({expected_class})")
        # xprop draws each image of the icon, headed "Icon (<width> x <height>)".
        images = re.findall(r"Icon \((\d+ x \d+)\)", window_property(window, "_NET_WM_ICON"))
        if not images:
            raise Failed(f"the main window has no icon image: no icon {entry['Icon']} was found")
        print(f"ok: the main window shows the icon {entry['Icon']} ({', '.join(images)})")
    finally:
        session.close()
        shutil.rmtree(home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("executable")
    parser.add_argument("--legal", required=True, help="the legal folder the browser should serve")
    parser.add_argument("--share", required=True, help="the share folder with its icon theme")
    parser.add_argument("--desktop-entry", required=True)
    parser.add_argument("--log", required=True, help="where the browser's log is written")
    arguments = parser.parse_args()
    try:
        check(arguments.executable, arguments.legal, arguments.share, arguments.desktop_entry,
              arguments.log)
    except (Failed, OSError, subprocess.CalledProcessError) as error:
        print(f"FAILED: {error}", file=sys.stderr)
        print(f"(browser log: {arguments.log})", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
