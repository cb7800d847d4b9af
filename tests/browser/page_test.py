#!/usr/bin/python3
"""The one-file page in a browser engine, against the command-line tool.

For every card of a table made by the project's fixtures, the page's result
(status, warning, error words, the bytes behind its download link) must be
what the built romsift binary gives for the same file; where the file holds a
whole memory card, its map of blocks and its notes must say what the card's
directory and the rule's cut say. Around that: choosing a changed file again,
a drop that holds no file, narrow screens, accessibility (axe-core), no
request but the page's own, and 300 files at once, whose time is reported.

  page_test.py --engine chromium|firefox|webkit --page build-web/romsift.html \
               --romsift build/romsift --make-sample-cards build/make_sample_cards --work DIR

The page runs inside a same-origin frame of a small harness page, so that the
test can size it like a phone and read the downloads' bytes with the
harness's own fetch (the page's policy forbids every request).

Chromium: Debian's chromium, chromium-driver and python3-selenium. Firefox:
firefox-esr, and puppeteer-core from tests/browser/node_modules (npm ci).
WebKit: webkit2gtk-driver and xvfb. Exits 77 (skipped) when the engine's
parts are not installed, or 1 when CI is set: CI must not pass a test it did
not run.
"""
import argparse
import base64
import http.server
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
CARD_IMAGE_SIZE = 134_976
CARD_SIZE = 131_072
GME_HEADER_SIZE = 3_904
BLOCK_SIZE = 8_192
WARNING = "WARNING: Not a valid Pocket MuuMuu rom file"
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
FIREFOX = "/usr/bin/firefox-esr"
WEBKIT_DRIVER = "/usr/bin/WebKitWebDriver"
MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"

failures = []
passes = 0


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


# --- what the command line does -------------------------------------------

def run_cli(romsift, card, work):
    out = work / "cli-out.bin"
    if out.exists():
        out.unlink()
    done = subprocess.run([romsift, str(card), str(out)], capture_output=True, text=True)
    stderr = done.stderr
    error = None
    if "**ERROR: " in stderr:
        error = stderr.split("**ERROR: ", 1)[1].strip()
    return {
        "status": "written" if done.returncode == 0 else "failed",
        "warning": WARNING in stderr,
        "error": error,
        "bytes": out.read_bytes() if out.exists() else None,
    }


# --- the card table --------------------------------------------------------

def make_cards(make_sample_cards, work, real_program=None):
    samples = work / "samples"
    subprocess.run([make_sample_cards, str(samples)], check=True)
    cards = {path.name: path for path in sorted(samples.glob("*/*"))}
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
    # A real program, when one is given, at the start of block 1 of a card.
    if real_program:
        program = Path(real_program).read_bytes()
        card = bytearray(cards["program-alone.gme"].read_bytes())
        card[GME_HEADER_SIZE + BLOCK_SIZE:GME_HEADER_SIZE + 3 * BLOCK_SIZE] = bytes(2 * BLOCK_SIZE)
        card[GME_HEADER_SIZE + BLOCK_SIZE:GME_HEADER_SIZE + BLOCK_SIZE + len(program)] = program[:2 * BLOCK_SIZE]
        write("real-program.gme", bytes(card))
    # Several gigabytes on disk, sparse: the page reads only a card's worth.
    huge = extra / "huge.gme"
    huge.write_bytes(realistic)
    os.truncate(huge, (4 << 30) + CARD_IMAGE_SIZE)
    cards["huge.gme"] = huge
    return cards


