#!/usr/bin/python3
"""The one-file page in a browser engine, against the command-line tools.

For every card of a table made by the project's fixtures, the page's result
(status, warning, error words, the bytes behind its download links, every
program with its .bin) must be what the built romsift, romsift-pack and
romsift-unpack give for the same file; and the page
must show what the fixtures know: the card form of each file that holds a
card, a bad-directory note on every damaged card, the one program check each
faulty program's name says, none on a sound program, the titles given to the
builder and known pixels of the icons it draws, the colour one and the
PocketStation's menu one. Around that, one function per scenario: several
files at once and all their programs on one card, the menu icon's frames,
choosing a changed file again, files deleted after they were chosen, a drop
that holds no file, narrow screens, accessibility (axe-core), no request but
the page's own, and 300 files at once, whose time is reported.

  page_test.py --engine chromium|firefox|webkit --page build-web/romsift.html \
               --romsift build/romsift --romsift-pack build/romsift-pack \
               --romsift-unpack build/romsift-unpack \
               --make-sample-cards build/make_sample_cards --work DIR [--real-program tetris.bin]

The page runs inside a same-origin frame of a small harness page, so that the
test can size it like a phone and read the downloads' bytes with the
harness's own fetch (the page's policy forbids every request).

Every engine needs axe-core from tests/browser/node_modules (npm ci there).
Chromium: Debian's chromium, chromium-driver and python3-selenium. Firefox:
firefox-esr, and puppeteer-core from node_modules. WebKit: webkit2gtk-driver
and xvfb. Exits 77 (skipped) when a part is not installed, or 1 when CI is
set: CI must not pass a test it did not run. Under CI a real program
(--real-program) is required too.
"""
import argparse
import base64
import random
import re
import http.server
import json
import os
import shutil
import statistics
import socket
import subprocess
import sys
import tempfile
import threading
import time
import traceback
from pathlib import Path

HERE = Path(__file__).resolve().parent
AXE = HERE / "node_modules" / "axe-core" / "axe.min.js"
CARD_IMAGE_SIZE = 134_976
WARNING = "WARNING: Not a valid Pocket MuuMuu rom file"
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
FIREFOX = "/usr/bin/firefox-esr"
WEBKIT_DRIVER = "/usr/bin/WebKitWebDriver"
MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"

failures = []
passes = 0


class Failure(Exception):
    """A scenario cannot go on; the message says what it waited for or met."""


def skip(reason):
    """Ends the test as skipped, or as failed under CI."""
    if os.environ.get("CI"):
        print(f"FAILED: CI is set and {reason}")
        sys.exit(1)
    print(f"skipped: {reason}")
    sys.exit(77)


def check(condition, what):
    global passes
    if condition:
        passes += 1
    else:
        failures.append(what)
        print("FAILED:", what)


# --- what the command-line tools do ---------------------------------------

def run_unpack(romsift_unpack, card, work):
    """The .bin files romsift-unpack writes for a file: [(file name, bytes)], in its order."""
    folder = work / "unpacked"
    shutil.rmtree(folder, ignore_errors=True)
    done = subprocess.run([romsift_unpack, str(card), str(folder)], capture_output=True, text=True)
    if done.returncode != 0:
        return []
    names = [line.split(": ", 1)[0] for line in done.stdout.splitlines()]
    return [(name, (folder / name).read_bytes()) for name in names]


def done_lines(said):
    """What romsift-pack says it did to each save, a line a save, as the page
    lists them beside the card to be: on a fresh card its one line names
    every save added."""
    lines = []
    for line in said.splitlines():
        line = line.removeprefix("romsift-pack: ")
        fresh = re.match(r"wrote a \S+ card image \(\d+ bytes\): (.*)$", line)
        if fresh:
            lines += ["added " + save for save in fresh[1].split(", ")]
        elif re.match(r"(marked|undeleted|added|the deleted save) ", line):
            lines.append(line)
    return lines


# A directory frame's state byte, by the name the card maps give it.
DIRECTORY_STATES = {0x51: "first", 0x52: "middle", 0x53: "last", 0xA0: "free",
                    0xA1: "deleted-first", 0xA2: "deleted-middle", 0xA3: "deleted-last"}


def block_states(raw):
    """The state of each of a raw card's 15 save blocks, from its directory."""
    return [DIRECTORY_STATES.get(raw[128 * block], "unknown") for block in range(1, 16)]


def run_pack(romsift_pack, inputs, work):
    """The cards romsift-pack writes from the inputs, by form, and what it
    says it did ("lines"), or its one message."""
    cards = {}
    for form, name in (("gme", "packed.gme"), ("raw", "packed.mcr")):
        packed = work / name
        packed.unlink(missing_ok=True)
        done = subprocess.run([romsift_pack, *map(str, inputs), str(packed)], capture_output=True, text=True)
        if done.returncode != 0:
            return None, done.stderr.strip().removeprefix("romsift-pack: ")
        cards[form] = packed.read_bytes()
        cards["lines"] = done_lines(done.stderr)
    return cards, None


def run_cli(romsift, romsift_pack, romsift_unpack, card, work):
    """romsift's answer for a file, the cards romsift-pack writes from it, and
    the .bin files romsift-unpack writes."""
    out = work / "cli-out.bin"
    out.unlink(missing_ok=True)
    done = subprocess.run([romsift, str(card), str(out)], capture_output=True, text=True)
    error = done.stderr.split("**ERROR: ", 1)[1].strip() if "**ERROR: " in done.stderr else None
    answer = {
        "status": "written" if done.returncode == 0 else "failed",
        "warning": WARNING in done.stderr,
        "error": error,
        "bytes": out.read_bytes() if out.exists() else None,
        "cards": None,
        "too_large": False,
        "alone": None,
    }
    cards, refusal = run_pack(romsift_pack, [card], work)
    answer["too_large"] = refusal is not None and "more than the 15" in refusal
    answer["unpacked"] = run_unpack(romsift_unpack, card, work)
    if cards:
        answer["cards"] = cards
        # The program alone, of a card of one program: what romsift gives back
        # from the packed raw card, and the .bin romsift-unpack writes.
        alone = work / "alone.bin"
        alone.unlink(missing_ok=True)
        subprocess.run([romsift, str(work / "packed.mcr"), str(alone)], capture_output=True, check=True)
        if len(answer["unpacked"]) == 1:
            answer["alone"] = alone.read_bytes()
            check(answer["alone"] == answer["unpacked"][0][1], f"{card.name}: romsift's cut of the packed card is not romsift-unpack's .bin")
    return answer


# --- the card table --------------------------------------------------------

def make_cards(make_sample_cards, work, real_program):
    samples = work / "samples"
    subprocess.run([make_sample_cards, str(samples)], check=True)
    # The cards of the table; the fuzz seeds of several files are not cards.
    paths = [path for path in sorted(samples.glob("*/*")) if path.parent.name != "onto"]
    cards = {path.name: path for path in paths}
    folders = {path.name: path.parent.name for path in paths}
    realistic = cards["realistic.gme"].read_bytes()
    extra = work / "extra"
    extra.mkdir()

    def write(name, data):
        path = extra / name
        path.write_bytes(data)
        cards[name] = path

    write("all-zero.gme", bytes(CARD_IMAGE_SIZE))
    write("empty.gme", b"")
    write("one-byte.gme", b"\x01")
    write("one-byte-long.gme", realistic + b"\x00")
    write("no extension", realistic)
    write("メモリーカード.gme", realistic)
    # A program too large for a card: 16 blocks, all of it after its header.
    bare = cards["bare-program.bin"].read_bytes()
    write("too-large.bin", bare + bytes(16 * 8192 - len(bare) - 1) + b"\x01")
    # The real program at the start of block 1 of a card whose directory
    # gives it blocks 1 and 2.
    if real_program:
        program = Path(real_program).read_bytes()
        card = bytearray(cards["program-alone.gme"].read_bytes())
        block1 = 3_904 + 8_192
        card[block1:block1 + 2 * 8_192] = bytes(2 * 8_192)
        card[block1:block1 + len(program)] = program[:2 * 8_192]
        write("real-program.gme", bytes(card))
        write("real-program.bin", program)
    # A card of two programs whose second lists a menu icon of two frames:
    # its one frame at 0x100, and the 128 bytes after it.
    animated = bytearray(cards["two-programs.gme"].read_bytes())
    animated[3_904 + 2 * 8_192 + 0x180] = 2
    write("animated.gme", bytes(animated))
    # Several gigabytes on disk, sparse: the page reads only a card's worth.
    huge = extra / "huge.gme"
    huge.write_bytes(realistic)
    os.truncate(huge, (4 << 30) + CARD_IMAGE_SIZE)
    cards["huge.gme"] = huge
    return cards, folders


# What the fixtures know. The files that hold a whole card, and its form; no
# other file has a map. (Two adversarial images hold "MC" where a .gme's card
# starts, and so are cards, whatever else they hold.)
CARD_FORMS = {
    "program-then-save.mcr": "raw", "raw-card.mcr": "raw",
    "program-then-save.vgs": "vgs", "program-then-save.vmp": "vmp",
    "mcx1-repeated.gme": "gme", "mcx-zeros-repeated.gme": "gme",
    "no extension": "gme", "メモリーカード.gme": "gme", "real-program.gme": "gme", "animated.gme": "gme",
}
GME_CARD_FOLDERS = {"directory", "damaged", "faulty"}
NOT_CARDS = {"cut-after-program.gme", "bare-program.bin"}


