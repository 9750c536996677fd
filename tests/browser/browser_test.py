#!/usr/bin/env python3
"""Real Chromium or Firefox drives the real host under Wine.

The browser starts the launcher named in its host manifest; the launcher
runs the relay under Wine, and the relay starts the host on Windows pipes.
A test extension of our own connects to the host, sends what this script
orders, and reports every message and disconnect to a server on 127.0.0.1
that this script runs. Nothing leaves the machine.

    browser_test.py --config BUILD/browser/browser-test.json --browser chromium|firefox [--demo]

Without --demo the checks of the browser test run; with it, the messaging
scene of the demonstration runs and everything the extension saw is printed.
Exit code 0 when everything held, 1 otherwise.
"""

import argparse
import base64
import fcntl
import hashlib
import http.server
import json
import math
import os
import pathlib
import queue
import shutil
import signal
import subprocess
import sys
import threading
import time
import zipfile

HERE = pathlib.Path(__file__).resolve().parent
# Wine's loader and server as the build found them (the config's "wine64" and
# "wineserver"); Debian's places until the config is read.
WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
# The browsers' own programs, not the /usr/bin wrappers (Debian's chromium
# wrapper adds flags from /etc/chromium.d).
BROWSERS = {
    "chromium": {"program": "/usr/lib/chromium/chromium", "package": "chromium"},
    "firefox": {"program": "/usr/lib/firefox-esr/firefox-esr", "package": "firefox-esr"},
}
# Both browsers drop the connection on a frame body over 1 MiB.
BROWSER_FRAME_LIMIT = 1048576
# Outgoing messages are cut into pieces of at most this many source bytes.
PIECE_BYTES = 921600
FIREFOX_MANIFEST_NAME = "corvanta-native-manifest-fx.json"
HOST_EXE_NAME = "corvanta-chrome-plugin.exe"
HOST_LOG_NAME = "native-corvanta.log"
# The whole run, browser start to the last check; below the CTest timeout so
# that the clean-up always runs.
RUN_DEADLINE_S = 150
MESSAGE_TIMEOUT_S = 30


class Failure(Exception):
    """A check that did not hold; the text says what."""


def win_path(path):
    """Wine maps / to Z:\\."""
    return "Z:" + str(path).replace("/", "\\")


def shown(text, limit=240):
    return text if len(text) <= limit else text[:limit] + "... (%d characters)" % len(text)


def say(text):
    print(text, flush=True)


# ---------------------------------------------------------------- server --

class Server:
    """Hands the extension its orders and collects its reports, in order."""

    def __init__(self):
        self.orders = queue.Queue()
        self.reports = queue.Queue()
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def answer(self, code, body=b""):
                self.send_response(code)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                if self.path != "/next":
                    return self.answer(404)
                try:
                    order = owner.orders.get(timeout=20)
                except queue.Empty:
                    order = {"op": "wait"}
                self.answer(200, json.dumps(order).encode())

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                body = self.rfile.read(length)
                if self.path != "/report":
                    return self.answer(404)
                for entry in json.loads(body.decode("utf-8")):
                    owner.reports.put(entry)
                self.answer(200, b"{}")

            def do_OPTIONS(self):
                self.send_response(204)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Access-Control-Allow-Headers", "*")
                self.end_headers()

        self.http = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.http.daemon_threads = True
        self.url = "http://127.0.0.1:%d" % self.http.server_address[1]
        threading.Thread(target=self.http.serve_forever, daemon=True).start()

    def close(self):
        self.http.shutdown()
        self.http.server_close()