# What each card with a telling directory must show: the notes, and each
# block's save by the directory's chains (None: not checked).
NOTES = {
    "program-alone.gme": ([], [1, 1] + [0] * 13),
    "program-then-save.gme": (["other-blocks"], [1, 1, 3] + [0] * 12),
    "program-then-save.mcr": (["other-blocks"], [1, 1, 3] + [0] * 12),
    "program-split.gme": (["not-in-order", "other-blocks"], [1, 2, 1] + [0] * 12),
    "program-out-of-order.gme": (["not-in-order"], [1, 1, 1] + [0] * 12),
    "program-deleted.gme": (["deleted"], [1, 1] + [0] * 13),
    "program-without-entry.gme": (["no-entry"], [0] * 15),
    "chain-loops.gme": (["bad-directory", "other-blocks"], [1, 1, 3] + [0] * 12),
    "next-out-of-range.gme": (["bad-directory", "other-blocks"], [1, 0, 3] + [0] * 12),
    "chain-shared.gme": (["bad-directory", "other-blocks"], [1, 1, 3] + [0] * 12),
    "bad-checksum.gme": (["bad-directory", "other-blocks"], [1, 1, 3] + [0] * 12),
    "unknown-state.gme": (["bad-directory", "other-blocks"], [1, 1, 3] + [0] * 12),
    "realistic.gme": (["other-blocks"], [1, 0, 0, 0, 5, 5, 0, 0, 9] + [0] * 6),
    "raw-card.mcr": ([], None),
    "program-in-block-8.gme": ([], None),
    "program-in-block-1.gme": (["other-blocks"], None),
}

STATE_NAMES = {0x51: "first", 0x52: "middle", 0x53: "last", 0xA0: "free", 0xA1: "deleted", 0xA2: "deleted",
               0xA3: "deleted"}


def card_in(data):
    """Where the card starts in a whole file's bytes, or None."""
    if len(data) == CARD_SIZE and data[:2] == b"MC":
        return 0
    if len(data) == CARD_IMAGE_SIZE and data[GME_HEADER_SIZE:GME_HEADER_SIZE + 2] == b"MC":
        return GME_HEADER_SIZE
    return None


def rule_cut(data):
    """(rom_start, last_data) by the rule, or None."""
    data = data[:CARD_IMAGE_SIZE]
    last = len(data.rstrip(b"\x00")) - 1
    if last < 0:
        return None
    at = data.rfind(b"MCX0", 0, last + 1)
    if at < 82:
        return None
    return at - 82, last


# --- the harness and the engines ------------------------------------------------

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
        for _ in range(100):
            with socket.socket() as attempt:
                if attempt.connect_ex(("127.0.0.1", port)) == 0:
                    break
            time.sleep(0.05)
        driver = webdriver.Remote(command_executor=f"http://127.0.0.1:{port}", options=options)
        driver.file_detector = UselessFileDetector()
        driver.set_window_size(1000, 1200)
        engine = SeleniumEngine(driver, "webkit")
        engine.service = service
        return engine
    raise ValueError(f"unknown engine {name}")


# --- reading the page ----------------------------------------------------------

WAIT_FOR_RESULTS = """
const want = arguments[0];
return new Promise((resolve) => {
  const started = Date.now();
  const poll = () => {
    const done = document.querySelectorAll('#results .result').length === want
      && /gave a PocketStation program/.test(document.getElementById('status').textContent);
    if (done || Date.now() - started > 60000) resolve(done); else setTimeout(poll, 20);
  };
  poll();
});
"""

READ_RESULTS = """
const page = document.getElementById('page').contentDocument;
return Promise.all([...page.querySelectorAll('#results .result')].map(async (result) => {
  const text = (selector) => { const node = result.querySelector(selector); return node ? node.textContent : null; };
  const link = result.querySelector('a.download');
  let bytes = null;
  if (link) {
    const buffer = await (await fetch(link.href)).arrayBuffer();
    let binary = '';
    new Uint8Array(buffer).forEach((b) => { binary += String.fromCharCode(b); });
    bytes = btoa(binary);
  }
  const icon = result.querySelector('.icon');
  const title = result.querySelector('.title');
  const map = result.querySelector('.card-map');
  return {
    name: result.dataset.name, status: result.dataset.status, dataBytes: result.dataset.bytes || null,
    warning: text('.warning'), error: text('.error'), title: text('.title'), offset: text('.offset'),
    titleLang: title ? title.lang : null, iconHidden: icon ? icon.getAttribute('aria-hidden') : null,
    href: link ? link.href : null, download: link ? link.getAttribute('download') : null, bytes,
    icon: icon && icon.tagName === 'CANVAS'
      ? Array.from(icon.getContext('2d').getImageData(0, 0, icon.width, icon.height).data) : null,
    injected: result.querySelectorAll('img, b, script').length,
    maps: result.querySelectorAll('.card-map').length,
    blocks: map ? [...map.querySelectorAll('.block')].map((b) => ({
      block: b.dataset.block, state: b.dataset.state, save: b.dataset.save, inBin: b.dataset.inBin,
      title: b.querySelector('.block-title:not(.continued)') ? b.querySelector('.block-title').textContent : null,
    })) : null,
    notes: [...result.querySelectorAll('.card-note')].map((n) => n.dataset.kind),
    noteTexts: [...result.querySelectorAll('.card-note')].map((n) => n.textContent),
  };
}));
"""


