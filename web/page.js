// romsift in the browser: each chosen or dropped card image goes through the
// command line's own C++ core (WebAssembly, inlined below), and gets a result
// in the command line's own words. Nothing leaves the page: files are read
// here and the ROM images are offered as local downloads.
"use strict";

(function () {
  const WARNING = "WARNING: Not a valid Pocket MuuMuu rom file";
  const NOT_READABLE = "Input file not valid";
  const NO_PROGRAM = "Not a valid rom file";

  // Where the header frame that opens a PocketStation file keeps its title
  // (Shift-JIS, 64 bytes), its 16-colour palette and its first icon frame.
  const TITLE_OFFSET = 4;
  const TITLE_SIZE = 64;
  const PALETTE_OFFSET = 0x60;
  const ICON_OFFSET = 0x80;
  const ICON_SIDE = 16;

  const WASM_BASE64 = "@ROMSIFT_WASM_BASE64@";

  const input = document.getElementById("card-files");
  const dropZone = document.getElementById("drop-zone");
  const results = document.getElementById("results");
  const status = document.getElementById("status");
  let downloadUrls = [];
  let batch = 0; // a newer choice supersedes one still being worked through

  const core = (async () => {
    const bytes = Uint8Array.from(atob(WASM_BASE64), (c) => c.charCodeAt(0));
    const { instance } = await WebAssembly.instantiate(bytes, {});
    instance.exports._initialize();
    return instance.exports;
  })();

  // The output name: the card's name with ".bin" for its extension.
  function binName(name) {
    const dot = name.lastIndexOf(".");
    return (dot > 0 ? name.slice(0, dot) : name) + ".bin";
  }

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text; // never parsed as HTML
    return node;
  }

  function decodeTitle(rom) {
    const field = rom.subarray(TITLE_OFFSET, TITLE_OFFSET + TITLE_SIZE);
    const end = field.indexOf(0);
    const text = new TextDecoder("shift_jis").decode(end < 0 ? field : field.subarray(0, end));
    return text.replace(/\u3000+$/, "");
  }

  // 4 bits a pixel, low nibble first; palette entries are 15-bit colours,
  // red in the low bits; 0x0000 is transparent, as the console draws it.
  function drawIcon(rom) {
    const canvas = element("canvas", "icon");
    canvas.width = ICON_SIDE;
    canvas.height = ICON_SIDE;
    canvas.setAttribute("role", "img");
    canvas.setAttribute("aria-label", "program icon");
    const context = canvas.getContext("2d");
    const image = context.createImageData(ICON_SIDE, ICON_SIDE);
    const byteAt = (offset) => (offset < rom.length ? rom[offset] : 0);
    for (let pixel = 0; pixel < ICON_SIDE * ICON_SIDE; pixel++) {
      const pair = byteAt(ICON_OFFSET + (pixel >> 1));
      const index = pixel & 1 ? pair >> 4 : pair & 0x0f;
      const colour = byteAt(PALETTE_OFFSET + 2 * index) | (byteAt(PALETTE_OFFSET + 2 * index + 1) << 8);
      const to8 = (five) => (five << 3) | (five >> 2);
      image.data.set([to8(colour & 31), to8((colour >> 5) & 31), to8((colour >> 10) & 31), colour === 0 ? 0 : 255],
        4 * pixel);
    }
    context.putImageData(image, 0, 0);
    return canvas;
  }

  function formatCount(n) {
    return n.toLocaleString("en-US");
  }

  // What the command line does with this file: the same checks in the same
  // order, the same rule, the same bytes.
  async function extractFile(file) {
    const exports = await core;
    const capacity = exports.card_image_size();
    let loaded;
    try {
      loaded = new Uint8Array(await file.slice(0, capacity).arrayBuffer());
    } catch (error) {
      return { failed: NOT_READABLE }; // a folder, a file gone or unreadable
    }
    const outcome = { warning: file.size !== capacity };
    new Uint8Array(exports.memory.buffer, exports.card_buffer(), loaded.length).set(loaded);
    const padded = exports.extract(loaded.length);
    if (padded === 0) {
      outcome.failed = NO_PROGRAM;
      return outcome;
    }
    outcome.rom = new Uint8Array(exports.memory.buffer, exports.rom_buffer(), padded).slice();
    outcome.start = exports.rom_start();
    return outcome;
  }

  function showResult(file, outcome) {
    const result = element("article", "result");
    result.dataset.name = file.name;
    result.dataset.status = outcome.rom ? "written" : "failed";
    result.append(element("h2", "name", file.name));
    if (outcome.warning) result.append(element("p", "warning", WARNING));
    if (!outcome.rom) {
      result.append(element("p", "error", outcome.failed));
      results.append(result);
      return;
    }
    result.dataset.bytes = String(outcome.rom.length);
    const found = element("div", "found");
    found.append(drawIcon(outcome.rom));
    const details = element("div", "details");
    const title = element("p", "title", decodeTitle(outcome.rom));
    title.lang = "ja";
    const where = element("p", "where", "Program found at offset ");
    where.append(element("span", "offset", "0x" + outcome.start.toString(16).toUpperCase() +
      " (" + formatCount(outcome.start) + ")"), " of the file.");
    const url = URL.createObjectURL(new Blob([outcome.rom], { type: "application/octet-stream" }));
    downloadUrls.push(url);
    const link = element("a", "download", "Download " + binName(file.name));
    link.href = url;
    link.download = binName(file.name);
    const size = element("p", "size");
    size.append(link, " (" + formatCount(outcome.rom.length) + " bytes)");
    details.append(title, where, size);
    found.append(details);
    result.append(found);
    results.append(result);
  }

  async function handleFiles(fileList) {
    const files = Array.from(fileList);
    const thisBatch = ++batch;
    downloadUrls.forEach((url) => URL.revokeObjectURL(url));
    downloadUrls = [];
    results.replaceChildren();
    status.textContent = files.length === 1 ? "Reading 1 file\u2026" : "Reading " + files.length + " files\u2026";
    let written = 0;
    for (const file of files) {
      let outcome;
      try {
        outcome = await extractFile(file);
      } catch (error) {
        outcome = { failed: NOT_READABLE };
      }
      if (thisBatch !== batch) return;
      if (outcome.rom) written++;
      showResult(file, outcome);
    }
    status.textContent = written + " of " + files.length + (files.length === 1 ? " file" : " files") +
      " gave a PocketStation program.";
  }

  input.addEventListener("change", () => {
    handleFiles(input.files);
  });
  // Files may be dropped anywhere on the page (else the browser would open them).
  for (const type of ["dragenter", "dragover"]) {
    document.addEventListener(type, (event) => {
      event.preventDefault();
      dropZone.classList.add("dragging");
    });
  }
  document.addEventListener("dragleave", (event) => {
    if (event.relatedTarget === null) dropZone.classList.remove("dragging");
  });
  document.addEventListener("drop", (event) => {
    event.preventDefault();
    dropZone.classList.remove("dragging");
    handleFiles(event.dataTransfer.files);
  });
  core.catch(() => {
    status.textContent = "This browser cannot run the WebAssembly core of this page.";
  });
})();