class Extension:
    """The test extension as the test sees it: orders out, reports in."""

    def __init__(self, server, demo):
        self.server = server
        self.demo = demo
        self.next_seq = 0

    def report(self, timeout):
        try:
            entry = self.server.reports.get(timeout=timeout)
        except queue.Empty:
            return None
        if entry.get("seq") != self.next_seq:
            raise Failure("report %r out of order (expected %d)" % (entry.get("seq"), self.next_seq))
        self.next_seq += 1
        if entry.get("kind") == "error":
            raise Failure("the extension failed to %s: %s" % (entry.get("op"), entry.get("error")))
        return entry

    def wait_for(self, kind, timeout):
        deadline = time.monotonic() + timeout
        while True:
            entry = self.report(max(0.0, deadline - time.monotonic()))
            if entry is None:
                return None
            if entry["kind"] == kind:
                return entry
            if entry["kind"] == "disconnect":
                raise Failure("the port was disconnected: %r" % entry.get("error"))
            if entry["kind"] == "message":
                raise Failure("unexpected message while waiting for %s: %s"
                              % (kind, shown(json.dumps(entry["message"]))))

    def order(self, order):
        self.server.orders.put(order)

    def connect(self, host_name):
        self.order({"op": "connect", "host": host_name})
        if self.wait_for("connected", MESSAGE_TIMEOUT_S) is None:
            raise Failure("the extension did not confirm connectNative")

    def send(self, *messages):
        for message in messages:
            if self.demo:
                say("extension -> host: " + shown(json.dumps(message, ensure_ascii=False)))
        self.order({"op": "send", "messages": list(messages)})
        if self.wait_for("sent", MESSAGE_TIMEOUT_S) is None:
            raise Failure("the extension did not confirm postMessage")

    def disconnect(self):
        if self.demo:
            say("extension disconnects the port")
        self.order({"op": "disconnect"})
        if self.wait_for("disconnected", MESSAGE_TIMEOUT_S) is None:
            raise Failure("the extension did not confirm disconnect")

    def frame(self, timeout):
        """Next frame the port delivered, as the object the browser parsed."""
        entry = self.report(timeout)
        if entry is None:
            return None
        if entry["kind"] == "disconnect":
            raise Failure("the browser dropped the connection: %r" % entry.get("error"))
        if entry["kind"] != "message":
            raise Failure("unexpected report %r" % entry["kind"])
        return entry["message"]

    def message(self, timeout=MESSAGE_TIMEOUT_S):
        """Next whole message: the data of its chunk frames up to the end frame."""
        pieces = []
        frames = 0
        deadline = time.monotonic() + timeout
        while True:
            body = self.frame(max(0.0, deadline - time.monotonic()))
            if body is None:
                raise Failure("no whole message within %d s (%d frame(s) so far)" % (timeout, frames))
            frames += 1
            if not isinstance(body, dict) or set(body) != {"data"} or not isinstance(body["data"], str):
                raise Failure("a frame is not {\"data\":\"...\"}: " + shown(json.dumps(body)))
            if self.demo:
                say("      frame %d: {\"data\": %s}%s" % (frames, shown(json.dumps(body["data"], ensure_ascii=False)),
                                                         "   (end frame)" if body["data"] == "" else ""))
            if body["data"] == "":
                text = "".join(pieces)
                if self.demo:
                    say("host -> extension: " + shown(text))
                return text, frames
            pieces.append(body["data"])

    def no_frame_within(self, seconds):
        body = self.frame(seconds)
        if body is not None:
            raise Failure("unexpected frame: " + shown(json.dumps(body)))


# ------------------------------------------------------------ scratch run --

def chromium_id(key_base64):
    """Chromium derives an extension's id from the SHA-256 of its key."""
    digest = hashlib.sha256(base64.b64decode(key_base64)).hexdigest()[:32]
    return "".join(chr(ord("a") + int(c, 16)) for c in digest)


