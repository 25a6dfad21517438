#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The board page in a real browser against the tests' broker.

Two bays run as a test department runs them: the program on its own
simulated meter each, publishing to the broker the CTest fixture started
(scripts/mqtt-test-broker.sh), the live page refreshing. Debian's chromium,
headless and driven over chromedriver's WebDriver API, opens the board from
the broker's own websockets listener. The test waits (for states, never
for a time) until both cards show their bay online with its live voltage,
the voltage being one the bay published. Each card must show its bay's
name and all four values uncut in a 1280 x 720 window and on a phone's
width, a bay on an adapter's long /dev/serial/by-id/ name included. Then
one bay is killed and its card must turn offline, and grey once its
offline time has passed. Last, a broker address the page cannot use is
said so, and one with a password is named without it.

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
import urllib.parse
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

    def run(self, script, *args):
        return self.call("POST", "/session/%s/execute/sync" % self.session, {"script": script, "args": list(args)})

    def emulate(self, width, height):
        """A viewport of that size, as a phone's or a small laptop's."""
        self.call("POST", "/session/%s/goog/cdp/execute" % self.session,
                  {"cmd": "Emulation.setDeviceMetricsOverride",
                   "params": {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": width < 600}})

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

# What of each card is cut: its bay's name, or a value (a number hidden
# past the edge of its cell or of the card); and whether the page is wider
# than the screen.
LAYOUT = """
const width = arguments[0];
const fits = (e) => e.scrollWidth <= e.clientWidth;
const inside = (e, box) => { const r = e.getBoundingClientRect(); return r.left >= box.left - 0.5 && r.right <= box.right + 0.5; };
return {
  wider: document.documentElement.scrollWidth > width,
  cut: Array.from(document.querySelectorAll('.card')).flatMap(c => {
    const box = c.querySelector('.values').getBoundingClientRect();
    const cut = [];
    if (!fits(c.querySelector('.bay')))
      cut.push(c.dataset.bay + ': its name');
    c.querySelectorAll('.value').forEach(v => {
      if (!fits(v) || !inside(v, box))
        cut.push(c.dataset.bay + ': ' + v.querySelector('.q').textContent + ' ' + v.querySelector('.n').textContent);
    });
    return cut;
  })
};
"""

HEADER = "const b = document.getElementById('broker'); return {state: b.dataset.state, text: b.textContent};"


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
            sim_options = [options.simulator, "--seed", str(11 + n)]
            if n == 1:
                # Named as the README advises for an adapter: long.
                device = os.path.join(scratch, "serial", "by-id", "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0")
                os.makedirs(os.path.dirname(device))
                sim_options += ["--link", device]
            sim = spawn(sim_options, stdout=subprocess.PIPE, text=True)
            printed = sim.stdout.readline().strip()
            if not printed:
                raise AssertionError("the simulated meter printed no device")
            if n == 1:
                wait_until("the simulated meter's link", lambda: os.path.exists(device))
            else:
                device = printed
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
        for width, height in ((1280, 720), (390, 844)):
            driver.emulate(width, height)
            layout = driver.run(LAYOUT, width)
            assert not layout["cut"], "at %dx%d cut: %s" % (width, height, layout["cut"])
            assert not layout["wider"], "at %dx%d the page is wider than the window" % (width, height)
        driver.call("POST", "/session/%s/goog/cdp/execute" % driver.session,
                    {"cmd": "Emulation.clearDeviceMetricsOverride", "params": {}})

        gone = bays[1]
        programs[gone].send_signal(signal.SIGKILL)
        programs[gone].wait()
        wait_until("the killed bay offline", lambda: cards().get(gone, {}).get("online") == "false")
        if options.screenshot:
            driver.screenshot(options.screenshot)
        wait_until("the killed bay greyed out", lambda: cards().get(gone, {}).get("stale") == "true")
        still = cards()[bays[0]]
        assert still["online"] == "true" and still["stale"] == "false", "the other bay: %s" % still

        board = "http://127.0.0.1:%d/index.html?prefix=%s&lang=en&broker=" % (ws_port, prefix)
        driver.open(board + urllib.parse.quote("127.0.0.1:%d" % ws_port, safe=""))
        header = driver.run(HEADER)
        assert header["state"] == "bad" and header["text"].startswith("Broker address not usable"), header
        driver.open(board + urllib.parse.quote("ws://kvboard:s3cret@127.0.0.1:%d" % ws_port, safe=""))
        header = wait_until("the board connected", lambda: (lambda h: h if h["state"] == "up" else None)(
            driver.run(HEADER)))
        assert header["text"] == "Connected to ws://kvboard@127.0.0.1:%d" % ws_port, header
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