def expected_form(name, folder):
    if name in CARD_FORMS:
        return CARD_FORMS[name]
    if folder in GME_CARD_FOLDERS or (folder == "realistic" and name not in NOT_CARDS):
        return "gme"
    return None


# Titles given to the builder, as the page must show them.
TITLES = {
    "realistic.gme": "POCKET", "program-in-block-8.gme": "POCKET", "raw-card.mcr": "POCKET",
    "bare-program.bin": "BARE", "program-alone.gme": "PROGRAM", "program-out-of-order.gme": "LONG",
    "japanese-title.gme": "ぽけっと日記\u3000ＰＳ",
}
# The builder's icon: a face on a transparent ground; (x, y): RGBA as drawn.
FACE_PIXELS = {(0, 0): (0, 0, 0, 0), (8, 8): (255, 255, 33, 255), (5, 5): (16, 16, 16, 255)}
# The builder's menu icon, one frame: dark in the left column and on the diagonal.
MENU_ICON_DARK = [x == 0 or x == y for y in range(32) for x in range(32)]
# Programs of the builder whose header lists no menu icon that lies in the file.
NO_MENU_ICON = {"no-exec-icon.gme", "icon-outside.gme"}
# Blocks marked as in the .bin, and each block's save, on cards whose layout the fixtures give.
MAPS = {
    "realistic.gme": ([5, 6, 7, 8, 9], [1, 0, 0, 0, 5, 5, 0, 0, 9] + [0] * 6),
    "program-alone.gme": ([1, 2], [1, 1] + [0] * 13),
    "program-split.gme": ([1, 2, 3], [1, 2, 1] + [0] * 12),
    "program-then-save.vmp": ([1, 2, 3], [1, 1, 3] + [0] * 12),
}


HARNESS = """<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>romsift page test</title><link rel="icon" href="data:,"></head>
<body style="margin:0"><iframe id="page" title="romsift" src="romsift.html"
 style="border:0;width:900px;height:1100px;display:block"></iframe></body></html>
"""


class Server:
    """Serves a folder on 127.0.0.1 and notes every path asked for."""

    def __init__(self, folder):
        self.requests = []
        requests = self.requests

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=str(folder), **kwargs)

            def do_GET(self):
                requests.append(self.path)
                super().do_GET()

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()


class SeleniumEngine:
    """Chromium through chromedriver, or WebKit through WebKitWebDriver."""

    def __init__(self, driver, name):
        self.driver = driver
        self.name = name
        self.in_frame = False
        self.service = None  # a driver process of the test's own, if any

    def _frame(self, inside):
        from selenium.webdriver.common.by import By
        if inside and not self.in_frame:
            self.driver.switch_to.frame(self.driver.find_element(By.ID, "page"))
        elif not inside and self.in_frame:
            self.driver.switch_to.default_content()
        self.in_frame = inside

    def open(self, url):
        self.driver.get(url)
        self.in_frame = False

    def choose(self, paths):
        from selenium.webdriver.common.by import By
        self._frame(True)
        self.driver.find_element(By.ID, "card-files").send_keys("\n".join(str(p) for p in paths))

    def run(self, script, *args, frame=False):
        self._frame(frame)
        return self.driver.execute_script(script, *args)

    def screenshot(self, path):
        self._frame(False)
        self.driver.save_screenshot(str(path))

    def screenshot_of_page(self, path):
        """The page's frame alone, whole, however tall."""
        from selenium.webdriver.common.by import By
        self._frame(False)
        size = self.driver.get_window_size()
        frame = self.driver.find_element(By.ID, "page")
        self.driver.set_window_size(size["width"], frame.size["height"] + 200)
        frame.screenshot(str(path))
        self.driver.set_window_size(size["width"], size["height"])

    def quit(self):
        self.driver.quit()
        if self.service:
            self.service.terminate()
            self.service.wait(timeout=30)


class FirefoxEngine:
    """Firefox ESR through firefox_bridge.mjs (puppeteer-core, WebDriver BiDi)."""

    name = "firefox"

    def __init__(self, profile):
        self.process = subprocess.Popen(["node", str(HERE / "firefox_bridge.mjs"), FIREFOX, str(profile)],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, cwd=HERE)

    def _ask(self, **request):
        self.process.stdin.write(json.dumps(request) + "\n")
        self.process.stdin.flush()
        line = self.process.stdout.readline()
        if not line:
            raise RuntimeError("the Firefox bridge ended")
        answer = json.loads(line)
        if "error" in answer:
            raise RuntimeError(answer["error"])
        return answer["value"]

    def open(self, url):
        self._ask(op="open", url=url)

    def choose(self, paths):
        self._ask(op="choose", paths=[str(p) for p in paths])

    def run(self, script, *args, frame=False):
        return self._ask(op="run", script=script, args=list(args), frame=frame)

    def screenshot(self, path):
        self._ask(op="screenshot", path=str(path))

    def quit(self):
        try:
            self._ask(op="quit")
        except RuntimeError:
            pass
        self.process.wait(timeout=30)


def require(*programs):
    """Skips the test (fails it under CI) unless every program is installed."""
    for program in programs:
        if not os.access(program, os.X_OK):
            skip(f"{program} is not installed")