FIREFOX_PREFS = {
    "xpinstall.signatures.required": False,
    "extensions.autoDisableScopes": 0,
    "extensions.enabledScopes": 15,
    "extensions.update.enabled": False,
    "extensions.getAddons.cache.enabled": False,
    "extensions.systemAddon.update.enabled": False,
    "extensions.blocklist.enabled": False,
    "app.update.enabled": False,
    "app.update.auto": False,
    "app.normandy.enabled": False,
    "app.shield.optoutstudies.enabled": False,
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.page": 0,
    "browser.startup.homepage_override.mstone": "ignore",
    "browser.newtabpage.enabled": False,
    "browser.safebrowsing.malware.enabled": False,
    "browser.safebrowsing.phishing.enabled": False,
    "browser.safebrowsing.downloads.enabled": False,
    "browser.safebrowsing.downloads.remote.enabled": False,
    "browser.safebrowsing.provider.google4.updateURL": "",
    "browser.safebrowsing.provider.mozilla.updateURL": "",
    "browser.region.network.url": "",
    "browser.search.update": False,
    "browser.discovery.enabled": False,
    "datareporting.policy.dataSubmissionEnabled": False,
    "datareporting.healthreport.uploadEnabled": False,
    "toolkit.telemetry.enabled": False,
    "toolkit.telemetry.unified": False,
    "toolkit.telemetry.server": "",
    "media.gmp-manager.updateEnabled": False,
    "media.gmp-gmpopenh264.enabled": False,
    "services.settings.server": "http://127.0.0.1:9/",
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "network.prefetch-next": False,
    "network.dns.disablePrefetch": True,
    "network.http.speculative-parallel-limit": 0,
    "network.trr.mode": 5,
    "security.OCSP.enabled": 0,
    "geo.provider.network.url": "",
    "dom.push.connection.enabled": False,
    "dom.push.serverURL": "",
    "browser.topsites.contile.enabled": False,
    "browser.newtabpage.activity-stream.feeds.topsites": False,
    "browser.newtabpage.activity-stream.feeds.section.topstories": False,
    "browser.newtabpage.activity-stream.showSponsoredTopSites": False,
    # MOZ_DISABLE_NONLOCAL_CONNECTIONS stops connections but not name
    # lookups: everything but loopback goes to a dead proxy, which is asked
    # for the names instead.
    "network.proxy.type": 1,
    "network.proxy.http": "127.0.0.1",
    "network.proxy.http_port": 9,
    "network.proxy.ssl": "127.0.0.1",
    "network.proxy.ssl_port": 9,
    "network.proxy.socks_remote_dns": True,
    "network.proxy.no_proxies_on": "",
    "network.proxy.allow_hijacking_localhost": False,
}

CHROMIUM_FLAGS = [
    "--headless=new", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
    "--disable-sync", "--no-first-run", "--no-default-browser-check", "--disable-quic",
    "--disable-default-apps", "--disable-domain-reliability", "--disable-breakpad",
    "--disable-client-side-phishing-detection", "--metrics-recording-only", "--no-pings",
    # Everything but loopback goes to a dead proxy, and no name resolves.
    "--proxy-server=http://127.0.0.1:9", "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
]


