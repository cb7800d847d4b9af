// romsift in the browser: each chosen or dropped card image goes through the
// command line's own C++ core (WebAssembly, inlined below), and gets a result
// in the command line's own words, with what the core finds wrong in the
// program's header, and the program put back on a fresh card as
// romsift-pack would. Where the file holds a whole memory card, a map of its
// blocks shows which of them went into the .bin. The core knows the card;
// this script only puts what it says into words. Nothing leaves the page:
// files are read here and everything is offered as local downloads.
"use strict";

(function () {
  const WARNING = "WARNING: Not a valid Pocket MuuMuu rom file";
  const NOT_READABLE = "Input file not valid";
  const NO_PROGRAM = "Not a valid rom file";

  // Where the title frame that opens every save keeps its title (Shift-JIS,
  // 64 bytes), its 16-colour palette and its first icon frame.
  const TITLE_OFFSET = 4;
  const TITLE_SIZE = 64;
  const PALETTE_OFFSET = 0x60;
  const ICON_OFFSET = 0x80;
  const ICON_SIDE = 16;

  // Words for what the core reports; the core knows the card, the page only says it.
  const STATE_WORDS = { free: "free", first: "first block", middle: "middle block", last: "last block",
    "deleted-first": "deleted", "deleted-middle": "deleted", "deleted-last": "deleted", unknown: "unknown state" };
  const PROBLEM_WORDS = {
    "header-check-byte": "the card header's check byte is wrong",
    "entry-check-byte": "some directory entries' check bytes are wrong",
    "unknown-state": "some blocks have a state no card uses",
    "next-out-of-range": "a save names a next block that does not exist",
    "chain-loops": "a save's chain of blocks comes back on itself",
    "chain-shared": "a save's chain runs into a block another save holds",
    "chain-enters-free": "a save's chain runs into a block that is not marked as part of a save",
    "ends-on-middle": "a save's chain ends on a block marked as a middle block",
    "last-links-on": "a block marked as a save's last links on to another",
    "stray-block": "a block marked as part of a save belongs to none",
    "size-mismatch": "a save's size does not match its chain of blocks",
  };
  const CHECK_WORDS = {
    "icon-flag": "Its icon flag is not one the PlayStation accepts (1 to 3 icon frames), so the console treats it as corrupt.",
    "no-exec-icon": "Its header lists no icon for the PocketStation's menu.",
    "entry-outside": "Its entry point is not in the program's code (it points into the header or past the end), so it cannot run.",
    "icon-outside": "An icon its header lists has no frames or lies outside the file.",
    "name-not-p": "Its name on the card has no \u201cP\u201d as its 7th character, so the PocketStation's menu does not list it.",
  };

  const SUMMARY_NAMES = 10; // failed files the summary names before "and N more"
  const READ_AT_ONCE = 256; // files read concurrently: reads mostly wait on the browser, and each holds at most a card (35 MB in all)

  const WASM_BASE64 = "@ROMSIFT_WASM_BASE64@";

  const input = document.getElementById("card-files");
  const dropZone = document.getElementById("drop-zone");
  const results = document.getElementById("results");
  const status = document.getElementById("status");
  let downloadUrls = [];
  let batch = 0; // a newer choice supersedes one still being worked through
  let coreStarted = null;
  let coreFailed = false;
  let coreExports = null; // once the core has started: for the work a click asks for, which cannot wait

  // The core is compiled once, when the page is idle or a file comes, so
  // that loading the page never waits for it.
  function core() {
    if (!coreStarted) {
      coreStarted = (async () => {
        const text = atob(WASM_BASE64);
        const bytes = new Uint8Array(text.length);
        for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
        // Streaming compilation runs off the page's thread where the browser has it.
        const { instance } = typeof WebAssembly.instantiateStreaming === "function"
          ? await WebAssembly.instantiateStreaming(new Response(bytes, { headers: { "Content-Type": "application/wasm" } }), {})
          : await WebAssembly.instantiate(bytes, {});
        instance.exports._initialize();
        coreExports = instance.exports;
        return instance.exports;
      })();
      coreStarted.catch(disable);
    }
    return coreStarted;
  }

  // Without WebAssembly (switched off, or a browser too old) nothing can be
  // read: say so, and keep the chooser from promising otherwise.
  function disable() {
    coreFailed = true;
    input.disabled = true;
    dropZone.classList.add("disabled");
    status.textContent = "This browser cannot run the WebAssembly core of this page, so it cannot read card images.";
  }

  // A file's name without its extension.
  function stem(name) {
    const dot = name.lastIndexOf(".");
    return dot > 0 ? name.slice(0, dot) : name;
  }

  // The output name: the card's name with ".bin" for its extension.
  function binName(name) {
    return stem(name) + ".bin";
  }

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text; // never parsed as HTML
    return node;
  }

  const REPORT_TEXT = new TextDecoder(); // the core's reports are ASCII JSON

  // One formatter for every count: toLocaleString would make one per call.
  const COUNTS = new Intl.NumberFormat("en-US");
  function formatCount(n) {
    return COUNTS.format(n);
  }

  // A save's title, from the title frame at `offset` of `bytes`.
  function decodeTitle(bytes, offset) {
    const field = bytes.subarray(offset + TITLE_OFFSET, offset + TITLE_OFFSET + TITLE_SIZE);
    const end = field.indexOf(0);
    const text = new TextDecoder("shift_jis").decode(end < 0 ? field : field.subarray(0, end));
    return text.replace(/\u3000+$/, "");
  }

  // A title element, marked Japanese only where it holds Japanese script, so
  // that a screen reader picks the right voice.
  function titleElement(tag, className, text) {
    const node = element(tag, className, text);
    if (/[\u3000-\u30ff\u3400-\u9fff\uff00-\uffef]/.test(text)) node.lang = "ja";
    return node;
  }

  // The icon of the title frame at `offset`: 4 bits a pixel, low nibble
  // first; palette entries are 15-bit colours, red in the low bits; 0x0000 is
  // transparent, as the console draws it. Decorative: the title says what it is.
  function drawIcon(bytes, offset, className) {
    const canvas = element("canvas", className);
    canvas.width = ICON_SIDE;
    canvas.height = ICON_SIDE;
    canvas.setAttribute("aria-hidden", "true");
    const context = canvas.getContext("2d");
    const image = context.createImageData(ICON_SIDE, ICON_SIDE);
    const byteAt = (at) => (offset + at < bytes.length ? bytes[offset + at] : 0);
    const to8 = (five) => (five << 3) | (five >> 2);
    for (let pixel = 0; pixel < ICON_SIDE * ICON_SIDE; pixel++) {
      const pair = byteAt(ICON_OFFSET + (pixel >> 1));
      const index = pixel & 1 ? pair >> 4 : pair & 0x0f;
      const colour = byteAt(PALETTE_OFFSET + 2 * index) | (byteAt(PALETTE_OFFSET + 2 * index + 1) << 8);
      image.data.set([to8(colour & 31), to8((colour >> 5) & 31), to8((colour >> 10) & 31), colour === 0 ? 0 : 255],
        4 * pixel);
    }
    context.putImageData(image, 0, 0);
    return canvas;
  }

  // What the command line does with this file: the same checks in the same
  // order, the same rule, the same bytes; and what the core reads of the
  // card and would pack. The core's calls run in one go, with no wait
  // between them, so that files read at once never mix.
  async function extractFile(file, size) {
    const exports = await core();
    const capacity = exports.card_image_size();
    const wanted = Math.min(size, capacity);
    let loaded;
    try {
      loaded = new Uint8Array(await file.slice(0, capacity).arrayBuffer());
    } catch {
      return { failed: NOT_READABLE }; // a folder, a file gone or unreadable
    }
    // A file gone since it was chosen reads as empty in some browsers, which
    // then give its size as 0 too: the size it had when chosen tells.
    if (loaded.length !== wanted) return { failed: NOT_READABLE };
    new Uint8Array(exports.memory.buffer, exports.card_buffer(), loaded.length).set(loaded);
    const whole = size === loaded.length;
    const length = exports.read_file(loaded.length, whole);
    const report = JSON.parse(REPORT_TEXT.decode(new Uint8Array(exports.memory.buffer, exports.report_buffer(), length)));
    // The bytes are kept where the map draws the saves' icons from them, and
    // where the cards and the program alone are made from them on demand.
    const outcome = { warning: size !== capacity, report, whole,
      loaded: report.card || (report.pack && report.pack.fits) ? loaded : null };
    if (report.bin === 0) {
      outcome.failed = NO_PROGRAM;
      return outcome;
    }
    outcome.rom = new Uint8Array(exports.memory.buffer, exports.rom_buffer(), report.bin).slice();
    outcome.start = report.start;
    return outcome;
  }

  function saveLabel(card, number) {
    const block = card.blocks[number - 1];
    return block.title || block.name || "block " + number;
  }

  function blockNames(card, numbers) {
    return numbers.map((number) => {
      const block = card.blocks[number - 1];
      return "block " + number + " (" + (block.save ? "\u201c" + saveLabel(card, block.save) + "\u201d"
        : STATE_WORDS[block.state] || block.state) + ")";
    }).join(", ");
  }

  // Plain words for each note the core gives on the card and the cut.
  function noteText(card, note) {
    switch (note.kind) {
      case "bad-directory":
        return "The card's directory is damaged: " +
          card.problems.map((problem) => PROBLEM_WORDS[problem] || "it reports \u201c" + problem + "\u201d").join("; ") +
          ". What it says about the blocks below may be wrong.";
      case "no-entry":
        return "The card's directory lists no save that starts where the program starts, " +
          "so nothing here can tell which blocks are the program's.";
      case "deleted":
        return "The program found lies in blocks the directory marks as deleted.";
      case "not-in-order":
        return "The program's blocks, in the order its directory links them (" + note.blocks.join(", ") +
          "), are not one run in card order, so the .bin, cut from block " + note.blocks[0] +
          " onwards, is not a working program.";
      case "other-blocks":
        return "The .bin also holds blocks that are not the program's: " + blockNames(card, note.blocks) + ".";
      default:
        return "The card has a note this page has no words for: \u201c" + note.kind + "\u201d.";
    }
  }

  // The 15 save blocks in card order: state, the title and icon of each
  // save's first block, the blocks of one save in one colour, and a mark on
  // the blocks whose bytes the .bin holds.
  function cardMap(outcome) {
    const card = outcome.report.card;
    for (const block of card.blocks) {
      if (block.titled) block.title = decodeTitle(outcome.loaded, block.offset);
    }
    const figure = element("figure", "card");
    figure.dataset.form = card.form;
    figure.append(element("figcaption", "card-caption", "The card's 15 save blocks" +
      (outcome.rom ? "; a bar under a block marks bytes that are in the .bin." : ".")));
    const map = element("ol", "card-map");
    map.dataset.form = card.form;
    map.setAttribute("aria-label", "The card's 15 save blocks");
    for (const block of card.blocks) {
      const item = element("li", "block");
      item.dataset.block = String(block.number);
      item.dataset.state = block.state;
      item.dataset.save = block.save ? String(block.save) : "";
      item.dataset.inBin = block.inBin ? "yes" : "no";
      if (block.save) item.style.setProperty("--save-hue", String((block.save * 67) % 360));
      const head = element("span", "block-head");
      head.append(element("span", "block-number", String(block.number)));
      item.append(head);
      if (block.titled) {
        head.append(drawIcon(outcome.loaded, block.offset, "block-icon"));
        item.append(titleElement("span", "block-title", block.title));
      } else if (block.save) {
        item.append(titleElement("span", "block-title continued", "\u2026 " + saveLabel(card, block.save)));
      }
      item.append(element("span", "block-state", (STATE_WORDS[block.state] || block.state) + (block.inBin ? ", in the .bin" : "")));
      map.append(item);
    }
    figure.append(map);
    for (const note of outcome.report.notes) {
      const paragraph = element("p", "card-note", noteText(card, note));
      paragraph.dataset.kind = note.kind;
      figure.append(paragraph);
    }
    return figure;
  }

  // A download link for bytes made here.
  function downloadLink(className, bytes, name, text) {
    const link = element("a", className, text);
    link.href = objectUrl(bytes);
    link.download = name;
    return link;
  }

  function objectUrl(bytes) {
    const url = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
    downloadUrls.push(url);
    return url;
  }

  // A download whose bytes are made only when the link is about to be used
  // (pressed, focused or clicked): hundreds of results then cost no more
  // than their .bin files, and the link's target is there before the
  // browser follows it.
  function lazyDownloadLink(className, name, text, make) {
    const link = element("a", className, text);
    link.href = "#" + encodeURIComponent(name); // a link, reachable by keyboard, until it is made
    link.download = name;
    const prepare = () => {
      if (link.dataset.made) return;
      link.href = objectUrl(make());
      link.dataset.made = "yes";
    };
    for (const type of ["pointerdown", "focus", "click"]) link.addEventListener(type, prepare);
    return link;
  }

  // Runs the core on a result's file again, then `take` on its exports: the
  // core holds only the last file read.
  function againWith(outcome, take) {
    const exports = coreExports;
    new Uint8Array(exports.memory.buffer, exports.card_buffer(), outcome.loaded.length).set(outcome.loaded);
    exports.read_file(outcome.loaded.length, outcome.whole);
    return take(exports);
  }

  const packed = (gme) => (exports) => new Uint8Array(exports.memory.buffer, exports.packed_buffer(), exports.pack(gme)).slice();
  const alone = (exports) => new Uint8Array(exports.memory.buffer, exports.alone_buffer(), exports.program_alone()).slice();

  // The way back: the program on a fresh card, as romsift-pack writes it,
  // and the program alone where the .bin is not a working program.
  function packSection(file, outcome) {
    const pack = outcome.report.pack;
    const section = element("div", "pack");
    if (!pack.fits) {
      section.append(element("p", "pack-too-large", "The program takes " + pack.blocks +
        " blocks and a card holds 15, so it cannot be put on a card."));
      return section;
    }
    const base = stem(file.name);
    const names = pack.name.map((name) => "\u201c" + name + "\u201d").join(", ");
    const cards = element("p", "pack-cards", "On a fresh card, as " + names + ": ");
    const gme = lazyDownloadLink("card-download", base + "-card.gme", base + "-card.gme", () => againWith(outcome, packed(true)));
    gme.dataset.form = "gme";
    const raw = lazyDownloadLink("card-download", base + "-card.mcr", base + "-card.mcr", () => againWith(outcome, packed(false)));
    raw.dataset.form = "raw";
    cards.append(gme, " (a .gme image, " + formatCount(pack.gme) + " bytes) or ", raw,
      " (a raw card, " + formatCount(pack.raw) + " bytes).");
    section.append(cards);
    if (pack.alone > 0) {
      const paragraph = element("p", "pack-alone", "The program alone, its own blocks in order: ");
      paragraph.append(lazyDownloadLink("program-alone", base + "-program.bin", base + "-program.bin", () => againWith(outcome, alone)),
        " (" + formatCount(pack.alone) + " bytes), a working program where the .bin above is not.");
      section.append(paragraph);
    }
    return section;
  }

  // Plain words for each fault the core finds in the program's header.
  function programChecks(outcome) {
    const list = element("ul", "program-checks");
    for (const kind of outcome.report.checks) {
      const item = element("li", "program-check", CHECK_WORDS[kind] || "The program has a fault this page has no words for: \u201c" + kind + "\u201d.");
      item.dataset.kind = kind;
      list.append(item);
    }
    return list;
  }

  function showResult(file, outcome) {
    const result = element("article", "result");
    result.dataset.name = file.name;
    result.dataset.status = outcome.rom ? "written" : "failed";
    result.append(element("h2", "name", file.name));
    if (outcome.warning) result.append(element("p", "warning", WARNING));
    if (!outcome.rom) {
      result.append(element("p", "error", outcome.failed));
    } else {
      result.dataset.bytes = String(outcome.rom.length);
      const found = element("div", "found");
      found.append(drawIcon(outcome.rom, 0, "icon"));
      const details = element("div", "details");
      const title = titleElement("p", "title", decodeTitle(outcome.rom, 0));
      const where = element("p", "where", "Program found at offset ");
      where.append(element("span", "offset", "0x" + outcome.start.toString(16).toUpperCase() +
        " (" + formatCount(outcome.start) + ")"), " of the file.");
      const link = downloadLink("download", outcome.rom, binName(file.name), "Download " + binName(file.name));
      const size = element("p", "size");
      size.append(link, " (" + formatCount(outcome.rom.length) + " bytes)");
      details.append(title, where, size);
      found.append(details);
      result.append(found);
      if (outcome.report.checks.length > 0) {
        result.append(element("p", "checks-lead", "This program may not work on a PocketStation:"), programChecks(outcome));
      }
    }
    if (outcome.report && outcome.report.pack) result.append(packSection(file, outcome));
    if (outcome.report && outcome.report.card) result.append(cardMap(outcome));
    return result;
  }

  // The summary, which a screen reader announces: the count, and which files
  // failed and why.
  function summary(files, outcomes) {
    const written = outcomes.filter((o) => o.rom).length;
    let text = written + " of " + files.length + (files.length === 1 ? " file" : " files") +
      " gave a PocketStation program.";
    for (const reason of [NO_PROGRAM, NOT_READABLE]) {
      const names = files.filter((f, i) => outcomes[i].failed === reason).map((f) => f.name);
      if (names.length === 0) continue;
      // A screen reader reads all of it: a long list is cut to its first ten names.
      const shownNames = names.length > SUMMARY_NAMES
        ? names.slice(0, SUMMARY_NAMES).concat("and " + (names.length - SUMMARY_NAMES) + " more") : names;
      text += " " + reason + ": " + shownNames.join(", ") + ".";
    }
    return text;
  }

  // `files` with their sizes as they were when chosen.
  async function handleFiles(files) {
    if (coreFailed || files.length === 0) return;
    const sizes = files.map((file) => file.size);
    try {
      await core();
    } catch {
      return; // disable() has said why
    }
    const thisBatch = ++batch;
    downloadUrls.forEach((url) => URL.revokeObjectURL(url));
    downloadUrls = [];
    results.replaceChildren();
    status.textContent = files.length === 1 ? "Reading 1 file\u2026" : "Reading " + files.length + " files\u2026";
    const outcomes = new Array(files.length);
    let next = 0; // the next file to read
    let shown = 0; // results shown so far, in the order chosen
    // Results go on screen once a frame, in the order chosen, however the reads finish.
    let frameAsked = false;
    const showReady = () => {
      frameAsked = false;
      if (thisBatch !== batch) return;
      const ready = document.createDocumentFragment();
      while (shown < files.length && outcomes[shown]) ready.append(showResult(files[shown], outcomes[shown++]));
      results.append(ready);
    };
    const reader = async () => {
      while (next < files.length) {
        const index = next++;
        try {
          outcomes[index] = await extractFile(files[index], sizes[index]);
        } catch {
          outcomes[index] = { failed: NOT_READABLE };
        }
        if (thisBatch !== batch) return;
        if (!frameAsked) {
          frameAsked = true;
          requestAnimationFrame(showReady);
        }
      }
    };
    await Promise.all(Array.from({ length: Math.min(READ_AT_ONCE, files.length) }, reader));
    if (thisBatch !== batch) return;
    showReady();
    status.textContent = summary(files, outcomes);
  }

  input.addEventListener("change", () => {
    const files = Array.from(input.files);
    input.value = ""; // so that choosing the same file again reads it again
    handleFiles(files);
  });
  // Files may be dropped anywhere on the page (else the browser would open them).
  for (const type of ["dragenter", "dragover"]) {
    document.addEventListener(type, (event) => {
      event.preventDefault();
      if (!coreFailed) dropZone.classList.add("dragging");
    });
  }
  document.addEventListener("dragleave", (event) => {
    if (event.relatedTarget === null) dropZone.classList.remove("dragging");
  });
  document.addEventListener("drop", (event) => {
    event.preventDefault();
    dropZone.classList.remove("dragging");
    // Text or a link dropped carries no files, and changes nothing.
    const files = event.dataTransfer ? Array.from(event.dataTransfer.files) : [];
    handleFiles(files);
  });

  if (typeof WebAssembly !== "object") {
    disable();
  } else if (typeof requestIdleCallback === "function") {
    requestIdleCallback(core, { timeout: 2000 });
  } else {
    setTimeout(core, 200);
  }
})();
