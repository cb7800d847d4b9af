#!/usr/bin/python3
"""The one-file page in headless Chromium, against the command-line tool.

For every card of a table made by the project's fixtures, the page's result
(status, warning, error words, the bytes behind its download link) must be
what the built romsift binary gives for the same file. The page must also
show the program's title, icon and offset, work from file://, and make no
request but the one for itself. A screenshot of three results is saved.

  page_test.py --page build-web/romsift.html --romsift build/romsift \
               --make-sample-cards build/make_sample_cards --work DIR

Needs Debian's chromium, chromium-driver and python3-selenium; exits 77
(skipped) when they are not installed, or 1 when CI is set: CI must not pass
a test it did not run.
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

def skip(reason):
    """Ends the test as skipped, or as failed under CI."""
    if os.environ.get("CI"):
        print(f"FAILED: CI is set and {reason}")
        sys.exit(1)
    print(f"skipped: {reason}")
    sys.exit(77)


try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    skip("python3-selenium is not installed")

CARD_IMAGE_SIZE = 134_976
WARNING = "WARNING: Not a valid Pocket MuuMuu rom file"
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"

failures = []
passes = 0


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

def make_cards(make_sample_cards, work):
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
    write("one-byte-long.gme", realistic + b"\x00")
    write("no extension", realistic)
    # Several gigabytes on disk, sparse: the page reads only a card's worth.
    huge = extra / "huge.gme"
    huge.write_bytes(realistic)
    os.truncate(huge, (4 << 30) + CARD_IMAGE_SIZE)
    cards["huge.gme"] = huge
    return cards


# --- the page ----------------------------------------------------------------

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


def start_browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-dev-shm-usage", f"--user-data-dir={profile}", "--window-size=900,1100"):
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
    return webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)


def choose(driver, paths):
    """Chooses files in the page's file input and waits for every result."""
    driver.execute_script("document.getElementById('card-files').value = '';")
    driver.find_element(By.ID, "card-files").send_keys("\n".join(str(p) for p in paths))
    WebDriverWait(driver, 60).until(
        lambda d: d.execute_script(
            "return document.querySelectorAll('#results .result').length === arguments[0]"
            " && /gave a PocketStation program/.test(document.getElementById('status').textContent);",
            len(paths)))


READ_RESULTS = """
const done = arguments[arguments.length - 1];
Promise.all([...document.querySelectorAll('#results .result')].map(async (result) => {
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
  return {
    name: result.dataset.name, status: result.dataset.status, dataBytes: result.dataset.bytes || null,
    warning: text('.warning'), error: text('.error'), title: text('.title'), offset: text('.offset'),
    href: link ? link.href : null, download: link ? link.getAttribute('download') : null, bytes,
    icon: icon && icon.tagName === 'CANVAS'
      ? Array.from(icon.getContext('2d').getImageData(0, 0, icon.width, icon.height).data) : null,
    injected: result.querySelectorAll('img, b, script').length,
  };
})).then(done, (error) => done({ error: String(error) }));
"""


def read_results(driver):
    results = driver.execute_async_script(READ_RESULTS)
    if isinstance(results, dict):
        raise RuntimeError(results["error"])
    for result in results:
        result["bytes"] = base64.b64decode(result["bytes"]) if result["bytes"] is not None else None
    return results


# --- what the page must show beside a program ---------------------------------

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