def start_engine(name, home, extra_flags=()):
    if name == "chromium":
        try:
            from selenium import webdriver
            from selenium.webdriver.chrome.service import Service
        except ImportError:
            skip("python3-selenium is not installed")
        require(CHROMIUM, CHROMEDRIVER)
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--disable-dev-shm-usage", f"--user-data-dir={home / 'profile'}", "--window-size=1000,1200",
                     *extra_flags):
            options.add_argument(flag)
        options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
        return SeleniumEngine(webdriver.Chrome(service=Service(CHROMEDRIVER), options=options), "chromium")
    if name == "firefox":
        require(FIREFOX)
        if shutil.which("node") is None or not (HERE / "node_modules" / "puppeteer-core").is_dir():
            skip("node or puppeteer-core is missing (npm ci in tests/browser)")
        return FirefoxEngine(home / "profile")
    if name == "webkit":
        try:
            from selenium import webdriver
            from selenium.webdriver.remote.file_detector import UselessFileDetector
        except ImportError:
            skip("python3-selenium is not installed")
        require(WEBKIT_DRIVER, MINIBROWSER)
        if not os.environ.get("DISPLAY"):
            skip("WebKit needs a display: run under xvfb-run")
        options = webdriver.WebKitGTKOptions()
        options.binary_location = MINIBROWSER
        options.add_argument("--automation")
        with socket.socket() as probe:  # a free port for the driver
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        service = subprocess.Popen([WEBKIT_DRIVER, f"--port={port}"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while True:
            with socket.socket() as attempt:
                if attempt.connect_ex(("127.0.0.1", port)) == 0:
                    break
            if time.monotonic() > deadline:
                service.terminate()
                raise Failure(f"WebKitWebDriver did not listen on port {port} within 10 s")
            time.sleep(0.05)
        driver = webdriver.Remote(command_executor=f"http://127.0.0.1:{port}", options=options)
        driver.file_detector = UselessFileDetector()
        driver.set_window_size(1000, 1200)
        engine = SeleniumEngine(driver, "webkit")
        engine.service = service
        return engine
    raise ValueError(f"unknown engine {name}")


# --- reading the page ----------------------------------------------------------

def wait_until(engine, condition, what, timeout=60, frame=True, args=()):
    """Polls a script's truth in the page until it holds; fails with `what`."""
    deadline = time.monotonic() + timeout
    while True:
        if engine.run("return Boolean((function () { " + condition + " }).apply(null, arguments));", *args, frame=frame):
            return
        if time.monotonic() > deadline:
            raise Failure(f"{engine.name}: waited {timeout} s for {what}")
        time.sleep(0.02)


RESULTS_DONE = """
const want = arguments[0];
return document.querySelectorAll('#results .result').length === want
  && /gave a PocketStation program/.test(document.getElementById('status').textContent);
"""

# Marks what the page shows now, so that a new answer can be told from it;
# returns the names of the files listed.
MARK_STALE = """
for (const node of document.querySelectorAll('#results > *')) node.dataset.stale = 'yes';
return [...document.querySelectorAll('#results .result')].map((result) => result.dataset.name);
"""
# Takes the file named arguments[0] off the list with its own button, as a
# user does; returns the button's name for screen readers.
REMOVE_FROM_LIST = """
const result = [...document.querySelectorAll('#results .result')].find((r) => r.dataset.name === arguments[0]);
const button = result.querySelector('button.remove-file');
const label = button.getAttribute('aria-label');
button.click();
return label;
"""
READ_RESULTS = """
const page = document.getElementById('page').contentDocument;
const read = async (link) => {
  if (!link) return null;
  if (link.href.includes('#')) {
    // Made on use: a click the harness stops before the browser follows it.
    link.ownerDocument.defaultView.addEventListener('click', (event) => event.preventDefault(), { once: true });
    link.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
  }
  const buffer = await (await fetch(link.href)).arrayBuffer();
  let binary = '';
  new Uint8Array(buffer).forEach((b) => { binary += String.fromCharCode(b); });
  return { bytes: btoa(binary), name: link.getAttribute('download'), href: link.href };
};
const withBytes = arguments[0];
// The icon, a picture, drawn at its own size to read the pixels at `points`.
const pixelsOf = async (icon, points) => {
  if (!icon || icon.tagName !== 'IMG') return null;
  await icon.decode();
  const canvas = document.createElement('canvas');
  canvas.width = icon.naturalWidth;
  canvas.height = icon.naturalHeight;
  const context = canvas.getContext('2d');
  context.drawImage(icon, 0, 0);
  return points.map(([x, y]) => Array.from(context.getImageData(x, y, 1, 1).data));
};
return Promise.all([...page.querySelectorAll('#results .result')].map(async (result) => {
  const text = (selector) => { const node = result.querySelector(selector); return node ? node.textContent : null; };
  const icon = result.querySelector('.icon');
  const title = result.querySelector('.title');
  const map = result.querySelector('.card-map');
  const links = withBytes ? {
    bin: await read(result.querySelector('a.download')),
    gme: await read(result.querySelector('a.card-download[data-form=gme]')),
    raw: await read(result.querySelector('a.card-download[data-form=raw]')),
    alone: await read(result.querySelector('a.program-alone')),
  } : { bin: await read(result.querySelector('a.download')) };
  return {
    name: result.dataset.name, status: result.dataset.status, dataBytes: result.dataset.bytes || null,
    warning: text('.warning'), error: text('.error'), title: text('.title'), offset: text('.offset'),
    titleLang: title ? title.lang : null, iconHidden: icon ? icon.getAttribute('aria-hidden') : null,
    links, tooLarge: text('.pack-too-large'),
    cardLinks: result.querySelectorAll('a.card-download').length,
    pixels: await pixelsOf(icon, arguments[1]),
    injected: result.querySelectorAll('img:not([aria-hidden=true]):not(.menu-icon), b, script').length,
    maps: result.querySelectorAll('.card-map').length,
    form: map ? map.dataset.form : null,
    blocks: map ? [...map.querySelectorAll('.block')].map((b) => ({
      block: b.dataset.block, state: b.dataset.state, save: b.dataset.save, inBin: b.dataset.inBin,
      stateText: b.querySelector('.block-state').textContent })) : null,
    notes: [...result.querySelectorAll('.card-note')].map((n) => [n.dataset.kind, n.textContent]),
    checks: [...result.querySelectorAll(':scope > .program-checks .program-check')].map((n) => [n.dataset.kind, n.textContent]),
    programs: await Promise.all([...result.querySelectorAll('.program')].map(async (program) => {
      // A still icon is a picture, one of several frames a canvas.
      const icon = program.querySelector('.menu-icon');
      let dark = null;
      if (icon) {
        let canvas = icon;
        if (icon.tagName === 'IMG') {
          await icon.decode();
          canvas = document.createElement('canvas');
          canvas.width = icon.naturalWidth;
          canvas.height = icon.naturalHeight;
          canvas.getContext('2d').drawImage(icon, 0, 0);
        }
        const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        dark = [];
        for (let i = 0; i < data.length; i += 4) dark.push(data[i] < 128);
      }
      const isImage = icon && icon.tagName === 'IMG';
      return {
        name: program.dataset.name, frames: icon ? icon.dataset.frames : null,
        label: icon ? (isImage ? icon.alt : icon.getAttribute('aria-label')) : null,
        role: icon ? (isImage ? 'img' : icon.getAttribute('role')) : null, dark,
        checks: [...program.querySelectorAll('.program-check')].map((n) => n.dataset.kind),
        bin: withBytes ? await read(program.querySelector('a.program-bin')) : null,
      };
    })),
  };
}));
"""


def clear_list(engine):
    """Starts over, as the page's Clear does, and waits until the list is empty."""
    engine.run("const clear = document.getElementById('clear'); if (!clear.hidden) clear.click();", frame=True)
    wait_until(engine, "return document.querySelectorAll('#results > *').length === 0"
               " && document.getElementById('status').textContent === '';", "the list cleared")


def choose(engine, paths):
    """Chooses files in the page's file input, as the only files on its list,
    and waits for every result."""
    clear_list(engine)
    add(engine, paths)


def add(engine, paths):
    """Chooses files in the page's file input, adding them to its list, and
    waits until every file listed has its result again."""
    cleared = engine.run("return document.getElementById('card-files').value;", frame=True)
    check(cleared == "", f"{engine.name}: the page left its file input holding {cleared!r}")
    listed = engine.run(MARK_STALE, frame=True)
    engine.choose(paths)
    # A name listed before is chosen again in its place; all others are added.
    want = len(listed) + sum(Path(p).name not in listed for p in paths)
    wait_until(engine, RESULTS_DONE.rstrip().removesuffix(";") + " && !document.querySelector('#results [data-stale]');",
               f"{want} results and the summary, after choosing {[Path(p).name for p in paths][:3]}", args=(want,))


def read_results(engine, with_bytes=True):
    results = engine.run(READ_RESULTS, with_bytes, list(FACE_PIXELS))
    for result in results:
        for link in list(result["links"].values()) + [p["bin"] for p in result["programs"]]:
            if link is not None:
                link["bytes"] = base64.b64decode(link["bytes"])
    return results


# --- what the page must show -------------------------------------------------

def compare(engine, card, folder, cli, page):
    name = card.name
    tag = f"{engine.name}: {name}"
    check(page["name"] == name, f"{tag}: data-name is {page['name']!r}")
    check(page["status"] == cli["status"], f"{tag}: status {page['status']} where romsift gives {cli['status']}")
    check((page["warning"] is not None) == cli["warning"], f"{tag}: warning shown {page['warning']!r}, romsift warns: {cli['warning']}")
    if page["warning"] is not None:
        check(page["warning"] == WARNING, f"{tag}: warning text {page['warning']!r}")
    check(page["error"] == cli["error"], f"{tag}: error {page['error']!r} where romsift says {cli['error']!r}")
    bin_link = page["links"]["bin"]
    check((bin_link and bin_link["bytes"]) == cli["bytes"], f"{tag}: the .bin's bytes differ from romsift's output")
    check(page["injected"] == 0, f"{tag}: text from the file became markup")

    # The map, on exactly the files that hold a card.
    form = expected_form(name, folder)
    check(page["maps"] == (1 if form else 0) and page["form"] == form,
          f"{tag}: {page['maps']} card maps of form {page['form']!r}, the file holds {form!r}")
    notes = [kind for kind, _ in page["notes"]]
    for kind, text in page["notes"] + page["checks"]:
        check(len(text) > 20 and "no words for" not in text, f"{tag}: the {kind} note says only {text!r}")
        check("{" not in text and "}" not in text, f"{tag}: the {kind} note has a blank left: {text!r}")
        if kind in ("not-in-order", "other-blocks"):
            check(any(c.isdigit() for c in text), f"{tag}: the {kind} note names no block: {text!r}")
    if form:
        check([b["block"] for b in page["blocks"]] == [str(n) for n in range(1, 16)], f"{tag}: the map's blocks are not 1 to 15")
        check(all(len(b["stateText"]) > 2 and "-" not in b["stateText"] for b in page["blocks"]),
              f"{tag}: a block's state is not in words: {[b['stateText'] for b in page['blocks']]}")
    if folder == "damaged":
        check("bad-directory" in notes, f"{tag}: no bad-directory note on a damaged card: {notes}")
    elif folder in ("directory", "realistic", "faulty") or name == "real-program.gme":
        check("bad-directory" not in notes, f"{tag}: a bad-directory note on a sound card")
    if name in MAPS:
        in_bin, saves = MAPS[name]
        check([int(b["block"]) for b in page["blocks"] if b["inBin"] == "yes"] == in_bin,
              f"{tag}: blocks in the .bin {[b['block'] for b in page['blocks'] if b['inBin'] == 'yes']}, want {in_bin}")
        check([int(b["save"] or 0) for b in page["blocks"]] == saves, f"{tag}: saves differ from {saves}")

    compare_pack(tag, page, cli, notes)
    compare_programs(tag, name, folder, page, cli)
    if cli["status"] != "written":
        check(bin_link is None and page["checks"] == [], f"{tag}: a failed file has a .bin link or program checks")
        return
    # The program's header: the fault a faulty program is named for, or none.
    checks = [kind for kind, _ in page["checks"]]
    if folder == "faulty":
        # Once, beside the program it concerns (compare_programs), not again under the .bin.
        check(checks == [], f"{tag}: the .bin's own checks {checks}: the program's are shown beside it")
    elif folder != "adversarial":
        check(checks == [], f"{tag}: program checks {checks} on a sound program")
    rom = cli["bytes"]
    check(page["dataBytes"] == str(len(rom)), f"{tag}: data-bytes {page['dataBytes']} for {len(rom)} bytes")
    check(bin_link["href"].startswith("blob:"), f"{tag}: the link is not a blob: URL")
    want_name = (name.rsplit(".", 1)[0] if "." in name[1:] else name) + ".bin"
    check(bin_link["name"] == want_name, f"{tag}: download name {bin_link['name']!r}, want {want_name!r}")
    if name in TITLES:
        check(page["title"] == TITLES[name], f"{tag}: title {page['title']!r}, want {TITLES[name]!r}")
        check(page["titleLang"] == ("ja" if name == "japanese-title.gme" else ""), f"{tag}: title lang {page['titleLang']!r}")
    if folder in ("realistic", "directory", "faulty"):
        check(page["pixels"] == [list(p) for p in FACE_PIXELS.values()], f"{tag}: the icon's known pixels are {page['pixels']}")
    check(page["iconHidden"] == "true", f"{tag}: the decorative icon is not hidden from assistive technology")
    # The offset shown is where the tool's .bin starts in the file.
    offset = int(page["offset"].split(" ")[0], 16) if page["offset"] else -1
    with card.open("rb") as file:
        file.seek(max(offset, 0))
        check(offset >= 0 and file.read(96) == rom[:96], f"{tag}: offset {page['offset']!r} is not where the .bin starts")


def compare_programs(tag, name, folder, page, cli):
    """Every program the file gives, as romsift-unpack writes them, each with
    its menu icon as the builder drew it."""
    programs = page["programs"]
    unpacked = cli["unpacked"]
    check(len(programs) == len(unpacked), f"{tag}: {len(programs)} programs shown, romsift-unpack writes {len(unpacked)}")
    for program, (file_name, data) in zip(programs, unpacked):
        link = program["bin"]
        check(link is not None and link["name"] == file_name and link["bytes"] == data,
              f"{tag}: {program['name']}'s .bin is not romsift-unpack's {file_name}")
        check(file_name == program["name"] + ".bin", f"{tag}: program {program['name']!r} written as {file_name!r}")
        if folder in ("realistic", "directory", "faulty") and name not in NO_MENU_ICON:
            check(program["frames"] == "1" and program["dark"] == MENU_ICON_DARK,
                  f"{tag}: {program['name']}'s menu icon is not the builder's one frame")
        if name in NO_MENU_ICON:
            check(program["frames"] is None, f"{tag}: a menu icon where the header lists none in the file")
        if program["frames"] is not None:
            check(program["role"] == "img" and program["label"] and program["name"] in program["label"],
                  f"{tag}: the menu icon has no text alternative naming the program: {program['label']!r}")
        if folder == "faulty":
            check(program["checks"] == [Path(name).stem], f"{tag}: the program's checks {program['checks']}")


def compare_pack(tag, page, cli, notes):
    """The way back: the cards romsift-pack writes, and the program alone."""
    links = page["links"]
    if cli["cards"] is None:
        check(page["cardLinks"] == 0, f"{tag}: card links where romsift-pack writes no card")
        check((page["tooLarge"] is not None) == cli["too_large"],
              f"{tag}: too large shown {page['tooLarge']!r}, romsift-pack says too large: {cli['too_large']}")
        return
    for form, suffix in (("gme", ".gme"), ("raw", ".mcr")):
        link = links[form]
        check(link is not None and link["bytes"] == cli["cards"][form], f"{tag}: the {form} card differs from romsift-pack's")
        if link is not None:
            check(link["name"].endswith(suffix) and link["name"] != Path(tag.split(": ", 1)[1]).name,
                  f"{tag}: the {form} card's download name {link['name']!r}")
    mends = "bad-directory" not in notes and ("other-blocks" in notes or "not-in-order" in notes)
    check((links["alone"] is not None) == mends, f"{tag}: program alone offered: {links['alone'] is not None}, notes {notes}")
    if links["alone"] is not None:
        check(links["alone"]["bytes"] == cli["alone"], f"{tag}: the program alone differs from romsift's cut of the packed card")


SET_WIDTH = "document.getElementById('page').style.width = arguments[0] + 'px';"
OVERFLOW = "return document.documentElement.scrollWidth - document.documentElement.clientWidth;"
DROP_TEXT = """
window.romsiftBefore = [document.getElementById('status').textContent, document.getElementById('results').children.length];
const data = new DataTransfer();
data.setData('text/plain', 'not a card');
data.setData('text/uri-list', 'https://example.invalid/card.gme');
document.getElementById('results').dispatchEvent(
  new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
"""
TIME_NEXT_BATCH = """
window.romsiftTiming = null;
const input = document.getElementById('card-files');
input.addEventListener('change', () => {
  const start = performance.now();
  const status = document.getElementById('status');
  new MutationObserver((changes, observer) => {
    if (/gave a PocketStation program/.test(status.textContent)) {
      window.romsiftTiming = performance.now() - start;
      observer.disconnect();
    }
  }).observe(status, { childList: true, characterData: true, subtree: true });
}, { once: true });
"""
READ_ALL_PROGRAMS = """
const page = document.getElementById('page').contentDocument;
const section = page.querySelector('#results .all-programs');
if (!section) return null;
const read = async (link) => {
  if (!link) return null;
  link.ownerDocument.defaultView.addEventListener('click', (event) => event.preventDefault(), { once: true });
  link.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
  const buffer = await (await fetch(link.href)).arrayBuffer();
  let binary = '';
  new Uint8Array(buffer).forEach((b) => { binary += String.fromCharCode(b); });
  return binary;
};
const refused = section.querySelector('.all-refused');
const select = section.querySelector('select.onto');
return Promise.all([read(section.querySelector('a.card-download[data-form=gme]')),
                    read(section.querySelector('a.card-download[data-form=raw]'))]).then(([gme, raw]) => ({
  refusal: refused ? refused.textContent : null, gme: gme && btoa(gme), raw: raw && btoa(raw),
  refusalValue: refused && refused.dataset.refusal ? JSON.parse(refused.dataset.refusal) : null,
  links: section.querySelectorAll('a').length, onto: select ? [...select.options].map((o) => o.value) : null,
  target: select ? select.value : null,
  states: [...section.querySelectorAll('.card-map li.block')].map((block) => block.dataset.state),
  cutMarks: section.querySelectorAll('.card-note, .card-map li.block[data-in-bin=yes]').length,
  lines: [...section.querySelectorAll('li.done-line')].map((line) => line.textContent),
  removable: [...section.querySelectorAll('input.remove[type=checkbox]')].map((box) => box.dataset.name),
  undeletable: [...section.querySelectorAll('input.undelete[type=checkbox]')].map((box) =>
    box.dataset.block ? box.dataset.name + '@' + box.dataset.block : box.dataset.name) }));
"""
# Chooses the card to add to (arguments[0], an option's value), then ticks
# the saves named in arguments[1] to remove, and those in arguments[2] (NAME
# or NAME@N) to undelete, as a user does.
CHOOSE_ONTO = """
const section = document.getElementById('page').contentDocument.querySelector('#results .all-programs');
const select = section.querySelector('select.onto');
select.value = arguments[0];
select.dispatchEvent(new Event('change', { bubbles: true }));
const tick = (box) => {
  box.checked = true;
  box.dispatchEvent(new Event('change', { bubbles: true }));
};
for (const box of section.querySelectorAll('input.remove')) {
  if (arguments[1].includes(box.dataset.name)) tick(box);
}
for (const box of section.querySelectorAll('input.undelete')) {
  const key = box.dataset.block ? box.dataset.name + '@' + box.dataset.block : box.dataset.name;
  if ((arguments[2] || []).includes(key)) tick(box);
}
"""
# Every .mcs link of the results' card maps: {file name: bytes in base64}.
READ_SAVE_MCS = """
const page = document.getElementById('page').contentDocument;
const links = [...page.querySelectorAll('#results .card-map a.save-mcs')];
return Promise.all(links.map(async (link) => {
  link.ownerDocument.defaultView.addEventListener('click', (event) => event.preventDefault(), { once: true });
  link.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
  const buffer = await (await fetch(link.href)).arrayBuffer();
  let binary = '';
  new Uint8Array(buffer).forEach((b) => { binary += String.fromCharCode(b); });
  return [link.getAttribute('download'), btoa(binary)];
}));
"""
# Every script error of the page from now on, and every promise it rejected
# without a handler, kept in the harness.
WATCH_ERRORS = """
const page = document.getElementById('page').contentWindow;
window.romsiftErrors = [];
page.addEventListener('error', (event) => window.romsiftErrors.push(String(event.message)));
page.addEventListener('unhandledrejection', (event) => window.romsiftErrors.push(String(event.reason)));
"""
# The first menu icon of several frames: its pixels now, and how many times the
# page's DOM changed since the watch began.
WATCH_DOM = """
window.romsiftMutations = 0;
new MutationObserver((changes) => { window.romsiftMutations += changes.length; })
  .observe(document.getElementById('results'), { subtree: true, childList: true, attributes: true, characterData: true });
"""
ANIMATED_PIXELS = """
const icon = document.querySelector('canvas.menu-icon[data-frames="2"]');
if (!icon) return null;
return [Array.from(icon.getContext('2d').getImageData(0, 0, icon.width, icon.height).data).join(','), window.romsiftMutations];
"""
AXE_RUN = """
return axe.run(document, { resultTypes: ['violations'] }).then((r) =>
  r.violations.map((v) => v.id + ' (' + v.impact + '): ' + v.nodes.length + ' nodes'));
"""


# --- scenarios ------------------------------------------------------------------

def open_harness(engine, server):
    if engine.name == "chromium":
        # From a blank page, with the browser's own start-up pages' log drained.
        engine.open("about:blank")
        engine.driver.get_log("performance")
    engine.open(f"http://127.0.0.1:{server.port}/harness.html")
    wait_until(engine, "const d = document.getElementById('page').contentDocument;"
               " return !!d && d.readyState === 'complete' && !!d.getElementById('card-files');",
               "the harness to load the page", frame=False)
    engine.run(WATCH_ERRORS, frame=False)


def scenario_table(engine, t):
    """One file at a time: the whole table."""
    for card_name, path in t["cards"].items():
        choose(engine, [path])
        (result,) = read_results(engine)
        compare(engine, path, t["folders"].get(card_name), t["cli"][card_name], result)


def scenario_several(engine, t):
    """Several at once: one result each, in the order given."""
    cards = t["cards"]
    several = [cards[n] for n in ("program-in-block-8.gme", "non-zero-no-id.gme", "bare-program.bin",
                                  "empty.gme", "japanese-title.gme", "program-split.gme")]
    choose(engine, several)
    results = read_results(engine)
    check([r["name"] for r in results] == [p.name for p in several], f"{engine.name}: several files: results out of order")
    for path, result in zip(several, results):
        compare(engine, path, t["folders"].get(path.name), t["cli"][path.name], result)
    status = engine.run("return document.getElementById('status').textContent;", frame=True)
    check("Not a valid rom file: non-zero-no-id.gme, empty.gme." in status,
          f"{engine.name}: the summary does not name the failed cards: {status!r}")


def scenario_programs(engine, t):
    """The real program's .bin and a card of two more: three programs, each
    with its menu icon and .bin, and one card holding all three, as
    romsift-pack writes it from the same files in the same order; and cards
    that cannot be, in romsift-pack's words."""
    cards = t["cards"]
    chosen = ([cards["real-program.bin"]] if "real-program.bin" in cards else []) + [cards["two-programs.gme"]]
    choose(engine, chosen)
    results = read_results(engine)
    shown = [program["name"] for result in results for program in result["programs"]]
    check(len(shown) == len(chosen) + 1 and all(p["frames"] for r in results for p in r["programs"]),
          f"{engine.name}: the real program and a card of two show {shown}")
    for path, result in zip(chosen, results):
        compare(engine, path, t["folders"].get(path.name), t["cli"][path.name], result)
    want, _ = run_pack(t["romsift_pack"], chosen, t["work"])
    got = engine.run(READ_ALL_PROGRAMS)
    check(got is not None and want is not None and base64.b64decode(got["gme"]) == want["gme"]
          and base64.b64decode(got["raw"]) == want["raw"],
          f"{engine.name}: the card of all the programs differs from romsift-pack's")
    for refused in ([cards["two-programs.gme"], cards["two-programs.gme"]], [cards["program-alone.gme"]] * 8):
        choose(engine, refused)
        _, message = run_pack(t["romsift_pack"], refused, t["work"])
        got = engine.run(READ_ALL_PROGRAMS)
        check(got is not None and got["links"] == 0 and message and message in (got["refusal"] or ""),
              f"{engine.name}: {len(refused)} files that fit no card: {got and got['refusal']!r}, romsift-pack says {message!r}")
    choose(engine, [cards["bare-program.bin"]])
    got = engine.run(READ_ALL_PROGRAMS)
    want, _ = run_pack(t["romsift_pack"], [cards["bare-program.bin"]], t["work"])
    check(got is not None and got["onto"] == [""] and got["lines"] == want["lines"]
          and got["states"] == block_states(want["raw"]),
          f"{engine.name}: one program alone: the card to be shows {got and (got['lines'], got['states'])!r},"
          f" romsift-pack says {want['lines']!r}")
    choose(engine, [cards["program-alone.gme"]])
    got = engine.run(READ_ALL_PROGRAMS)
    check(got is not None and got["onto"] == ["", "program-alone.gme"],
          f"{engine.name}: a sound card chosen alone offers no card to add to: {got and got['onto']!r}")


def run_onto(romsift_pack, card, removed, others, work, undeleted=()):
    """The cards romsift-pack --onto writes, by form, or its one message."""
    removals = [argument for name in removed for argument in ("--remove", name)]
    undeletes = [argument for name in undeleted for argument in ("--undelete", name)]
    return run_pack(romsift_pack, ["--onto", card, *removals, *undeletes, *others], work)


def scenario_onto(engine, t):
    """A card of the user's chosen to add to: the links are romsift-pack
    --onto's card, with the saves ticked for removal marked deleted first,
    or its refusal; and each live save of a card's map is its .mcs, as
    romsift-unpack --mcs writes it."""
    cards = t["cards"]
    card, other = cards["realistic.gme"], cards["two-programs.gme"]
    choose(engine, [card, other])
    got = engine.run(READ_ALL_PROGRAMS)
    check(got is not None and got["onto"] == ["", "realistic.gme", "two-programs.gme"],
          f"{engine.name}: the cards offered to add to: {got and got['onto']!r}")
    for removed in ([], ["BESLEM-00003OMEGA"], ["BESLEM-00001ALPHA", "BESCPSP00002POCKET"]):
        engine.run(CHOOSE_ONTO, "realistic.gme", removed, [])
        got = engine.run(READ_ALL_PROGRAMS)
        want, refusal = run_onto(t["romsift_pack"], card, removed, [other], t["work"])
        check(want is not None and got is not None and got["removable"] == ["BESLEM-00001ALPHA", "BESCPSP00002POCKET", "BESLEM-00003OMEGA"]
              and base64.b64decode(got["gme"]) == want["gme"] and base64.b64decode(got["raw"]) == want["raw"],
              f"{engine.name}: onto realistic.gme, removing {removed}: the cards differ from romsift-pack's ({refusal!r})")
    # Onto the other card: the first card's programs clash with nothing, but
    # its game saves come too only as .mcs files; onto a card of the same
    # programs, romsift-pack refuses, and the page says its words.
    choose(engine, [other, other])
    engine.run(CHOOSE_ONTO, "two-programs.gme#1", [], [])
    got = engine.run(READ_ALL_PROGRAMS)
    _, message = run_onto(t["romsift_pack"], other, [], [other], t["work"])
    message = page_words(message, [other])
    check(got is not None and got["links"] == 0 and message and message in (got["refusal"] or ""),
          f"{engine.name}: onto a card holding the same programs: {got and got['refusal']!r}, romsift-pack says {message!r}")
    # Each live save as its .mcs.
    choose(engine, [card])
    links = dict(engine.run(READ_SAVE_MCS))
    folder = t["work"] / "mcs"
    shutil.rmtree(folder, ignore_errors=True)
    subprocess.run([t["romsift_unpack"], "--mcs", str(card), str(folder)], check=True, capture_output=True)
    want = {path.name: path.read_bytes() for path in folder.iterdir()}
    check(set(links) == set(want) and all(base64.b64decode(links[name]) == want[name] for name in want),
          f"{engine.name}: the .mcs links {sorted(links)} are not romsift-unpack --mcs's {sorted(want)}")


def scenario_added_as_you_go(engine, t):
    """Files chosen one at a time: each choice adds to the list, after the
    files before it, and one of a name already listed takes its place; the
    card to be is romsift-pack's, map and lines, and stays chosen with its
    ticks; a card taken off the list leaves a fresh card; Clear starts over."""
    cards = t["cards"]
    card, other = cards["realistic.gme"], cards["two-programs.gme"]
    choose(engine, [card])
    add(engine, [other])
    names = [result["name"] for result in read_results(engine, with_bytes=False)]
    check(names == [card.name, other.name], f"{engine.name}: a second choice left the list as {names}")
    engine.run(CHOOSE_ONTO, card.name, ["BESLEM-00003OMEGA"], [])
    want, message = run_onto(t["romsift_pack"], card, ["BESLEM-00003OMEGA"], [other], t["work"])
    for when in ("ticked", "after the same file was chosen again"):
        got = engine.run(READ_ALL_PROGRAMS)
        check(want is not None and got is not None and got["target"] == card.name and got["refusal"] is None
              and base64.b64decode(got["raw"]) == want["raw"],
              f"{engine.name}: {when}: the card to be is not romsift-pack's ({message!r})")
        check(got is not None and got["states"] == block_states(want["raw"]) and got["lines"] == want["lines"]
              and "marked BESLEM-00003OMEGA deleted" in got["lines"],
              f"{engine.name}: {when}: the card to be shows {got and (got['states'], got['lines'])!r},"
              f" romsift-pack's card {block_states(want['raw'])} and words {want['lines']}")
        add(engine, [other])
    names = [result["name"] for result in read_results(engine, with_bytes=False)]
    check(names == [card.name, other.name], f"{engine.name}: a file chosen again moved the list to {names}")
    label = engine.run(REMOVE_FROM_LIST, card.name, frame=True)
    check(label == f"Remove {card.name} from the list", f"{engine.name}: the remove button is named {label!r}")
    wait_until(engine, RESULTS_DONE, "one result after the card was taken off the list", args=(1,))
    got = engine.run(READ_ALL_PROGRAMS)
    want, _ = run_pack(t["romsift_pack"], [other], t["work"])
    check(got is not None and got["onto"] == ["", other.name] and got["target"] == ""
          and got["lines"] == want["lines"] and base64.b64decode(got["raw"]) == want["raw"],
          f"{engine.name}: with the card taken off the list, the card to be is {got and (got['target'], got['lines'])!r}")
    clear_list(engine)
    add(engine, [other])
    check(engine.run(READ_ALL_PROGRAMS)["target"] == "", f"{engine.name}: Clear kept the card chosen before")


# romsift-pack's refusals read back as the values the page's core gives
# (kind, and the names and numbers of each kind), from romsift-pack's words.
REFUSAL_FORMS = [
    (r"no PocketStation program in the input file", "no-program", lambda m: {"item": 0}),
    (r"no PocketStation program in input file (\d+)", "no-program", lambda m: {"item": int(m[1]) - 1}),
    (r"(?:input file (\d+) \(.*\)|.*): (?:its save's size is not its length|its save is not whole blocks of 8192 bytes"
     r"|its save's name is empty|no zero byte ends the save's name in its first 21 bytes)", "single-save-fault",
     lambda m: {"item": int(m[1]) - 1 if m[1] else 0}),
    (r"the program takes more than the 15 blocks a card holds", "too-many-blocks", lambda m: {"count": 1}),
    (r"the programs take (\d+) blocks, more than the 15 a card holds", "too-many-blocks", lambda m: {"needed": int(m[1])}),
    (r"two (?:programs|saves) would be named (.*) on the card", "same-name", lambda m: {"name": m[1], "target": "fresh"}),
    (r"two inputs give the name (.*)", "same-name", lambda m: {"name": m[1], "target": "card"}),
    (r"a save named (.*?) is already on the card(?:: add --remove .* to replace it)?", "name-live", lambda m: {"name": m[1]}),
    (r"the new saves need (\d+) blocks?, and the card has (\d+) free: --remove NAME frees a save's blocks, "
     r"and romsift-unpack --list .* lists the saves", "no-room",
     lambda m: {"needed": int(m[1]), "free": int(m[2])}),
    (r"no live save named (.*) on .*", "no-live-save", lambda m: {}),
]


def pool_game_name(pool):
    """The name of the game's save the pool holds in the 54-byte and raw forms."""
    return next(path.name for path in pool if path.suffix == "" and path.name.startswith("B"))


def page_words(message, inputs):
    """romsift-pack's refusal as the page says it: a box to tick where the
    command line names an option, and an input by its file's name where the
    command line counts them or gives its path (`inputs`, romsift-pack's,
    in order)."""
    message = re.sub(r": add --remove (.*) to replace it$", r": tick \1 under Remove to replace it", message or "")
    message = re.sub(r": --remove NAME frees a save's blocks, and romsift-unpack --list .* lists the saves$",
                     ": tick saves under Remove to free their blocks", message)
    if message == "no PocketStation program in the input file":
        return f"no PocketStation program in {Path(inputs[0]).name}"
    counted = re.fullmatch(r"no PocketStation program in input file (\d+)", message)
    if counted:
        return f"no PocketStation program in {Path(inputs[int(counted[1]) - 1]).name}: take it off the list"
    for number, path in enumerate(inputs, 1):
        for said in (f"input file {number} ({path}): ", f"{path}: "):
            if message.startswith(said):
                return Path(path).name + ": " + message[len(said):]
    return message


def refusal_value(message):
    """romsift-pack's words as {kind, and what the words give}; None for words it has no form for."""
    for pattern, kind, fields in REFUSAL_FORMS:
        match = re.fullmatch(pattern, message)
        if match:
            return {"kind": kind, **fields(match)}
    return None


def edit_pool(t):
    """The files the random edits choose from: a card of game saves and a
    program, a card of two programs, a card of game saves alone, .mcs files
    of a program and of games (as romsift-unpack --mcs writes them), one of
    a 12-block game save, a game's save in the 54-byte header form and raw,
    and program files."""
    cards, work = t["cards"], t["work"]
    folder = work / "pool"
    shutil.rmtree(folder, ignore_errors=True)
    subprocess.run([t["romsift_unpack"], "--mcs", str(cards["realistic.gme"]), str(folder)], check=True, capture_output=True)
    pool = sorted(folder.glob("*.mcs"))
    games = [path for path in pool if "CPSP" not in path.name]
    subprocess.run([t["romsift_pack"], *map(str, games), str(folder / "games.mcr")], check=True, capture_output=True)
    # The same card with its first game's save deleted, and the program's
    # .mcs on it, deleted too: saves to undelete.
    subprocess.run([t["romsift_pack"], "--onto", str(folder / "games.mcr"), "--remove", games[0].stem,
                    str(folder / "deleted.mcr")], check=True, capture_output=True)
    program = [path for path in pool if "CPSP" in path.name][0]
    subprocess.run([t["romsift_pack"], "--onto", str(folder / "deleted.mcr"), str(program), str(folder / "deleted.mcr")],
                   check=True, capture_output=True)
    subprocess.run([t["romsift_pack"], "--onto", str(folder / "deleted.mcr"), "--remove", program.stem,
                    str(folder / "deleted.mcr")], check=True, capture_output=True)
    # A 12-block game save: its first block's entry, then a title frame and blocks.
    blocks = 12
    entry = bytearray(128)
    entry[0] = 0x51
    entry[4:8] = (blocks * 8192).to_bytes(4, "little")
    entry[8:10] = b"\xff\xff"
    entry[10:10 + 15] = b"BESLES-00012BIG"
    for byte in entry[:127]:
        entry[127] ^= byte
    body = bytearray(blocks * 8192)
    body[0:4] = b"SC\x11\x0c"
    body[4:10] = b"BIG   "
    body[0x80:] = bytes((i * 7 + 3) & 0xFF for i in range(len(body) - 0x80))
    (folder / "BESLES-00012BIG.mcs").write_bytes(bytes(entry) + bytes(body))
    # The first game's save in the two other single-save forms: the 54-byte
    # header form (its name and title, zero-padded, then its blocks) and a
    # raw save named by the save.
    game = games[0].read_bytes()[128:]
    name = games[0].stem.encode()
    (folder / "moved.psx").write_bytes(name.ljust(21, b"\0") + b"MOVED".ljust(33, b"\0") + game)
    (folder / games[0].stem).write_bytes(game)
    extra = [cards[name] for name in ("realistic.gme", "two-programs.gme", "bare-program.bin", "real-program.bin")
             if name in cards]
    return pool + [folder / "games.mcr", folder / "deleted.mcr", folder / "BESLES-00012BIG.mcs", folder / "moved.psx",
                   folder / games[0].stem] + extra


EDIT_SEED = 20261214
EDIT_CASES = 30


def scenario_random_edits(engine, t):
    """Random choices of files, targets and removals: the page's card is
    byte for byte romsift-pack's from the same files in the same order, or
    the page refuses as romsift-pack does, compared as a value."""
    pool = edit_pool(t)
    chance = random.Random(EDIT_SEED)
    print(f"{engine.name}: {EDIT_CASES} random edits, seed {EDIT_SEED}")
    seen = {"cards": 0, "refusals": 0, "no card offered": 0}
    for case in range(EDIT_CASES):
        chosen = chance.sample(pool, chance.randint(1, 4))
        choose(engine, chosen)
        got = engine.run(READ_ALL_PROGRAMS)
        if got is None:
            seen["no card offered"] += 1  # one program, or none, and no card
            continue
        targets = [value for value in got["onto"] if value]
        target = chance.choice([""] + targets)
        removed, undeleted = [], []
        if target:
            engine.run(CHOOSE_ONTO, target, [], [])
            offered = engine.run(READ_ALL_PROGRAMS)
            # In the order the page lists them, which is the order it asks for them.
            removed = chance.sample(offered["removable"], chance.randint(0, min(2, len(offered["removable"]))))
            removed.sort(key=offered["removable"].index)
            undeleted = chance.sample(offered["undeletable"], chance.randint(0, len(offered["undeletable"])))
            undeleted.sort(key=offered["undeletable"].index)
            engine.run(CHOOSE_ONTO, target, removed, undeleted)
            got = engine.run(READ_ALL_PROGRAMS)
            card = next(path for path in chosen if path.name == target)
            others = [path for path in chosen if path != card]
            want, message = run_onto(t["romsift_pack"], card, removed, others, t["work"], undeleted)
            seen["undeletes"] = seen.get("undeletes", 0) + len(undeleted)
        else:
            want, message = run_pack(t["romsift_pack"], chosen, t["work"])
        tag = (f"{engine.name}: edit {case} ({[p.name for p in chosen]} onto {target or 'a fresh card'}, "
               f"removing {removed}, undeleting {undeleted})")
        if want is not None:
            check(got["refusal"] is None and base64.b64decode(got["gme"]) == want["gme"]
                  and base64.b64decode(got["raw"]) == want["raw"], f"{tag}: the cards differ from romsift-pack's")
            check(got["states"] == block_states(want["raw"]),
                  f"{tag}: the card to be's map shows {got['states']}, romsift-pack's card {block_states(want['raw'])}")
            check(got["lines"] == want["lines"], f"{tag}: the page says {got['lines']}, romsift-pack {want['lines']}")
            check(got["cutMarks"] == 0, f"{tag}: the card to be, which no .bin is cut from, shows {got['cutMarks']}"
                  " notes or marks of a cut")
            seen["cards"] += 1
            continue
        seen["refusals"] += 1
        expected = refusal_value(message)
        seen[expected["kind"] if expected else "unknown"] = seen.get(expected["kind"] if expected else "unknown", 0) + 1
        check(expected is not None, f"{tag}: romsift-pack's refusal has no form here: {message!r}")
        value = got["refusalValue"]
        check(value is not None and got["links"] == 0 and all(value.get(key) == expected[key] for key in expected or {}),
              f"{tag}: the page refuses with {value!r}, romsift-pack says {message!r}")
        check(page_words(message, others if target else chosen) in (got["refusal"] or "") and "--" not in (got["refusal"] or ""),
              f"{tag}: the page says {got['refusal']!r}, where romsift-pack says {message!r}")
    print(f"{engine.name}: random edits: {seen}")
    # Each file alone, every link of its result followed: no script error.
    # A game's save in any single-save form says what it is, by its name.
    game_saves = {path: path.stem for path in pool if path.suffix == ".mcs" and "CPSP" not in path.name}
    game_saves.update({path: games_stem for path in pool for games_stem in [pool_game_name(pool)]
                       if path.name in ("moved.psx", games_stem)})
    for path in pool:
        choose(engine, [path])
        read_results(engine)
        shown = engine.run("const s = document.querySelector('article.result .single-save code');"
                           " return s ? s.textContent : null;", frame=True)
        check(shown == game_saves.get(path), f"{engine.name}: {path.name}: the page calls it a game's save named {shown!r}")
    errors = engine.run("return window.romsiftErrors;", frame=False)
    check(errors == [], f"{engine.name}: script errors on the page: {errors}")
    # Every deleted save of a card brought back, beside a program added.
    card = next(path for path in pool if path.name == "deleted.mcr")
    program = next(path for path in pool if path.name == "bare-program.bin")
    choose(engine, [card, program])
    engine.run(CHOOSE_ONTO, card.name, [], [])
    undeletable = engine.run(READ_ALL_PROGRAMS)["undeletable"]
    engine.run(CHOOSE_ONTO, card.name, [], undeletable)
    got = engine.run(READ_ALL_PROGRAMS)
    want, message = run_onto(t["romsift_pack"], card, [], [program], t["work"], undeletable)
    check(len(undeletable) == 2 and want is not None and got["refusal"] is None
          and base64.b64decode(got["gme"]) == want["gme"] and base64.b64decode(got["raw"]) == want["raw"],
          f"{engine.name}: undeleting {undeletable} on {card.name}: the cards differ from romsift-pack's ({message!r})")


def scenario_menu_icon_frames(engine, t):
    """A menu icon of two frames takes turns by drawing on its canvas only;
    with reduced motion asked for (Chromium can emulate it), frame 0 stays."""
    choose(engine, [t["cards"]["animated.gme"]])
    engine.run(WATCH_DOM, frame=True)
    seen = set()
    for _ in range(8):
        pixels = engine.run(ANIMATED_PIXELS, frame=True)
        if pixels is None:
            raise Failure(f"{engine.name}: no menu icon of two frames")
        seen.add(pixels[0])
        time.sleep(0.15)
    mutations = engine.run(ANIMATED_PIXELS, frame=True)[1]
    check(len(seen) == 2, f"{engine.name}: the menu icon showed {len(seen)} different frames in 1.2 s")
    check(mutations == 0, f"{engine.name}: the page's DOM changed {mutations} times while the icon took turns")
    if engine.name != "chromium":
        return
    engine.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": [{"name": "prefers-reduced-motion", "value": "reduce"}]})
    try:
        open_harness(engine, t["server"])
        choose(engine, [t["cards"]["animated.gme"]])
        first = engine.run(ANIMATED_PIXELS, frame=True)[0]
        time.sleep(0.8)
        check(engine.run(ANIMATED_PIXELS, frame=True)[0] == first, "chromium: reduced motion, and the menu icon still moves")
        program = read_results(engine, with_bytes=False)[0]["programs"][1]
        check(program["dark"] == MENU_ICON_DARK, "chromium: reduced motion: the menu icon is not frame 0 as the builder drew it")
    finally:
        engine.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})
        open_harness(engine, t["server"])


