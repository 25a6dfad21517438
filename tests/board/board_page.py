#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The board page in a real browser against the tests' broker.

Two bays run as a test department runs them: the program on its own
simulated meter each, publishing to the broker the CTest fixture started
(scripts/mqtt-test-broker.sh), the live page refreshing. Debian's chromium,
headless and driven over chromedriver's WebDriver API, opens the board from
the broker's own websockets listener. The test waits (for states, never
for a time) until both cards show their bay online with its live voltage,
the voltage being one the bay published; then one bay is killed and its
card must turn offline, and grey once its offline time has passed.

  board_page.py STATE PROGRAM SIMULATOR [--screenshot PNG]
"""
import argparse
import base64
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

DEADLINE = 90  # seconds for any one state; the states come in far less


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(what, probe, deadline=DEADLINE):
    """Polls probe() until it returns something true; that value."""
    end = time.monotonic() + deadline
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.1)


class WebDriver:
    def __init__(self, port):
        self.base = "http://127.0.0.1:%d" % port
        self.session = None

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=60) as response:
                return json.loads(response.read() or b"null")["value"]
        except urllib.error.HTTPError as e:
            raise AssertionError("WebDriver %s %s: %s" % (method, path, e.read().decode(errors="replace")))

    def start(self, profile):
        args = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
                "--window-size=1280,800", "--lang=en-US"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        caps = {"capabilities": {"alwaysMatch": {"browserName": "chrome",
                                                 "goog:chromeOptions": {"binary": shutil.which("chromium"),
                                                                        "args": args}}}}
        self.session = self.call("POST", "/session", caps)["sessionId"]

    def open(self, url):
        self.call("POST", "/session/%s/url" % self.session, {"url": url})

    def run(self, script):
        return self.call("POST", "/session/%s/execute/sync" % self.session, {"script": script, "args": []})

    def screenshot(self, path):
        with open(path, "wb") as f:
            f.write(base64.b64decode(self.call("GET", "/session/%s/screenshot" % self.session)))

    def quit(self):
        if self.session:
            try:
                self.call("DELETE", "/session/" + self.session)
            except Exception:
                pass


CARDS = """
return Array.from(document.querySelectorAll('.card')).map(c => ({
  bay: c.dataset.bay, online: c.dataset.online, stale: c.dataset.stale,
  U: c.querySelector('[data-q="U"]').textContent, f: c.querySelector('[data-q="f"]').textContent,
  kind: c.querySelector('.kind').dataset.kind
}));
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("state")
    parser.add_argument("program")
    parser.add_argument("simulator")
    parser.add_argument("--screenshot")
    options = parser.parse_args()

    for tool in ("chromium", "chromedriver", "mosquitto_sub"):
        if not shutil.which(tool):
            raise SystemExit("board_page: %s is missing (scripts/install-deps.sh installs it)" % tool)
    with open(os.path.join(options.state, "port")) as f:
        mqtt_port = int(f.read())
    with open(os.path.join(options.state, "ws-port")) as f:
        ws_port = int(f.read())

    scratch = tempfile.mkdtemp(prefix="kv7300-board-")
    # A prefix of its own: other tests publish to the same broker.
    prefix = "kvboard%d" % os.getpid()
    bays = ["Bay 2", "Bay 10"]
    processes = []
    driver = None

    def spawn(arguments, **kwargs):
        p = subprocess.Popen(arguments, **kwargs)
        processes.append(p)
        return p

    try:
        # Every live message the broker passes on, to hold the board to.
        live_log = open(os.path.join(scratch, "live.log"), "w+")
        spawn(["mosquitto_sub", "-h", "127.0.0.1", "-p", str(mqtt_port), "-t", prefix + "/+/live",
               "-F", "%t\t%p"], stdout=live_log)

        programs = {}
        for n, bay in enumerate(bays):
            home = os.path.join(scratch, "bay%d" % n)
            config = os.path.join(home, "config", "Korvan仪器")
            os.makedirs(config)
            with open(os.path.join(config, "Korvan仪器上位机-KV7300.conf"), "w", encoding="utf-8") as f:
                f.write("[realtime]\nauto=true\ninterval=300\n\n[mqtt]\nprefix=%s\n" % prefix)
            sim = spawn([options.simulator, "--seed", str(11 + n)], stdout=subprocess.PIPE, text=True)
            device = sim.stdout.readline().strip()
            if not device:
                raise AssertionError("the simulated meter printed no device")
            env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(home, "config"),
                       XDG_DATA_HOME=os.path.join(home, "data"), QT_QPA_PLATFORM="offscreen", HOME=home)
            programs[bay] = spawn([options.program, "--port", device, "--connect",
                                   "--mqtt", "mqtt://127.0.0.1:%d" % mqtt_port, "--bay", bay],
                                  env=env, cwd=home, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        chromedriver_port = free_port()
        spawn(["chromedriver", "--port=%d" % chromedriver_port], stdout=subprocess.DEVNULL,
              stderr=subprocess.DEVNULL)
        driver = WebDriver(chromedriver_port)

        def driver_up():
            try:
                return driver.call("GET", "/status")["ready"]
            except (OSError, AssertionError):
                return False

        wait_until("chromedriver", driver_up)
        driver.start(os.path.join(scratch, "profile"))
        driver.open("http://127.0.0.1:%d/index.html?broker=ws://127.0.0.1:%d&prefix=%s&lang=en&grey=3"
                    % (ws_port, ws_port, prefix))

        def cards():
            return {c["bay"]: c for c in driver.run(CARDS)}

        def live_values(bay):
            live_log.flush()
            with open(live_log.name) as f:
                lines = [l for l in f if l.startswith("%s/%s/live\t" % (prefix, bay))]
            return {"%.2f" % json.loads(l.split("\t", 1)[1])["values"]["SU"] for l in lines}

        volt = re.compile(r"^2[0-9]{2}\.[0-9]{2}$")

        def all_live():
            shown = cards()
            ok = all(b in shown and shown[b]["online"] == "true" and volt.match(shown[b]["U"]) for b in bays)
            return shown if ok else None

        shown = wait_until("both bays online with a voltage", all_live)
        # Cards by name, numbers as numbers: Bay 2 before Bay 10.
        order = driver.run("return Array.from(document.querySelectorAll('.card')).map(c => c.dataset.bay);")
        assert order == bays, "cards in order %s" % order
        for bay in bays:
            wait_until("%s's voltage %s among those it published" % (bay, shown[bay]["U"]),
                       lambda: shown[bay]["U"] in live_values(bay))

        gone = bays[1]
        programs[gone].send_signal(signal.SIGKILL)
        programs[gone].wait()
        wait_until("the killed bay offline", lambda: cards().get(gone, {}).get("online") == "false")
        if options.screenshot:
            driver.screenshot(options.screenshot)
        wait_until("the killed bay greyed out", lambda: cards().get(gone, {}).get("stale") == "true")
        still = cards()[bays[0]]
        assert still["online"] == "true" and still["stale"] == "false", "the other bay: %s" % still
        print("board_page: %s and %s live on the board, %s offline after it was killed" % (bays[0], gone, gone))
        return 0
    finally:
        if driver:
            driver.quit()
        for p in reversed(processes):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