class Run:
    """One browser in its own scratch profile, with its own Wine prefix."""

    def __init__(self, config, browser, demo, with_engine):
        self.config = config
        self.browser = browser
        self.demo = demo
        self.firefox = browser == "firefox"
        base = pathlib.Path(config["work_dir"]) / browser
        self.prefix = base / "wineprefix"
        self.dir = base / ("demo-run" if demo else "run")
        self.host_dir = self.dir / "host"
        self.home = self.dir / "home"
        self.profile = self.dir / "profile"
        self.ext_dir = self.dir / "extension"
        self.relay_log = self.dir / "relay.log"
        self.browser_log = self.dir / "browser.log"
        self.process = None
        self.server = None
        self.with_engine = with_engine
        self.host_name = config["host_name"] + (".firefox" if self.firefox else "")

    # -- set-up

    def wine_env(self):
        env = dict(os.environ)
        env.update(WINEPREFIX=str(self.prefix), WINEDEBUG="-all",
                   WINEDLLOVERRIDES="winedbg.exe=d;mscoree,mshtml=")
        return env

    def prepare_prefix(self):
        """Creates the prefix once; starts its server and services detached,
        so that none of them holds a browser's pipe."""
        self.prefix.parent.mkdir(parents=True, exist_ok=True)
        quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                     env=self.wine_env())
        with open(str(self.prefix) + ".lock", "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            ready = self.prefix / ".corvanta-ready"
            if not ready.exists():
                started = time.monotonic()
                subprocess.run([WINE, "wineboot", "-u"], timeout=180, **quiet)
                subprocess.run([WINESERVER, "-w"], timeout=60, **quiet)
                ready.touch()
                say("%s: made the Wine prefix %s in %.1f s" % (self.browser, self.prefix,
                                                             time.monotonic() - started))
            if subprocess.run([WINESERVER, "-p60"], **quiet).returncode == 0:
                subprocess.run([WINE, "cmd.exe", "/c", "exit"], timeout=60, **quiet)

    def prepare_host(self):
        self.host_dir.mkdir(parents=True)
        shutil.copy(self.config["host_exe"], self.host_dir / HOST_EXE_NAME)
        if self.with_engine:
            shutil.copy(self.config["engine_dll"], self.host_dir / "Vorelx64.dll")
        launcher = (HERE / "launcher.sh.in").read_text()
        fills = {
            "WINEPREFIX": str(self.prefix),
            "RUN_DIR": str(self.dir),
            "HOST_DIR": str(self.host_dir),
            "FIREFOX": "1" if self.firefox else "0",
            "FIREFOX_MANIFEST_NAME": FIREFOX_MANIFEST_NAME,
            "FIREFOX_MANIFEST_WINDOWS": win_path(self.host_dir / FIREFOX_MANIFEST_NAME),
            "RELAY_WINDOWS": win_path(self.config["relay_exe"]),
            "HOST_WINDOWS": win_path(self.host_dir / HOST_EXE_NAME),
            "WINE64": WINE,
        }
        for name, value in fills.items():
            if "'" in value:
                raise Failure("path with a quote: " + value)
            launcher = launcher.replace("@%s@" % name, value)
        path = self.dir / "corvanta-host-launcher.sh"
        path.write_text(launcher)
        path.chmod(0o755)
        return path

    def host_manifest(self, launcher, allowed):
        manifest = {"name": self.host_name, "description": "Corvanta host under Wine, for the browser tests",
                    "path": str(launcher), "type": "stdio"}
        manifest.update(allowed)
        return json.dumps(manifest, indent=2)

    def prepare_extension(self):
        self.ext_dir.mkdir(parents=True)
        shutil.copy(HERE / "extension" / "background.js", self.ext_dir / "background.js")
        (self.ext_dir / "config.js").write_text('var TEST_SERVER = "%s";\n' % self.server.url)
        name = "manifest-firefox.json" if self.firefox else "manifest-chromium.json"
        manifest = (HERE / "extension" / name).read_text().replace("@GECKO_ID@", self.config["firefox_id"])
        (self.ext_dir / "manifest.json").write_text(manifest)
        return json.loads(manifest)

    def start(self):
        if self.dir.exists():
            shutil.rmtree(self.dir)
        self.dir.mkdir(parents=True)
        program = BROWSERS[self.browser]["program"]
        if not os.access(program, os.X_OK):
            raise Failure("%s is missing: install the Debian package %s (scripts/setup.sh does)"
                          % (program, BROWSERS[self.browser]["package"]))
        if not os.access(WINE, os.X_OK):
            raise Failure("%s is missing: install the Debian package wine64" % WINE)
        for sub in ("config", "cache", "data"):
            (self.home / sub).mkdir(parents=True)
        self.prepare_prefix()
        self.server = Server()
        launcher = self.prepare_host()
        manifest = self.prepare_extension()
        env = dict(os.environ)
        env.update(HOME=str(self.home), XDG_CONFIG_HOME=str(self.home / "config"),
                   XDG_CACHE_HOME=str(self.home / "cache"), XDG_DATA_HOME=str(self.home / "data"))
        if self.firefox:
            args = self.firefox_args(launcher, env)
        else:
            args = self.chromium_args(launcher, manifest)
        with open(self.browser_log, "wb") as log:
            self.process = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, stdout=log,
                                            stderr=subprocess.STDOUT, start_new_session=True)

    def chromium_args(self, launcher, manifest):
        origin = "chrome-extension://%s/" % chromium_id(manifest["key"])
        self.origin = origin
        hosts = self.profile / "NativeMessagingHosts"
        hosts.mkdir(parents=True)
        (hosts / (self.host_name + ".json")).write_text(
            self.host_manifest(launcher, {"allowed_origins": [origin]}))
        args = [BROWSERS["chromium"]["program"]] + CHROMIUM_FLAGS
        if os.geteuid() == 0:
            args.append("--no-sandbox")  # Chromium refuses to run as root with its sandbox
        args += ["--user-data-dir=" + str(self.profile), "--load-extension=" + str(self.ext_dir),
                 "--disable-extensions-except=" + str(self.ext_dir), "about:blank"]
        return args

    def firefox_args(self, launcher, env):
        hosts = self.home / ".mozilla" / "native-messaging-hosts"
        hosts.mkdir(parents=True)
        (hosts / (self.host_name + ".json")).write_text(
            self.host_manifest(launcher, {"allowed_extensions": [self.config["firefox_id"]]}))
        (self.profile / "extensions").mkdir(parents=True)
        with zipfile.ZipFile(self.profile / "extensions" / (self.config["firefox_id"] + ".xpi"), "w") as xpi:
            for name in ("manifest.json", "config.js", "background.js"):
                xpi.write(self.ext_dir / name, name)
        (self.profile / "user.js").write_text("".join(
            "user_pref(%s, %s);\n" % (json.dumps(name), json.dumps(value))
            for name, value in FIREFOX_PREFS.items()))
        env.update(MOZ_LEGACY_HOME="1", MOZ_DISABLE_NONLOCAL_CONNECTIONS="1", MOZ_CRASHREPORTER_DISABLE="1")
        return [BROWSERS["firefox"]["program"], "--headless", "--profile", str(self.profile), "--no-remote",
                "--new-instance", "about:blank"]

    def wait_ready(self, extension, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            entry = extension.report(0.5)
            if entry is not None:
                if entry["kind"] != "ready":
                    raise Failure("first report was %r, not ready" % entry["kind"])
                return entry
            if self.process.poll() is not None:
                raise Failure("%s ended with code %d before the test extension ran; its output:\n%s"
                              % (self.browser, self.process.returncode, self.tail(self.browser_log)))
        raise Failure("%s started but the test extension never reported within %d s; browser output:\n%s"
                      % (self.browser, timeout, self.tail(self.browser_log)))

    # -- what the run left

    @staticmethod
    def tail(path, lines=25):
        try:
            text = pathlib.Path(path).read_text(errors="replace")
        except OSError:
            return "(none)"
        return "\n".join(text.splitlines()[-lines:])

    def relay_lines(self):
        try:
            return self.relay_log.read_text(errors="replace").splitlines()
        except OSError:
            return []

    def host_log(self):
        try:
            return (self.host_dir / HOST_LOG_NAME).read_bytes().decode("utf-8", "replace").replace("\r\n", "\n")
        except OSError:
            return ""

    def wait_host_exit(self, timeout):
        """The relay's report of the host's exit code, once the host has ended."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for line in self.relay_lines():
                if line.startswith("relay: host exited with code "):
                    return int(line.rsplit(" ", 1)[1])
            time.sleep(0.05)
        return None

    def launcher_gone(self, timeout):
        try:
            pid = int((self.dir / "launcher.pid").read_text())
        except (OSError, ValueError):
            return False
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                state = pathlib.Path("/proc/%d/stat" % pid).read_text().rsplit(")", 1)[1].split()[0]
            except OSError:
                return True
            if state in ("Z", "X"):
                return True
            time.sleep(0.05)
        return False

    # -- ending

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            for sig, wait in ((signal.SIGTERM, 5), (signal.SIGKILL, 5)):
                try:
                    os.killpg(self.process.pid, sig)
                except ProcessLookupError:
                    break
                try:
                    self.process.wait(timeout=wait)
                    break
                except subprocess.TimeoutExpired:
                    continue
        if self.process is not None:
            # Whatever is left of the group (helpers that outlive the browser).
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        # A browser starts its native host in a process group of its own.
        try:
            pid = int((self.dir / "launcher.pid").read_text())
            os.kill(pid, signal.SIGKILL)
        except (OSError, ValueError):
            pass
        # Every Wine process of this prefix: the relay, the host, the services.
        subprocess.run([WINESERVER, "-k"], env=self.wine_env(), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if self.server is not None:
            self.server.close()


# ---------------------------------------------------------------- checks --

class Checks:
    def __init__(self, browser):
        self.browser = browser
        self.failed = []
        self.step = "start of the browser"
        self.started = time.monotonic()

    def check(self, ok, what):
        say("%s: %5.1f s %s %s" % (self.browser, time.monotonic() - self.started, "ok  " if ok else "FAIL", what))
        if not ok:
            self.failed.append(what)
        return ok


def event_of(text, topic):
    """The relayed event {"topic":T, "data":D} parsed strictly."""
    try:
        event = json.loads(text)
    except ValueError as error:
        raise Failure("message is not JSON (%s): %s" % (error, shown(text)))
    if event.get("topic") != topic:
        raise Failure("expected the event %r, got %s" % (topic, shown(text)))
    return event


def announcement(ext, version, with_engine):
    first, _ = ext.message()
    second, _ = ext.message()
    expected = ['{"topic":"hostVersion", "data":"%s"}' % version,
                '{"topic":"status", "code":"0", "data":"%s"}' % version if with_engine
                else '{"topic":"getDLL", "x64": true}']
    return [first, second] == expected, "announcement %s then %s" % tuple(expected)


def test_browser(run, ext, checks):
    cfg = run.config
    version = cfg["host_version"]
    check = checks.check
    run.wait_ready(ext)
    say("%s: %5.1f s the test extension is running" % (run.browser, time.monotonic() - checks.started))
    checks.step = "announcement"
    started = time.monotonic()
    ext.connect(run.host_name)
    ok, what = announcement(ext, version, True)
    check(ok, what + " (%.2f s after connectNative)" % (time.monotonic() - started))

    # Messages come back in order, so a pong right after setAddonVersion shows
    # that setAddonVersion got no answer.
    checks.step = "setAddonVersion and ping"
    addon = {"JSONCommand": "setAddonVersion", "version": "9.8.7"}
    ext.send(addon, {"JSONCommand": "ping"})
    text, _ = ext.message()
    check(text == '{"topic":"pong"}', "setAddonVersion silent, ping answered with pong")

    # The ping carried no id: a Firefox caller is known only from the
    # arguments Firefox passed (the manifest path, the extension id).
    checks.step = "engine report"
    ext.send({"cmd": "report"})
    report = json.loads(event_of(ext.message()[0], "report")["data"])
    want_code = 1 if run.firefox else 5
    check(report.get("browserCode") == want_code,
          "engine started with browser code %d (got %r)" % (want_code, report.get("browserCode")))
    texts = report.get("texts") or [""]
    check(json.loads(texts[0] or "null") == addon, "engine handed the setAddonVersion message first")

    # Several MiB with everything that needs escaping, and characters of
    # every UTF-8 length, so that cuts land inside characters.
    unit = ('Quote " backslash \\ slash / tab \t newline \n return \r bell \x07 unit-sep \x1f '
            'Grüße 日本語 🎉 ')
    checks.step = "event of several MiB"
    repeat = math.ceil(4.5 * 1024 * 1024 / len(unit.encode("utf-8")))
    ext.send({"cmd": "reply", "topic": "big", "data": unit, "repeat": repeat})
    started = time.monotonic()
    text, frames = ext.message(timeout=90)
    event = event_of(text, "big")
    check(event["data"] == unit * repeat and frames > 2,
          "event of %.1f MiB (quotes, backslashes, control characters, non-ASCII) arrived whole and equal "
          "in %d frames, %.1f s" % (len(text.encode("utf-8")) / 1048576, frames, time.monotonic() - started))
    ext.send({"JSONCommand": "ping"})
    check(ext.message()[0] == '{"topic":"pong"}', "connection still up after the big event")

    # An event under one piece of source text whose escaped form is over
    # the browsers' frame limit: sent in one frame it would drop the port.
    checks.step = "event whose escaped form exceeds one frame"
    dense = '"\\\x01\x02'
    dense_repeat = 56000
    ext.send({"cmd": "reply", "topic": "dense", "data": dense, "repeat": dense_repeat})
    text, frames = ext.message(timeout=60)
    event = event_of(text, "dense")
    check(len(text.encode("utf-8")) < PIECE_BYTES and frames > 2 and event["data"] == dense * dense_repeat,
          "event of %d bytes whose escaped form exceeds one frame arrived whole in %d frames"
          % (len(text.encode("utf-8")), frames))
    ext.send({"JSONCommand": "ping"})
    check(ext.message()[0] == '{"topic":"pong"}', "connection still up after the dense event")

    # A nested pump: the engine asks the host to read input while it works;
    # the ping and the engine message behind the pump are read inside it.
    checks.step = "nested pump"
    inner = {"cmd": "reply", "topic": "inner", "data": "read during the pump"}
    # The engine works for up to 3 s between its pump requests, as a long
    # call does, and stops once the inner message has reached it.
    ext.send({"cmd": "pump", "times": 3000, "intervalMs": 1, "until": 1}, {"JSONCommand": "ping"}, inner)
    got = [ext.message()[0] for _ in range(3)]
    pumped = json.loads(event_of(got[2], "pumped")["data"]) if got[2].startswith('{"topic":"pumped"') else {}
    received = [json.loads(t) for t in pumped.get("received", [])]
    check(got[0] == '{"topic":"pong"}' and event_of(got[1], "inner")["data"] == "read during the pump"
          and received == [inner] and pumped.get("depth") == 1,
          "nested pump: pong and the inner event before the pump ended, engine saw the inner message")
    ext.send({"cmd": "reply", "topic": "after", "data": "round trip after the pump"})
    check(event_of(ext.message()[0], "after")["data"] == "round trip after the pump",
          "engine round trip after the nested pump")

    checks.step = "disconnect"
    ext.disconnect()
    started = time.monotonic()
    code = run.wait_host_exit(10)
    elapsed = time.monotonic() - started
    check(code == 0, "host ended with code 0 after the extension disconnected (%s, %.2f s)"
          % ("relay saw exit code %r" % code if code is not None else "no exit seen", elapsed))
    relay = run.relay_lines()
    check(not any("ending it" in line for line in relay), "host ended by itself within the relay's grace")
    check(run.launcher_gone(5), "relay process gone")
    largest = [line for line in relay if line.startswith("relay: frames to the browser:")]
    size = int(largest[0].split("largest body: ")[1].split()[0]) if largest else None
    check(size is not None and size <= BROWSER_FRAME_LIMIT and "cut inside" not in largest[0],
          "no frame over %d bytes reached the browser (largest %r)" % (BROWSER_FRAME_LIMIT, size))

    log = run.host_log()
    check("**** Exit ****" in log and "!PeekNamedPipe - error 0x6d" in log,
          "host log shows the closed pipe and the exit line")
    command_line = next((line.split("With command line: ", 1)[1] for line in log.splitlines()
                         if "With command line: " in line), "")
    if run.firefox:
        manifest = win_path(run.host_dir / FIREFOX_MANIFEST_NAME)
        check(command_line.endswith(" %s %s " % (manifest, cfg["firefox_id"])),
              "host got the Windows manifest path and the extension id: " + command_line)
        check("initLibrary, engine id: 1" in log, "host recognised the Firefox caller (engine id 1)")
    else:
        check(command_line.endswith(" %s " % run.origin), "host got the extension's origin: " + command_line)
        check("initLibrary, engine id: 0" in log, "host took the caller for a Chromium one (engine id 0)")
    ext.no_frame_within(0.2)


def demo_messaging(run, ext, checks):
    """The messaging scene of the demonstration, through the real browser."""
    version = run.config["host_version"]
    say("host copied to %s (no engine library beside it)" % win_path(run.host_dir / HOST_EXE_NAME))
    run.wait_ready(ext)
    say("%s is up; the test extension calls connectNative(%r)" % (run.browser, run.host_name))
    ext.connect(run.host_name)
    say("-- the host announces itself, and asks for the engine library it lacks")
    checks.check(*announcement(ext, version, False))
    say("-- a liveness ping without an id, then one with the Firefox extension's id")
    ext.send({"JSONCommand": "ping"})
    checks.check(ext.message()[0] == '{"topic":"pong"}', "pong")
    ext.send({"JSONCommand": "ping", "id": run.config["firefox_id"]})
    checks.check(ext.message()[0] == '{"topic":"pong"}', "pong")
    say("-- the extension notes its version; the host keeps it for the engine and does not answer")
    ext.send({"JSONCommand": "setAddonVersion", "version": "3.1.4"}, {"JSONCommand": "ping"})
    say("   (the next message is the pong: nothing came back for setAddonVersion)")
    checks.check(ext.message()[0] == '{"topic":"pong"}', "pong")
    say("-- the extension lets go of the host")
    ext.disconnect()
    code = run.wait_host_exit(10)
    checks.check(code == 0, "host exited with code %r" % code)
    say("relay's notes:")
    for line in run.relay_lines():
        say("   | " + line)
    say("log left in %s:" % win_path(run.host_dir / HOST_LOG_NAME))
    for line in run.host_log().splitlines():
        if line:
            say("   | " + shown(line, 600))


# ------------------------------------------------------------------ main --

def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--config", required=True)
    parser.add_argument("--browser", required=True, choices=sorted(BROWSERS))
    parser.add_argument("--demo", action="store_true")
    options = parser.parse_args()
    config = json.loads(pathlib.Path(options.config).read_text())
    global WINE, WINESERVER
    WINE = config.get("wine64", WINE)
    WINESERVER = config.get("wineserver", WINESERVER)

    # CTest's timeout and Ctrl-C end the run through the clean-up below.
    def interrupted(signum, _frame):
        raise SystemExit("%s: stopped by signal %d" % (options.browser, signum))
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, interrupted)
    def overdue(_signum, _frame):
        raise Failure("the run took longer than %d s" % RUN_DEADLINE_S)
    signal.signal(signal.SIGALRM, overdue)
    signal.alarm(RUN_DEADLINE_S)

    checks = Checks(options.browser)
    run = Run(config, options.browser, options.demo, with_engine=not options.demo)
    started = time.monotonic()
    try:
        run.start()
        ext = Extension(run.server, options.demo)
        (demo_messaging if options.demo else test_browser)(run, ext, checks)
    except Failure as failure:
        checks.failed.append(str(failure))
        say("%s: FAIL (%s) %s" % (options.browser, checks.step, failure))
        if run.process is not None:
            say("%s: relay log:\n%s" % (options.browser, Run.tail(run.relay_log)))
            say("%s: host log:\n%s" % (options.browser, "\n".join(run.host_log().splitlines()[-15:])))
    finally:
        signal.alarm(0)
        run.stop()
    say("%s: %s in %.1f s" % (options.browser, "passed" if not checks.failed else
                               "%d check(s) failed" % len(checks.failed), time.monotonic() - started))
    return 0 if not checks.failed else 1


if __name__ == "__main__":
    sys.exit(main())