def scenario_changed_file(engine, t):
    """The same file chosen again after it changed: a fresh answer."""
    changing = t["work"] / f"changing-{engine.name}.gme"
    shutil.copyfile(t["cards"]["realistic.gme"], changing)
    choose(engine, [changing])
    shutil.copyfile(t["cards"]["non-zero-no-id.gme"], changing)
    choose(engine, [changing])
    (result,) = read_results(engine)
    check(result["status"] == "failed" and result["error"] == "Not a valid rom file" and result["links"]["bin"] is None,
          f"{engine.name}: choosing a changed file again kept the old answer: {result['status']} {result['error']}")


def scenario_deleted_files(engine, t):
    """Files deleted after they were chosen: each is either read in time (its
    program) or, as the tool says of a file it cannot read, "Input file not
    valid", with no size warning; never taken for an empty file."""
    folder = t["work"] / f"gone-{engine.name}"
    folder.mkdir()
    gone = [folder / f"gone-{i:03}.gme" for i in range(300)]
    for path in gone:
        shutil.copyfile(t["cards"]["realistic.gme"], path)
    clear_list(engine)
    engine.choose(gone)
    for path in gone[-60:]:
        path.unlink()
    wait_until(engine, RESULTS_DONE, "300 results after 60 of the files were deleted", args=(len(gone),))
    results = read_results(engine, with_bytes=False)
    unreadable = 0
    for result in results[-60:]:
        read_in_time = result["status"] == "written" and result["warning"] is None
        unreadable += result["error"] == "Input file not valid" and result["warning"] is None
        check(read_in_time or (result["error"] == "Input file not valid" and result["warning"] is None),
              f"{engine.name}: {result['name']}, deleted after it was chosen, shows {result['warning']!r} {result['error']!r}")
    print(f"{engine.name}: of 60 files deleted after they were chosen, {unreadable} were read after they were gone")
    shutil.rmtree(folder)


