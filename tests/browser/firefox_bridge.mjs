// Drives Firefox ESR for page_test.py, which cannot: puppeteer-core over
// WebDriver BiDi. One JSON request a line on standard input, one JSON answer
// a line on standard output ({"value": ...} or {"error": "..."}):
//   {"op": "open", "url": URL}
//   {"op": "choose", "paths": [PATH, ...]}      the page frame's file input
//   {"op": "run", "script": BODY, "args": [...], "frame": true|false}
//   {"op": "screenshot", "path": PATH}
//   {"op": "quit"}
// BODY is a function body, as WebDriver's Execute Script takes it: it reads
// `arguments`, and may return a promise.
//   node firefox_bridge.mjs FIREFOX_BINARY PROFILE_DIR
import { createInterface } from "node:readline";
import puppeteer from "puppeteer-core";

const [executablePath, userDataDir] = process.argv.slice(2);
const browser = await puppeteer.launch({
  browser: "firefox",
  executablePath,
  userDataDir,
  headless: true,
  defaultViewport: { width: 1000, height: 1200 },
});
const page = (await browser.pages())[0] || (await browser.newPage());

function pageFrame() {
  const frame = page.frames().find((f) => f.url().endsWith("/romsift.html"));
  if (!frame) throw new Error("no romsift.html frame in the harness");
  return frame;
}

const operations = {
  async open({ url }) {
    await page.goto(url, { waitUntil: "load" });
    return null;
  },
  async choose({ paths }) {
    const handle = await pageFrame().$("#card-files");
    await handle.uploadFile(...paths);
    return null;
  },
  async run({ script, args, frame }) {
    const where = frame ? pageFrame() : page;
    // A string, so that it runs as the driver's own script, outside the page's
    // Content-Security-Policy.
    return where.evaluate(`(function () { ${script} }).apply(null, ${JSON.stringify(args || [])})`);
  },
  async screenshot({ path }) {
    await page.screenshot({ path });
    return null;
  },
  async quit() {
    await browser.close();
    process.exit(0);
  },
};

const lines = createInterface({ input: process.stdin });
for await (const line of lines) {
  const request = JSON.parse(line);
  let answer;
  try {
    answer = { value: (await operations[request.op](request)) ?? null };
  } catch (error) {
    answer = { error: String(error && error.stack ? error.stack : error) };
  }
  process.stdout.write(JSON.stringify(answer) + "\n");
}
await browser.close();