def choose(engine, paths):
    """Chooses files in the page's file input and waits for every result."""
    cleared = engine.run("return document.getElementById('card-files').value;", frame=True)
    check(cleared == "", f"{engine.name}: the page left its file input holding {cleared!r}")
    engine.choose(paths)
    done = engine.run(WAIT_FOR_RESULTS, len(paths), frame=True)
    if not done:
        raise RuntimeError(f"{engine.name}: no result for {[Path(p).name for p in paths][:3]}")


def read_results(engine):
    results = engine.run(READ_RESULTS)
    for result in results:
        result["bytes"] = base64.b64decode(result["bytes"]) if result["bytes"] is not None else None
    return results


# --- what the page must show -------------------------------------------------

def expected_title(rom):
    field = rom[4:68]
    field = field.split(b"\x00", 1)[0]
    try:
        return field.decode("shift_jis").rstrip("\u3000")
    except UnicodeDecodeError:
        return None  # the browser's decoder replaces what is not Shift-JIS


def expected_icon(rom):
    def byte_at(offset):
        return rom[offset] if offset < len(rom) else 0

    def to8(five):
        return (five << 3) | (five >> 2)

    pixels = []
    for pixel in range(256):
        pair = byte_at(0x80 + pixel // 2)
        index = pair >> 4 if pixel & 1 else pair & 0x0F
        colour = byte_at(0x60 + 2 * index) | (byte_at(0x61 + 2 * index) << 8)
        pixels += [to8(colour & 31), to8((colour >> 5) & 31), to8((colour >> 10) & 31), 0 if colour == 0 else 255]
    return pixels


def compare_map(tag, data, page):
    offset = card_in(data)
    check(page["maps"] == (0 if offset is None else 1), f"{tag}: {page['maps']} card maps, a card at {offset}")
    if offset is None or page["maps"] != 1:
        return
    blocks = page["blocks"]
    check([b["block"] for b in blocks] == [str(n) for n in range(1, 16)], f"{tag}: the map's blocks are not 1 to 15")
    cut = rule_cut(data)
    for number, block in enumerate(blocks, 1):
        entry = offset + number * 128
        state = STATE_NAMES.get(int.from_bytes(data[entry:entry + 4], "little"), "unknown")
        check(block["state"] == state, f"{tag}: block {number} is {block['state']}, the directory says {state}")
        start = offset + number * BLOCK_SIZE
        in_bin = "yes" if cut and start <= cut[1] and start + BLOCK_SIZE > cut[0] else "no"
        check(block["inBin"] == in_bin, f"{tag}: block {number} in the .bin: {block['inBin']}, by the rule {in_bin}")
    name = Path(tag.split(": ", 1)[1]).name
    if name in NOTES:
        notes, saves = NOTES[name]
        check(page["notes"] == notes, f"{tag}: notes {page['notes']}, want {notes}")
        if saves is not None:
            got = [int(b["save"]) if b["save"] else 0 for b in blocks]
            check(got == saves, f"{tag}: saves {got}, want {saves}")
    for kind, text in zip(page["notes"], page["noteTexts"]):
        check(len(text) > 20, f"{tag}: the {kind} note says only {text!r}")


def compare(engine, card, cli, page):
    name = card.name
    tag = f"{engine.name}: {name}"
    check(page["name"] == name, f"{tag}: data-name is {page['name']!r}")
    check(page["status"] == cli["status"], f"{tag}: status {page['status']} where romsift gives {cli['status']}")
    check((page["warning"] is not None) == cli["warning"], f"{tag}: warning shown {page['warning']!r}, romsift warns: {cli['warning']}")
    if page["warning"] is not None:
        check(page["warning"] == WARNING, f"{tag}: warning text {page['warning']!r}")
    check(page["error"] == cli["error"], f"{tag}: error {page['error']!r} where romsift says {cli['error']!r}")
    check(page["bytes"] == cli["bytes"], f"{tag}: the download's bytes differ from romsift's output")
    size = card.stat().st_size
    data = card.read_bytes() if size <= CARD_IMAGE_SIZE else b""
    compare_map(tag, data, page)
    if cli["status"] != "written":
        check(page["href"] is None, f"{tag}: a failed card has a download link")
        return
    rom = cli["bytes"]
    check(page["dataBytes"] == str(len(rom)), f"{tag}: data-bytes {page['dataBytes']} for {len(rom)} bytes")
    check(page["href"].startswith("blob:"), f"{tag}: the link is not a blob: URL")
    want_name = (name.rsplit(".", 1)[0] if "." in name[1:] else name) + ".bin"
    check(page["download"] == want_name, f"{tag}: download name {page['download']!r}, want {want_name!r}")
    title = expected_title(rom)
    if title is not None:
        check(page["title"] == title, f"{tag}: title {page['title']!r}, want {title!r}")
        japanese = any("\u3000" <= c <= "\u30ff" or "\u3400" <= c <= "\u9fff" or "\uff00" <= c <= "\uffef" for c in title)
        check(page["titleLang"] == ("ja" if japanese else ""), f"{tag}: title lang {page['titleLang']!r}")
    check(page["injected"] == 0, f"{tag}: the title's text became markup")
    check(page["icon"] == expected_icon(rom), f"{tag}: the icon's pixels differ from the title frame's")
    check(page["iconHidden"] == "true", f"{tag}: the decorative icon is not hidden from assistive technology")
    with card.open("rb") as file:
        cut = rule_cut(file.read(CARD_IMAGE_SIZE))
    check(cut is not None and page["offset"] is not None and page["offset"].startswith(f"0x{cut[0]:X} "),
          f"{tag}: offset {page['offset']!r}, the program starts at {cut}")


SET_WIDTH = "document.getElementById('page').style.width = arguments[0] + 'px';"
OVERFLOW = "return document.documentElement.scrollWidth - document.documentElement.clientWidth;"
DROP_TEXT = """
const before = [document.getElementById('status').textContent, document.getElementById('results').children.length];
const data = new DataTransfer();
data.setData('text/plain', 'not a card');
data.setData('text/uri-list', 'https://example.invalid/card.gme');
document.getElementById('results').dispatchEvent(
  new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
return new Promise((resolve) => setTimeout(() => resolve([before,
  [document.getElementById('status').textContent, document.getElementById('results').children.length]]), 300));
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
AXE_RUN = """
return axe.run(document, { resultTypes: ['violations'] }).then((r) =>
  r.violations.map((v) => v.id + ' (' + v.impact + '): ' + v.nodes.length + ' nodes'));
"""


def test_engine(engine, server, cards, cli, work):
    name = engine.name
    harness_url = f"http://127.0.0.1:{server.port}/harness.html"
    if name == "chromium":
        # From a blank page, with the browser's own start-up pages' log drained.
        engine.open("about:blank")
        engine.driver.get_log("performance")
    engine.open(harness_url)
    for _ in range(200):
        if engine.run("const d = document.getElementById('page').contentDocument;"
                      " return !!d && d.readyState === 'complete' && !!d.getElementById('card-files');"):
            break
        time.sleep(0.05)

    # One card at a time: the whole table.
    for card_name, path in cards.items():
        choose(engine, [path])
        (result,) = read_results(engine)
        compare(engine, path, cli[card_name], result)

    # Several at once: one result each, in the order given.
    several = [cards[n] for n in ("program-in-block-8.gme", "non-zero-no-id.gme", "bare-program.bin",
                                  "empty.gme", "japanese-title.gme", "program-split.gme")]
    choose(engine, several)
    results = read_results(engine)
    check([r["name"] for r in results] == [p.name for p in several], f"{name}: several files: results out of order")
    for path, result in zip(several, results):
        compare(engine, path, cli[path.name], result)
    status = engine.run("return document.getElementById('status').textContent;", frame=True)
    check("Not a valid rom file: non-zero-no-id.gme, empty.gme." in status,
          f"{name}: the summary does not name the failed cards: {status!r}")

    # The same file chosen again after it changed: a fresh answer.
    changing = work / f"changing-{name}.gme"
    shutil.copyfile(cards["realistic.gme"], changing)
    choose(engine, [changing])
    shutil.copyfile(cards["non-zero-no-id.gme"], changing)
    choose(engine, [changing])
    (result,) = read_results(engine)
    check(result["status"] == "failed" and result["error"] == "Not a valid rom file" and result["href"] is None,
          f"{name}: choosing a changed file again kept the old answer: {result['status']} {result['error']}")

    # Files deleted after they were chosen: each is either read in time (its
    # program) or, as the tool says of a file it cannot read, "Input file not
    # valid", with no size warning; never taken for an empty file.
    gone_folder = work / f"gone-{name}"
    gone_folder.mkdir()
    gone = [gone_folder / f"gone-{i:03}.gme" for i in range(300)]
    for path in gone:
        shutil.copyfile(cards["realistic.gme"], path)
    engine.choose(gone)
    for path in gone[-60:]:
        path.unlink()
    engine.run(WAIT_FOR_RESULTS, len(gone), frame=True)
    results = read_results(engine)
    unreadable = 0
    for result in results[-60:]:
        read_in_time = result["status"] == "written" and result["warning"] is None
        unreadable += result["error"] == "Input file not valid" and result["warning"] is None
        check(read_in_time or (result["error"] == "Input file not valid" and result["warning"] is None),
              f"{name}: {result['name']}, deleted after it was chosen, shows {result['warning']!r} {result['error']!r}")
    print(f"{name}: of 60 files deleted after they were chosen, {unreadable} were read after they were gone")
    shutil.rmtree(gone_folder)

    # A drop that holds no file changes nothing.
    choose(engine, [cards["realistic.gme"]])
    before, after = engine.run(DROP_TEXT, frame=True)
    check(before == after, f"{name}: a text drop changed the page from {before} to {after}")

    # Narrow screens: no sideways scrolling, the map included.
    for width in (320, 360):
        engine.run(SET_WIDTH, width)
        time.sleep(0.2)
        overflow = engine.run(OVERFLOW, frame=True)
        check(overflow == 0, f"{name}: {overflow} px of sideways scroll at {width} px wide")
        if name == "chromium" and width == 360:
            engine.screenshot(work / "page-360.png")
    engine.run(SET_WIDTH, 900)

    # Accessibility, with a card's map and notes on the page.
    choose(engine, [cards["program-split.gme"], cards["japanese-title.gme"], cards["non-zero-no-id.gme"]])
    engine.run((HERE / "node_modules" / "axe-core" / "axe.min.js").read_text() + "\nreturn true;", frame=True)
    violations = engine.run(AXE_RUN, frame=True)
    print(f"{name}: axe-core found {len(violations)} violations{': ' if violations else ''}{'; '.join(violations)}")
    check(not violations, f"{name}: axe-core violations: {violations}")
    if name == "chromium":
        engine.screenshot(work / "page-900.png")

    # Hundreds at once: the page keeps up, in order, each in its own words.
    crowd_folder = work / f"crowd-{name}"
    crowd_folder.mkdir()
    kinds = [cards["bare-program.bin"], cards["empty.gme"], cards["non-zero-no-id.gme"], cards["realistic.gme"]]
    crowd = []
    for i in range(300):
        path = crowd_folder / f"card-{i:03}{kinds[i % len(kinds)].suffix}"
        os.symlink(kinds[i % len(kinds)], path)
        crowd.append(path)
    engine.run(TIME_NEXT_BATCH, frame=True)
    choose(engine, crowd)
    timing = engine.run("return window.romsiftTiming;", frame=True)
    print(f"{name}: 300 cards to their final status in {timing:.0f} ms")
    results = read_results(engine)
    check([r["name"] for r in results] == [p.name for p in crowd], f"{name}: 300 files: names or order differ")
    for path, result in zip(crowd, results):
        want = cli[kinds[int(path.stem[-3:]) % len(kinds)].name]
        check(result["status"] == want["status"] and result["error"] == want["error"]
              and result["bytes"] == want["bytes"], f"{name}: 300 files: {path.name} differs from romsift")


def test_without_webassembly(home, server):
    """Chromium with WebAssembly switched off: the chooser off, the reason kept."""
    engine = start_engine("chromium", home, ["--js-flags=--jitless"])
    try:
        engine.open(f"http://127.0.0.1:{server.port}/harness.html")
        time.sleep(1)
        state = engine.run("""
          const input = document.getElementById('card-files');
          const file = new File([new Uint8Array(134976)], 'dropped.gme');
          const data = new DataTransfer();
          data.items.add(file);
          document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
          return new Promise((resolve) => setTimeout(() => resolve([input.disabled,
            document.getElementById('status').textContent, document.getElementById('results').children.length]), 500));
        """, frame=True)
        disabled, status, shown = state
        check(disabled, "no WebAssembly: the file chooser is still enabled")
        check("cannot run the WebAssembly core" in status and shown == 0,
              f"no WebAssembly: a drop replaced the reason: {status!r}, {shown} results")
    finally:
        engine.quit()


def test_chromium_extras(engine, server, page, cards, cli):
    """Chromium only: no request but the page's own, and the page from disk."""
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
    engine.open(page.resolve().as_uri())
    engine.in_frame = True  # the page is the top document here
    engine.choose([cards["realistic.gme"]])
    done = engine.run(WAIT_FOR_RESULTS, 1, frame=True)
    size = engine.run("const r = document.querySelector('.result'); return r && r.dataset.bytes;", frame=True)
    check(done and size == str(len(cli["realistic.gme"]["bytes"])), f"chromium: from disk, the result holds {size} bytes")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--engine", required=True, choices=("chromium", "firefox", "webkit"))
    parser.add_argument("--page", required=True, type=Path)
    parser.add_argument("--romsift", required=True)
    parser.add_argument("--make-sample-cards", required=True)
    parser.add_argument("--work", required=True, type=Path)
    parser.add_argument("--real-program", help="a real PocketStation program to put on a card of the table")
    args = parser.parse_args()

    work = args.work
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    site = work / "site"
    site.mkdir()
    shutil.copyfile(args.page, site / "romsift.html")
    (site / "harness.html").write_text(HARNESS)
    cards = make_cards(args.make_sample_cards, work, args.real_program)
    print(f"{len(cards)} cards" + (f", one around {args.real_program}" if args.real_program else ", none real"))
    cli = {name: run_cli(args.romsift, path, work) for name, path in cards.items()}

    server = Server(site)
    home = Path(tempfile.mkdtemp(prefix=f"romsift-{args.engine}-"))
    os.environ["HOME"] = str(home)
    engine = start_engine(args.engine, home)
    try:
        test_engine(engine, server, cards, cli, work)
        if args.engine == "chromium":
            test_chromium_extras(engine, server, site / "romsift.html", cards, cli)
    finally:
        engine.quit()
    if args.engine == "chromium":
        test_without_webassembly(home / "no-wasm", server)
    server.close()
    shutil.rmtree(home, ignore_errors=True)

    print(f"{args.engine}: {passes} checks passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