def scenario_text_drop(engine, t):
    """A drop that holds no file changes nothing."""
    choose(engine, [t["cards"]["realistic.gme"]])
    engine.run(DROP_TEXT, frame=True)
    # Give a wrongly taken drop the time to show: the page answers a file in milliseconds.
    time.sleep(0.3)
    before, after = engine.run("return [window.romsiftBefore, [document.getElementById('status').textContent,"
                               " document.getElementById('results').children.length]];", frame=True)
    check(before == after, f"{engine.name}: a text drop changed the page from {before} to {after}")


def scenario_narrow(engine, t):
    """Narrow screens: no sideways scrolling, the map and the links included."""
    choose(engine, [t["cards"]["program-split.gme"], t["cards"]["japanese-title.gme"], t["cards"]["three-programs.gme"]])
    for width in (320, 360):
        engine.run(SET_WIDTH, width)
        wait_until(engine, "return window.innerWidth === arguments[0];", f"the page to be {width} px wide", args=(width,))
        overflow = engine.run(OVERFLOW, frame=True)
        check(overflow == 0, f"{engine.name}: {overflow} px of sideways scroll at {width} px wide")
    if engine.name == "chromium" and "real-program.gme" in t["cards"]:
        # The README's picture, 360 px wide: the real program's card, and
        # the card to be once another program is added to it.
        choose(engine, [t["cards"]["real-program.gme"]])
        add(engine, [t["cards"]["bare-program.bin"]])
        engine.run(CHOOSE_ONTO, "real-program.gme", [], [])
        engine.run("document.getElementById('page').style.height = '2300px';")
        engine.screenshot_of_page(t["work"] / "page-360.png")
        engine.run("document.getElementById('page').style.height = '1100px';")
    engine.run(SET_WIDTH, 900)