def compare(card, cli, page):
    name = card.name
    check(page["name"] == name, f"{name}: data-name is {page['name']!r}")
    check(page["status"] == cli["status"], f"{name}: status {page['status']} where romsift gives {cli['status']}")
    check((page["warning"] is not None) == cli["warning"], f"{name}: warning shown {page['warning']!r}, romsift warns: {cli['warning']}")
    if page["warning"] is not None:
        check(page["warning"] == WARNING, f"{name}: warning text {page['warning']!r}")
    check(page["error"] == cli["error"], f"{name}: error {page['error']!r} where romsift says {cli['error']!r}")
    check(page["bytes"] == cli["bytes"], f"{name}: the download's bytes differ from romsift's output")
    if cli["status"] != "written":
        check(page["href"] is None, f"{name}: a failed card has a download link")
        return
    rom = cli["bytes"]
    check(page["dataBytes"] == str(len(rom)), f"{name}: data-bytes {page['dataBytes']} for {len(rom)} bytes")
    check(page["href"].startswith("blob:"), f"{name}: the link is not a blob: URL")
    want_name = (name.rsplit(".", 1)[0] if "." in name[1:] else name) + ".bin"
    check(page["download"] == want_name, f"{name}: download name {page['download']!r}, want {want_name!r}")
    title = expected_title(rom)
    if title is not None:
        check(page["title"] == title, f"{name}: title {page['title']!r}, want {title!r}")
    check(page["injected"] == 0, f"{name}: text from the file became markup")
    check(page["icon"] == expected_icon(rom), f"{name}: the icon's pixels differ")
    with open(card, "rb") as file:
        start = file.read(CARD_IMAGE_SIZE).rfind(rom[:86])
    check(page["offset"] is not None and page["offset"].startswith(f"0x{start:X} "),
          f"{name}: offset {page['offset']!r}, the program starts at 0x{start:X}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", required=True, type=Path)
    parser.add_argument("--romsift", required=True)
    parser.add_argument("--make-sample-cards", required=True)
    parser.add_argument("--work", required=True, type=Path)
    args = parser.parse_args()
    for program in (CHROMIUM, CHROMEDRIVER):
        if not os.access(program, os.X_OK):
            skip(f"{program} is not installed")

    work = args.work
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    cards = make_cards(args.make_sample_cards, work)
    cli = {name: run_cli(args.romsift, path, work) for name, path in cards.items()}

    server = Server(args.page.parent)
    home = Path(tempfile.mkdtemp(prefix="romsift-chromium-"))
    os.environ["HOME"] = str(home)
    driver = start_browser(home / "profile")
    try:
        # From a blank page, with the browser's own start-up pages' log drained.
        driver.get("about:blank")
        driver.get_log("performance")
        page_url = f"http://127.0.0.1:{server.port}/{args.page.name}"
        driver.get(page_url)
        WebDriverWait(driver, 20).until(lambda d: d.execute_script("return document.readyState") == "complete")

        # The keyboard reaches the file chooser first.
        ActionChains(driver).send_keys(Keys.TAB).perform()
        focused = driver.execute_script("return document.activeElement.id;")
        check(focused == "card-files", f"the first Tab focuses {focused!r}, not the file chooser")

        # One card at a time: the whole table.
        for name, path in cards.items():
            choose(driver, [path])
            (result,) = read_results(driver)
            compare(path, cli[name], result)

        # Several at once: one result each, in the order given.
        several = [cards[n] for n in ("program-in-block-8.gme", "non-zero-no-id.gme", "bare-program.bin",
                                      "empty.gme", "japanese-title.gme")]
        choose(driver, several)
        results = read_results(driver)
        check([r["name"] for r in results] == [p.name for p in several], "several files: results out of order")
        for path, result in zip(several, results):
            compare(path, cli[path.name], result)

        # Hundreds at once: the page keeps up, in order, each in its own words.
        crowd_folder = work / "crowd"
        crowd_folder.mkdir()
        kinds = [cards["bare-program.bin"], cards["empty.gme"], cards["non-zero-no-id.gme"]]
        crowd = []
        for i in range(300):
            path = crowd_folder / f"card-{i:03}{kinds[i % 3].suffix}"
            os.symlink(kinds[i % 3], path)
            crowd.append(path)
        choose(driver, crowd)
        results = read_results(driver)
        check([r["name"] for r in results] == [p.name for p in crowd], "300 files: names or order differ")
        for path, result in zip(crowd, results):
            want = cli[kinds[int(path.stem[-3:]) % 3].name]
            check(result["status"] == want["status"] and result["error"] == want["error"]
                  and result["bytes"] == want["bytes"], f"300 files: {path.name} differs from romsift")

        # Time from choosing a card to its result, as the page sees it.
        driver.execute_script("""
            window.timings = [];
            const input = document.getElementById('card-files');
            input.addEventListener('change', () => {
              const start = performance.now();
              new MutationObserver((changes, observer) => {
                if (document.querySelector('#results .result')) {
                  window.timings.push(performance.now() - start);
                  observer.disconnect();
                }
              }).observe(document.getElementById('results'), { childList: true });
            });""")
        for name in ("realistic.gme", "huge.gme"):
            times = []
            for _ in range(5):
                choose(driver, [cards[name]])
                times.append(driver.execute_script("return window.timings[window.timings.length - 1];"))
            print(f"time from choosing {name} to its result: median {sorted(times)[2]:.1f} ms (5 runs)")

        # Three results for the eye: a title and icon, the warning, a failure.
        choose(driver, [cards["japanese-title.gme"], cards["bare-program.bin"], cards["non-zero-no-id.gme"]])
        driver.save_screenshot(str(work / "romsift-page.png"))
        driver.set_window_size(360, 900)
        driver.save_screenshot(str(work / "romsift-page-narrow.png"))
        width = driver.execute_script("return document.documentElement.scrollWidth;")
        check(width <= 360, f"the page is {width} pixels wide on a 360-pixel screen")
        driver.set_window_size(900, 1100)

        # No request but the page's own.
        urls = []
        for entry in driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                urls.append(message["params"]["request"]["url"])
        foreign = [u for u in urls if u != page_url and not u.startswith(("blob:", "data:"))]
        check(not foreign, f"requests other than the page's own: {foreign}")
        check(server.requests == ["/" + args.page.name], f"the server was asked for {server.requests}")

        # Opened from disk, it works the same.
        driver.get(args.page.resolve().as_uri())
        choose(driver, [cards["realistic.gme"]])
        (result,) = read_results(driver)
        compare(cards["realistic.gme"], cli["realistic.gme"], result)
    finally:
        driver.quit()
        server.close()
        shutil.rmtree(home, ignore_errors=True)

    print(f"{passes} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
