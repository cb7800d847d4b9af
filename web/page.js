// romsift in the browser: each chosen or dropped card image goes through the
// command line's own C++ core (WebAssembly, inlined below), and gets a result
// in the command line's own words. Where the file holds a whole memory card,
// a map of its blocks shows which of them went into the .bin. Nothing leaves
// the page: files are read here and the ROM images are offered as local
// downloads.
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

  // The card: 15 save blocks of 8,192 bytes after the directory block.
  const BLOCK_SIZE = 8192;
  const SAVE_BLOCKS = 15;
  // The core's block states, in the order it numbers them, as the page names them.
  const STATES = ["free", "first", "middle", "last", "deleted", "deleted", "deleted", "unknown"];
  const DELETED_FIRST = 4;
  const STATE_WORDS = { free: "free", first: "first block", middle: "middle block", last: "last block",
    deleted: "deleted", unknown: "unknown state" };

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

  function formatCount(n) {
    return n.toLocaleString("en-US");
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

  // The card's directory as the core reads it, with each save's title.
  function readDirectory(exports, loaded) {
    const memory = new Uint8Array(exports.memory.buffer);
    const offset = exports.card_offset();
    const blocks = [];
    for (let number = 1; number <= SAVE_BLOCKS; number++) {
      const code = exports.block_state(number);
      const namePointer = exports.block_file_name(number);
      const fileName = String.fromCharCode(...memory.subarray(namePointer, memory.indexOf(0, namePointer)));
      const start = offset + number * BLOCK_SIZE;
      const block = { number, state: STATES[code] || "unknown", deletedFirst: code === DELETED_FIRST,
        save: exports.block_save(number), next: exports.block_next(number) + 1, fileName, start,
        end: start + BLOCK_SIZE };
      const titled = loaded[start] === 0x53 && loaded[start + 1] === 0x43; // "SC"
      if (block.save === number && titled) block.title = decodeTitle(loaded, start);
      blocks.push(block);
    }
    return { offset, blocks, problems: exports.directory_problems() };
  }

  // What the command line does with this file: the same checks in the same
  // order, the same rule, the same bytes. The core's calls run in one go,
  // with no wait between them, so that files read at once never mix.
  async function extractFile(file, size) {
    const exports = await core();
    const capacity = exports.card_image_size();
    const wanted = Math.min(size, capacity);
    let loaded;
    try {
      loaded = new Uint8Array(await file.slice(0, capacity).arrayBuffer());
    } catch (error) {
      return { failed: NOT_READABLE }; // a folder, a file gone or unreadable
    }
    // A file gone since it was chosen reads as empty in some browsers, which
    // then give its size as 0 too: the size it had when chosen tells.
    if (loaded.length !== wanted) return { failed: NOT_READABLE };
    const outcome = { warning: size !== capacity };
    new Uint8Array(exports.memory.buffer, exports.card_buffer(), loaded.length).set(loaded);
    if (exports.read_card(loaded.length, size === loaded.length)) {
      outcome.card = readDirectory(exports, loaded);
      outcome.loaded = loaded; // for the saves' icons
    }
    const padded = exports.extract(loaded.length);
    if (padded === 0) {
      outcome.failed = NO_PROGRAM;
      return outcome;
    }
    outcome.rom = new Uint8Array(exports.memory.buffer, exports.rom_buffer(), padded).slice();
    outcome.start = exports.rom_start();
    outcome.lastData = exports.last_data();
    return outcome;
  }

  function saveLabel(block) {
    return block.title || block.fileName || "block " + block.number;
  }

  // Plain words on what the .bin holds, from the directory and the rule's cut.
  function cardNotes(card, outcome) {
    const notes = [];
    if (card.problems !== 0) {
      const words = [];
      if (card.problems & 1) words.push("the card header's check byte is wrong");
      if (card.problems & 2) words.push("some directory entries' check bytes are wrong");
      if (card.problems & 4) words.push("some blocks have a state no card uses");
      if (card.problems & 8) words.push("a save names a next block that does not exist");
      if (card.problems & 16) words.push("a save's chain of blocks comes back on itself");
      if (card.problems & 32) words.push("two saves claim the same block");
      notes.push(["bad-directory", "The card's directory is damaged: " + words.join("; ") +
        ". What it says about the blocks below may be wrong."]);
    }
    if (!outcome.rom) return notes;
    const inBin = card.blocks.filter((b) => b.start <= outcome.lastData && b.end > outcome.start);
    const first = card.blocks.find((b) => b.start <= outcome.start && outcome.start < b.end);
    const startsSave = first && first.start === outcome.start && first.save === first.number &&
      (first.state === "first" || first.deletedFirst);
    if (!startsSave) {
      notes.push(["no-entry", "The card's directory lists no save that starts where the program starts, " +
        "so nothing here can tell which blocks are the program's."]);
      return notes;
    }
    if (first.deletedFirst) {
      notes.push(["deleted", "The program found lies in blocks the directory marks as deleted."]);
    }
    // The program's blocks in the order its chain links them, which is the
    // order its bytes run in.
    const own = [first];
    for (let at = first; at.next >= 1 && at.next <= SAVE_BLOCKS; ) {
      at = card.blocks[at.next - 1];
      if (at.save !== first.number || own.includes(at)) break; // the reader ended the chain here
      own.push(at);
    }
    const inOrder = own.every((b, i) => b.number === first.number + i);
    if (!inOrder) {
      notes.push(["not-in-order", "The program's blocks (" + own.map((b) => b.number).join(", ") +
        ") are not one run in card order, so the .bin, cut from block " + first.number +
        " onwards, is not a working program."]);
    }
    const others = inBin.filter((b) => b.save !== first.number);
    if (others.length > 0) {
      const names = others.map((block) => "block " + block.number + " (" + (block.save
        ? "\u201c" + saveLabel(card.blocks[block.save - 1]) + "\u201d" : block.state) + ")");
      notes.push(["other-blocks", "The .bin also holds blocks that are not the program's: " + names.join(", ") + "."]);
    }
    return notes;
  }

  // The 15 save blocks in card order: state, the title and icon of each
  // save's first block, the blocks of one save in one colour, and a mark on
  // the blocks whose bytes the .bin holds.
  function cardMap(card, outcome) {
    const figure = element("figure", "card");
    figure.append(element("figcaption", "card-caption", "The card's 15 save blocks" +
      (outcome.rom ? "; a bar under a block marks bytes that are in the .bin." : ".")));
    const map = element("ol", "card-map");
    map.setAttribute("aria-label", "The card's 15 save blocks");
    for (const block of card.blocks) {
      const inBin = Boolean(outcome.rom) && block.start <= outcome.lastData && block.end > outcome.start;
      const item = element("li", "block");
      item.dataset.block = String(block.number);
      item.dataset.state = block.state;
      item.dataset.save = block.save ? String(block.save) : "";
      item.dataset.inBin = inBin ? "yes" : "no";
      if (block.save) item.style.setProperty("--save-hue", String((block.save * 67) % 360));
      const head = element("span", "block-head");
      head.append(element("span", "block-number", String(block.number)));
      item.append(head);
      if (block.save === block.number && block.title !== undefined) {
        head.append(drawIcon(outcome.loaded, block.start, "block-icon"));
        item.append(titleElement("span", "block-title", block.title));
      } else if (block.save) {
        item.append(titleElement("span", "block-title continued", "\u2026 " + saveLabel(card.blocks[block.save - 1])));
      }
      item.append(element("span", "block-state", STATE_WORDS[block.state] + (inBin ? ", in the .bin" : "")));
      map.append(item);
    }
    figure.append(map);
    const notes = cardNotes(card, outcome);
    for (const [kind, text] of notes) {
      const note = element("p", "card-note", text);
      note.dataset.kind = kind;
      figure.append(note);
    }
    return figure;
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
    }
    if (outcome.card) result.append(cardMap(outcome.card, outcome));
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
      // A screen reader reads all of it: name the first few of a long list.
      const shownNames = names.length > 12 ? names.slice(0, 10).concat("and " + (names.length - 10) + " more") : names;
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
    } catch (error) {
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
        } catch (error) {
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