def scenario_accessibility(engine, t):
    """axe-core, with a card's map, notes, program checks and links on the page."""
    cards = t["cards"]
    choose(engine, [cards["program-split.gme"], cards["japanese-title.gme"], cards["non-zero-no-id.gme"],
                    cards["icon-flag.gme"], cards["chain-loops.gme"], cards["two-programs.gme"], cards["no-exec-icon.gme"]])
    engine.run(CHOOSE_ONTO, "two-programs.gme", ["BISCPSP00020ALPHA"], [])  # the card to be, with its boxes
    engine.run(AXE.read_text() + "\nreturn true;", frame=True)
    for width in (360, 1000):
        engine.run(SET_WIDTH, width)
        wait_until(engine, "return window.innerWidth === arguments[0];", f"the page to be {width} px wide", args=(width,))
        violations = engine.run(AXE_RUN, frame=True)
        print(f"{engine.name}: axe-core found {len(violations)} violations at {width} px{': ' if violations else ''}{'; '.join(violations)}")
        check(not violations, f"{engine.name}: axe-core violations at {width} px: {violations}")
    if engine.name == "chromium":
        engine.screenshot(t["work"] / "page-1000.png")
    engine.run(SET_WIDTH, 900)


def scenario_crowd(engine, t):
    """Hundreds at once: the page keeps up, in order, each in its own words."""
    cards = t["cards"]
    folder = t["work"] / f"crowd-{engine.name}"
    folder.mkdir()
    # Real-program cards, cards of several programs, damaged directories,
    # every card form, a bare program and files that hold none.
    kinds = [cards[name] for name in ("real-program.gme", "three-programs.gme", "two-programs.gme", "chain-loops.gme",
                                      "size-mismatch.gme", "program-then-save.mcr", "program-then-save.vgs",
                                      "program-then-save.vmp", "realistic.gme", "bare-program.bin", "empty.gme",
                                      "non-zero-no-id.gme") if name in cards]
    crowd = []
    for i in range(300):
        path = folder / f"card-{i:03}{kinds[i % len(kinds)].suffix}"
        os.symlink(kinds[i % len(kinds)], path)
        crowd.append(path)
    timings = []
    for _ in range(3):
        engine.run(TIME_NEXT_BATCH, frame=True)
        choose(engine, crowd)
        timings.append(engine.run("return window.romsiftTiming;", frame=True))
    # Timed here for the record only: the budgets are bench/page_speed.sh's,
    # judged on an idle machine; a busy one must not fail a correct change.
    median = sorted(timings)[1]
    print(f"{engine.name}: 300 cards to their final status in {median:.0f} ms, median of "
          f"{', '.join(f'{timing:.0f}' for timing in timings)} ms (not judged here)")
    results = read_results(engine, with_bytes=False)
    check([r["name"] for r in results] == [p.name for p in crowd], f"{engine.name}: 300 files: names or order differ")
    for path, result in zip(crowd, results):
        want = t["cli"][kinds[int(path.stem[-3:]) % len(kinds)].name]
        got = result["links"]["bin"]["bytes"] if result["links"]["bin"] else None
        check(result["status"] == want["status"] and result["error"] == want["error"] and got == want["bytes"],
              f"{engine.name}: 300 files: {path.name} differs from romsift")


def scenario_chromium_requests_and_disk(engine, t):
    """Chromium only: no request but the page's own, and the page from disk."""
    server = t["server"]
    urls = []
    for entry in engine.driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message["method"] == "Network.requestWillBeSent":
            urls.append(message["params"]["request"]["url"])
    base = f"http://127.0.0.1:{server.port}/"
    foreign = [u for u in urls if u not in (base + "harness.html", base + "romsift.html")
               and not u.startswith(("blob:", "data:"))]
    check(not foreign, f"chromium: requests other than the page's own: {foreign}")
    check(set(server.requests) <= {"/harness.html", "/romsift.html"},
          f"chromium: the server was asked for {sorted(set(server.requests))}")

    # Opened from disk, it works the same; the bytes were compared over http.
    engine.open(t["page"].resolve().as_uri())
    engine.in_frame = True  # the page is the top document here
    engine.choose([t["cards"]["realistic.gme"]])
    wait_until(engine, RESULTS_DONE, "the result of a page opened from disk", args=(1,))
    size = engine.run("const r = document.querySelector('.result'); return r && r.dataset.bytes;", frame=True)
    check(size == str(len(t["cli"]["realistic.gme"]["bytes"])), f"chromium: from disk, the result holds {size} bytes")


def scenario_without_webassembly(home, server):
    """Chromium with WebAssembly switched off: the chooser off, the reason kept."""
    engine = start_engine("chromium", home, ["--js-flags=--jitless"])
    try:
        engine.open(f"http://127.0.0.1:{server.port}/harness.html")
        wait_until(engine, "const i = document.getElementById('card-files'); return i && i.disabled;",
                   "the page to switch its file chooser off")
        engine.run("""
          const file = new File([new Uint8Array(134976)], 'dropped.gme');
          const data = new DataTransfer();
          data.items.add(file);
          document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
        """, frame=True)
        time.sleep(0.5)  # the time a wrongly taken drop would need to show
        status, shown = engine.run("return [document.getElementById('status').textContent,"
                                   " document.getElementById('results').children.length];", frame=True)
        check("cannot run the WebAssembly core" in status and shown == 0,
              f"no WebAssembly: a drop replaced the reason: {status!r}, {shown} results")
    finally:
        engine.quit()


# The page's own marks (see handleFiles in page.js), read in its frame.
BATCH_TIMES = """
const at = (name) => { const all = performance.getEntriesByName(name); return all.length ? all[all.length - 1].startTime : null; };
const sum = (name) => performance.getEntriesByName(name).reduce((total, entry) => total + entry.duration, 0);
const last = (name) => performance.getEntriesByName(name).reduce((end, entry) => Math.max(end, entry.startTime + entry.duration), 0);
const times = { first: at('romsift-first-result') - at('romsift-chosen'), done: at('romsift-done') - at('romsift-chosen'),
                read: last('romsift-read') - at('romsift-chosen'), core: sum('romsift-core'), paint: sum('romsift-paint') };
performance.clearMeasures();
return times;
"""

# Budgets, in ms, judged on an idle machine: the core ready after the page
# loads, the first result after choosing one card, 300 cards, and the card
# to be's answer to a box ticked with 100 files chosen (a pause a user feels).
SPEED_BUDGETS = {"core ready": 150, "first result": 50, "300 cards": {"chromium": 500, "firefox": 1000, "webkit": 1000},
                 "a tick": 100}
BENCH_RUNS = 5


def bench_speed(engine, t, server):
    """The medians of BENCH_RUNS runs, each on a freshly loaded page, with
    the load average beside them; where the time of 300 cards goes. Fails
    only past ten times a budget: the figures are for reading."""
    cards = t["cards"]
    crowd_folder = t["work"] / f"bench-{engine.name}"
    crowd_folder.mkdir()
    kinds = [cards[name] for name in ("three-programs.gme", "two-programs.gme", "realistic.gme", "bare-program.bin",
                                      "program-then-save.mcr", "empty.gme") if name in cards]
    crowd = []
    for i in range(300):
        path = crowd_folder / f"card-{i:03}{kinds[i % len(kinds)].suffix}"
        os.symlink(kinds[i % len(kinds)], path)
        crowd.append(path)
    runs = {"core ready": [], "first result": [], "300 cards": [], "a tick": []}
    spent = {"read": [], "core": [], "paint": []}
    for _ in range(BENCH_RUNS):
        open_harness(engine, server)
        wait_until(engine, "return performance.getEntriesByName('romsift-core-ready').length > 0;", "the core")
        runs["core ready"].append(engine.run(
            "return performance.getEntriesByName('romsift-core-ready')[0].startTime;", frame=True))
        choose(engine, [cards["realistic.gme"]])
        runs["first result"].append(engine.run(BATCH_TIMES, frame=True)["first"])
        choose(engine, crowd)
        times = engine.run(BATCH_TIMES, frame=True)
        runs["300 cards"].append(times["done"])
        for part in spent:
            spent[part].append(times[part])
        # A box ticked on the card to be, onto one of 100 cards that each
        # give programs: its answer, every file's saves gathered again.
        choose(engine, [path for path in crowd if path.resolve() != cards["empty.gme"].resolve()][:100])
        engine.run(CHOOSE_ONTO, "card-002.gme", [], [])
        engine.run("performance.clearMeasures();", frame=True)
        engine.run(CHOOSE_ONTO, "card-002.gme", ["BESLEM-00003OMEGA"], [])
        runs["a tick"].append(engine.run("const all = performance.getEntriesByName('romsift-edit');"
                                         " return all.length ? all[all.length - 1].duration : null;", frame=True))
    load = " ".join(f"{value:.2f}" for value in os.getloadavg())
    for what, values in runs.items():
        median = statistics.median(values)
        budget = SPEED_BUDGETS[what]
        budget = budget[engine.name] if isinstance(budget, dict) else budget
        print(f"{engine.name}: {what}: median {median:.0f} ms of {', '.join(f'{v:.0f}' for v in values)} "
              f"(budget {budget} ms; load average {load})")
        check(median <= 10 * budget, f"{engine.name}: {what} took {median:.0f} ms, ten times its budget of {budget} ms")
    print(f"{engine.name}: 300 cards, medians: the last file read {statistics.median(spent['read']):.0f} ms after"
          f" choosing (the reads overlap); summed over the files, the core's calls {statistics.median(spent['core']):.0f} ms"
          f" and painting {statistics.median(spent['paint']):.0f} ms")


def run_scenario(scenario, *args):
    """Runs one scenario; one that cannot go on fails, and the next one runs."""
    try:
        scenario(*args)
    except Exception as error:  # a driver's error, or a wait that ran out
        failures.append(f"{scenario.__name__}: {error}")
        print(f"FAILED: {scenario.__name__}: {error}")
        traceback.print_exc()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--engine", required=True, choices=("chromium", "firefox", "webkit"))
    parser.add_argument("--page", required=True, type=Path)
    parser.add_argument("--romsift", required=True)
    parser.add_argument("--romsift-pack", required=True)
    parser.add_argument("--romsift-unpack", required=True)
    parser.add_argument("--make-sample-cards", required=True)
    parser.add_argument("--work", required=True, type=Path)
    parser.add_argument("--real-program", help="a real PocketStation program to put on a card of the table")
    parser.add_argument("--bench", action="store_true", help="time the page (bench/page_speed.sh), and check nothing else")
    args = parser.parse_args()

    if not AXE.is_file():
        skip(f"{AXE} is missing (npm ci in {HERE})")
    if not args.real_program or not Path(args.real_program).is_file():
        if os.environ.get("CI"):
            print(f"FAILED: CI is set and no real program was given ({args.real_program or 'no --real-program'})")
            return 1
        print("note: no real program given; the table has none")

    work = args.work
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    site = work / "site"
    site.mkdir()
    shutil.copyfile(args.page, site / "romsift.html")
    (site / "harness.html").write_text(HARNESS)
    real = args.real_program if args.real_program and Path(args.real_program).is_file() else None
    cards, folders = make_cards(args.make_sample_cards, work, real)
    print(f"{len(cards)} cards" + (f", one around {real}" if real else ", none real"))
    cli = {name: run_cli(args.romsift, args.romsift_pack, args.romsift_unpack, path, work) for name, path in cards.items()}
    size = args.page.stat().st_size
    print(f"the page is one file of {size} bytes")
    check(size <= 64 * 1024, f"the page is {size} bytes, more than 64 KB")

    server = Server(site)
    home = Path(tempfile.mkdtemp(prefix=f"romsift-{args.engine}-"))
    os.environ["HOME"] = str(home)
    engine = start_engine(args.engine, home)
    t = {"cards": cards, "folders": folders, "cli": cli, "work": work, "server": server, "page": site / "romsift.html",
         "romsift_pack": args.romsift_pack, "romsift_unpack": args.romsift_unpack}
    try:
        if args.bench:
            run_scenario(bench_speed, engine, t, server)
            return 1 if failures else 0
        run_scenario(open_harness, engine, server)
        if not failures:
            for scenario in (scenario_table, scenario_several, scenario_programs, scenario_onto, scenario_added_as_you_go,
                             scenario_random_edits,
                             scenario_menu_icon_frames,
                             scenario_changed_file, scenario_deleted_files,
                             scenario_text_drop, scenario_narrow, scenario_accessibility, scenario_crowd):
                run_scenario(scenario, engine, t)
            if args.engine == "chromium":
                run_scenario(scenario_chromium_requests_and_disk, engine, t)
    finally:
        engine.quit()
    if args.engine == "chromium":
        run_scenario(scenario_without_webassembly, home / "no-wasm", server)
    server.close()
    shutil.rmtree(home, ignore_errors=True)

    print(f"{args.engine}: {passes} checks passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
