// romsift in the browser: each chosen or dropped card image goes through the
// command line's own C++ core (WebAssembly, inlined below), and gets a result
// in the command line's own words, with what the core finds wrong in the
// program's header, every program the file gives as the PocketStation shows
// it (romsift-unpack's .bin of each), and the programs put back on a fresh
// card as romsift-pack would. Where the file holds a whole memory card, a
// map of its blocks shows which of them went into the .bin. The core knows
// the card and hands over bytes and pixels; this script only puts them into
// words and paints them. Nothing leaves the page: files are read here and
// everything is offered as local downloads.
"use strict";

(function () {
  // The menu icon's pace, as the PocketStation shows several frames in turn.
  const MENU_FRAME_MS = 250;
  const reducedMotion = window.matchMedia("(prefers-reduced-motion: reduce)");

  const SUMMARY_NAMES = 10; // failed files the summary names before "and N more"
  const READ_AT_ONCE = 256; // files read concurrently: reads mostly wait on the browser, and each holds at most a card (35 MB in all)

  const WASM_BASE64 = "@ROMSIFT_WASM_BASE64@";

  const input = document.getElementById("card-files");
  const dropZone = document.getElementById("drop-zone");
  const results = document.getElementById("results");
  const status = document.getElementById("status");
  const clear = document.getElementById("clear");
  let downloadUrls = [];
  let batch = 0; // a newer choice supersedes one still being worked through
  // Every file chosen so far, in the order chosen: {file, size, outcome}. A
  // file of a name already listed takes its place.
  let chosen = [];
  let ontoChoice = ""; // the card to add to, as its option's value: "" for a fresh card
  let ticked = new Set(); // the boxes ticked under it: "remove NAME@N", "undelete NAME[@N]"
  let coreStarted = null;
  let coreFailed = false;
  let coreExports = null; // once the core has started: for the work a click asks for, which cannot wait
  let messages = null; // romsift's words, from the core
  let menuIcons = []; // the menu icons of several frames shown, which the animation draws
  let iconImages = new Map(); // each icon drawn, by the core's text of its pixels
  let animation = null;

  // The core is compiled once, as soon as the page's script runs: the
  // page is drawn by then, and the browser compiles it off the page's
  // thread, so nothing waits for it. (Started once the page was idle, it
  // was ready 100 to 170 ms later in WebKit and Chromium.)
  function core() {
    if (!coreStarted) {
      coreStarted = (async () => {
        const text = atob(WASM_BASE64);
        const gzipped = new Uint8Array(text.length);
        for (let i = 0; i < text.length; i++) gzipped[i] = text.charCodeAt(i);
        // The module travels gzipped; the browser inflates it as a stream,
        // and compiles it off the page's thread where it can.
        const inflated = () => new Response(new Blob([gzipped]).stream().pipeThrough(new DecompressionStream("gzip")),
          { headers: { "Content-Type": "application/wasm" } });
        const { instance } = typeof WebAssembly.instantiateStreaming === "function"
          ? await WebAssembly.instantiateStreaming(inflated(), {})
          : await WebAssembly.instantiate(await inflated().arrayBuffer(), {});
        instance.exports._initialize();
        coreExports = instance.exports;
        messages = coreReport(instance.exports, instance.exports.messages());
        performance.mark("romsift-core-ready");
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

  // A copy of `length` bytes of the core's memory at `pointer`.
  function coreBytes(exports, pointer, length) {
    return new Uint8Array(exports.memory.buffer, pointer, length).slice();
  }

  // Thrown for a report that did not fit the core's buffer (its length 0).
  class ReportTooLarge extends Error {}

  // The JSON report of `length` bytes that a call of the core left in its report buffer.
  function coreReport(exports, length) {
    if (length === 0) throw new ReportTooLarge();
    return JSON.parse(REPORT_TEXT.decode(new Uint8Array(exports.memory.buffer, exports.report_buffer(), length)));
  }

  // One formatter for every count: toLocaleString would make one per call.
  const COUNTS = new Intl.NumberFormat("en-US");
  function formatCount(n) {
    return COUNTS.format(n);
  }

  // The core's hex digits as bytes ("0"-"9" and "a"-"f").
  function fromHex(hex) {
    const bytes = new Uint8Array(hex.length >> 1);
    const digit = (at) => {
      const code = hex.charCodeAt(at);
      return code < 58 ? code - 48 : code - 87;
    };
    for (let i = 0; i < bytes.length; i++) bytes[i] = (digit(2 * i) << 4) | digit(2 * i + 1);
    return bytes;
  }

  const SHIFT_JIS = new TextDecoder("shift_jis");
  const NAME_TEXT = new TextEncoder();

  // A save's title as the console shows it: the core's Shift-JIS bytes
  // (its padding left out) as text.
  function titleText(frame) {
    return SHIFT_JIS.decode(fromHex(frame.title));
  }

  // A title element, marked Japanese only where it holds Japanese script, so
  // that a screen reader picks the right voice.
  function titleElement(tag, className, text) {
    const node = element(tag, className, text);
    if (/[\u3000-\u30ff\u3400-\u9fff\uff00-\uffef]/.test(text)) node.lang = "ja";
    return node;
  }

  // A square picture as a PNG data URL, drawn by `paint` on an ImageData of
  // `side` pixels once a batch: a batch of cards holds the same icons again
  // and again, and their pictures share it.
  function pictureUrl(key, side, paint) {
    let url = iconImages.get(key);
    if (!url) {
      const image = new ImageData(side, side);
      paint(image);
      const canvas = element("canvas");
      canvas.width = side;
      canvas.height = side;
      canvas.getContext("2d").putImageData(image, 0, 0);
      url = canvas.toDataURL("image/png");
      iconImages.set(key, url);
    }
    return url;
  }

  // A save's colour icon, as the PlayStation shows it: the core's pixels,
  // each a palette entry, as a picture. Decorative: the title says what it is.
  function colourIcon(frame, className) {
    const icon = element("img", className);
    icon.alt = "";
    icon.setAttribute("aria-hidden", "true");
    const side = Math.sqrt(frame.icon.length);
    icon.src = pictureUrl(frame.palette + frame.icon, side, (image) => {
      const palette = fromHex(frame.palette);
      for (let pixel = 0; pixel < frame.icon.length; pixel++) {
        const entry = parseInt(frame.icon[pixel], 16);
        image.data.set(palette.subarray(4 * entry, 4 * entry + 4), 4 * pixel);
      }
    });
    icon.width = side;
    icon.height = side;
    return icon;
  }

  // A program's icon as the PocketStation's menu shows it: dark pixels on
  // its light LCD, scaled up with crisp pixels by the style. A still icon
  // is a picture: a canvas costs the browser twenty times as much, which a
  // batch of hundreds of programs feels. An icon of several frames is a
  // canvas that takes turns through them; the page's DOM stays as it is.
  function menuIcon(program) {
    const icon = program.menuIcon;
    const side = Math.sqrt(icon.pixels[0].length);
    const label = "The PocketStation menu icon of " + program.name +
      (icon.frames > 1 ? ", " + icon.frames + " frames shown in turn" : "");
    if (icon.frames === 1) {
      const picture = element("img", "menu-icon");
      picture.src = pictureUrl("menu " + icon.pixels[0], side, (image) => paintFrame(image, icon.pixels[0]));
      picture.width = side;
      picture.height = side;
      picture.alt = label;
      picture.dataset.frames = "1";
      return picture;
    }
    const canvas = element("canvas", "menu-icon");
    canvas.width = side;
    canvas.height = side;
    canvas.dataset.frames = String(icon.frames);
    canvas.setAttribute("role", "img");
    canvas.setAttribute("aria-label", label);
    const shown = { canvas, frames: icon.pixels.map((pixels) => paintedFrame(side, pixels)), at: 0 };
    canvas.getContext("2d").putImageData(shown.frames[0], 0, 0);
    menuIcons.push(shown);
    return canvas;
  }

  const LCD_DARK = [0x1f, 0x26, 0x1a];
  const LCD_LIGHT = [0xb8, 0xc6, 0x9c];

  // The core's text of a frame ("1" a dark dot, "0" a light one) on `image`.
  function paintFrame(image, pixels) {
    const data = image.data;
    for (let i = 0; i < pixels.length; i++) {
      const colour = pixels.charCodeAt(i) === 49 ? LCD_DARK : LCD_LIGHT;
      data[4 * i] = colour[0];
      data[4 * i + 1] = colour[1];
      data[4 * i + 2] = colour[2];
      data[4 * i + 3] = 255;
    }
  }

  function paintedFrame(side, pixels) {
    let image = iconImages.get(pixels);
    if (image) return image;
    image = new ImageData(side, side);
    paintFrame(image, pixels);
    iconImages.set(pixels, image);
    return image;
  }

  // One clock for every icon of several frames: it draws on their canvases
  // only. With reduced motion asked for, frame 0 stays.
  function animateMenuIcons() {
    if (animation !== null || menuIcons.length === 0 || reducedMotion.matches) return;
    animation = setInterval(() => {
      for (const shown of menuIcons) {
        shown.at = (shown.at + 1) % shown.frames.length;
        shown.canvas.getContext("2d").putImageData(shown.frames[shown.at], 0, 0);
      }
    }, MENU_FRAME_MS);
  }

  function stopMenuIcons() {
    if (animation !== null) clearInterval(animation);
    animation = null;
    menuIcons = [];
  }

  // What the command line does with this file: the same checks in the same
  // order, the same rule, the same bytes; and what the core reads of the
  // card and would pack. The core's calls run in one go, with no wait
  // between them, so that files read at once never mix.
  // The file's bytes and name into the core, then `read` (read_file or
  // gather_file) on them; the core decides whether the name can name a
  // program.
  function readInCore(exports, loaded, outcome, read = exports.read_file) {
    new Uint8Array(exports.memory.buffer, exports.card_buffer(), loaded.length).set(loaded);
    const name = outcome.name.slice(outcome.name.lastIndexOf("/") + 1);
    const buffer = new Uint8Array(exports.memory.buffer, exports.name_buffer(), exports.name_capacity());
    const { read: taken, written } = NAME_TEXT.encodeInto(name, buffer);
    // A length past the buffer: the name did not fit.
    return read(loaded.length, outcome.whole, taken === name.length ? written : buffer.length + 1);
  }

  async function extractFile(file, size) {
    const exports = await core();
    const capacity = exports.card_image_size();
    const wanted = Math.min(size, capacity);
    let loaded;
    const reading = performance.now();
    try {
      // Slicing costs the browser a look at the file: only a larger one needs it.
      loaded = new Uint8Array(await (size > capacity ? file.slice(0, capacity) : file).arrayBuffer());
      performance.measure("romsift-read", { start: reading });
    } catch {
      return { failed: messages.inputNotValid }; // a folder, a file gone or unreadable
    }
    // A file gone since it was chosen reads as empty in some browsers, which
    // then give its size as 0 too: the size it had when chosen tells.
    if (loaded.length !== wanted) return { failed: messages.inputNotValid };
    const whole = size === loaded.length;
    const outcome = { whole, name: file.name };
    const asking = performance.now();
    const length = readInCore(exports, loaded, outcome);
    const report = coreReport(exports, length);
    performance.measure("romsift-core", { start: asking });
    outcome.warning = report.warning;
    // The bytes are kept: the cards, the programs' .bin files, the program
    // alone and the saves' .mcs files are made from them on demand.
    outcome.report = report;
    outcome.loaded = loaded;
    if (report.bin === 0) {
      outcome.failed = messages.notARom;
      return outcome;
    }
    outcome.romImage = coreBytes(exports, exports.rom_image_buffer(), report.bin);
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
        : stateWords(block.state)) + ")";
    }).join(", ");
  }

  // A block's state in the core's words.
  function stateWords(state) {
    return messages.states[state] || state;
  }

  // The core's sentence for each note on the card and the cut, its blanks
  // filled in.
  function noteText(card, note) {
    const sentence = messages.notes[note.kind];
    if (!sentence) return "The card has a note this page has no words for: \u201c" + note.kind + "\u201d.";
    const blanks = {
      problems: () => card.problems.map((problem) => messages.problems[problem] ||
        "it reports \u201c" + problem + "\u201d").join("; "),
      chain: () => note.blocks.join(", "),
      first: () => String(note.blocks[0]),
      blocks: () => blockNames(card, note.blocks),
    };
    return sentence.replace(/\{(\w+)\}/g, (blank, name) => (blanks[name] ? blanks[name]() : blank));
  }

  // The save blocks in card order: state, the title and icon of each
  // save's first block, the blocks of one save in one colour, and a mark on
  // the blocks whose bytes the .bin holds. The card to be (`cardToBe`) is no
  // file the rule cut a .bin from: no mark, and no note on a cut.
  function cardMap(outcome, cardToBe = false) {
    const card = outcome.report.card;
    for (const block of card.blocks) {
      if (block.titleFrame) block.title = titleText(block.titleFrame);
    }
    const figure = element("figure", "card");
    figure.dataset.form = card.form;
    const what = (cardToBe ? "The card to be: its " : "The card's ") + card.blocks.length + " save blocks";
    figure.append(element("figcaption", "card-caption", what +
      (outcome.romImage ? "; a bar under a block marks bytes that are in the .bin." : ".")));
    const map = element("ol", "card-map");
    map.dataset.form = card.form;
    map.setAttribute("aria-label", what);
    for (const block of card.blocks) {
      const item = element("li", "block");
      item.dataset.block = String(block.number);
      item.dataset.state = block.state;
      item.dataset.save = block.save ? String(block.save) : "";
      const inBin = block.inBin && !cardToBe;
      item.dataset.inBin = inBin ? "yes" : "no";
      item.dataset.program = block.program ? "yes" : "no";
      if (block.save) item.style.setProperty("--save-hue", String((block.save * 67) % 360));
      // The block's number is drawn by the style from data-block.
      if (block.titleFrame) {
        item.append(colourIcon(block.titleFrame, "block-icon"));
        item.append(titleElement("span", "block-title", block.title));
      } else if (block.save) {
        item.append(titleElement("span", "block-title continued", "\u2026 " + saveLabel(card, block.save)));
      }
      item.append(element("span", "block-state", stateWords(block.state) +
        (block.program ? ", a program's" : "") + (inBin ? ", in the .bin" : "")));
      if (block.mcs) {
        const file = block.mcs + ".mcs";
        const link = lazyDownloadLink("save-mcs", file, file, () => againWith(outcome, saveMcs(block.number)));
        link.setAttribute("aria-label", "Save " + saveLabel(card, block.number) + " as " + file);
        item.append(link);
      }
      map.append(item);
    }
    figure.append(map);
    for (const note of cardToBe ? [] : outcome.report.notes) {
      const paragraph = element("p", "card-note", noteText(card, note));
      paragraph.dataset.kind = note.kind;
      figure.append(paragraph);
    }
    return figure;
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
    readInCore(exports, outcome.loaded, outcome);
    return take(exports);
  }

  const packed = (gme) => (exports) => coreBytes(exports, exports.packed_buffer(), exports.pack(gme));
  const programBin = (index) => (exports) => coreBytes(exports, exports.offered_buffer(), exports.program_bin(index));
  const saveMcs = (first) => (exports) => coreBytes(exports, exports.offered_buffer(), exports.save_mcs(first));

  // The pair of links to a card, .gme and raw, named `base` and each
  // form's extension; `make(gme)` gives its bytes.
  function cardLinks(base, make) {
    const gme = lazyDownloadLink("card-download", base + ".gme", base + ".gme", () => make(true));
    gme.dataset.form = "gme";
    const raw = lazyDownloadLink("card-download", base + ".mcr", base + ".mcr", () => make(false));
    raw.dataset.form = "raw";
    return { gme, raw };
  }

  // The way back: the program on a fresh card, as romsift-pack writes it,
  // and the program alone where the .bin is not a working program.
  function packSection(file, outcome) {
    const pack = outcome.report.pack;
    const section = element("div", "pack");
    if (!pack.fits) {
      section.append(element("p", "pack-too-large", "romsift-pack says: " + pack.refusal + "."));
      return section;
    }
    const base = stem(file.name);
    const names = pack.names.map((name) => "\u201c" + name + "\u201d").join(", ");
    const cards = element("p", "pack-cards", "On a fresh card, as " + names + ": ");
    const { gme, raw } = cardLinks(base + "-card", (asGme) => againWith(outcome, packed(asGme)));
    cards.append(gme, " (a .gme image, " + formatCount(pack.gme) + " bytes) or ", raw,
      " (a raw card, " + formatCount(pack.raw) + " bytes).");
    section.append(cards);
    return section;
  }

  // Plain words for each fault the core finds in the program's header.
  function programChecks(kinds) {
    const list = element("ul", "program-checks");
    for (const kind of kinds) {
      const item = element("li", "program-check", messages.checks[kind] || "The program has a fault this page has no words for: \u201c" + kind + "\u201d.");
      item.dataset.kind = kind;
      list.append(item);
    }
    return list;
  }

  // Every program the file gives, as the PocketStation's menu shows it, with
  // its title and colour icon, its faults, and its .bin alone.
  function programsSection(outcome) {
    const programs = outcome.report.programs;
    const section = element("section", "programs");
    section.append(element("h3", "programs-lead", programs.length === 1 ? "The program, as the PocketStation shows it"
      : "Its " + programs.length + " programs, as the PocketStation shows them"));
    programs.forEach((program, index) => {
      const item = element("div", "program");
      item.dataset.name = program.name;
      if (program.menuIcon) item.append(menuIcon(program));
      else item.append(element("span", "no-menu-icon", "no menu icon"));
      const about = element("div", "program-about");
      const heading = element("p", "program-name");
      heading.append(colourIcon(program.titleFrame, "program-icon"), " ",
        titleElement("span", "program-title", titleText(program.titleFrame)), " ", element("code", "", program.name));
      about.append(heading);
      const where = program.blocks.length > 0
        ? (program.blocks.length === 1 ? "block " : "blocks ") + program.blocks.join(", ") + " of the card"
        : program.blockCount + (program.blockCount === 1 ? " block" : " blocks") + " on a card";
      const file = program.file + ".bin";
      const line = element("p", "program-where", "From " + where + ": ");
      line.append(lazyDownloadLink(program.alone ? "program-bin program-alone" : "program-bin", file, file,
        () => againWith(outcome, programBin(index))));
      if (program.alone) line.append(" (the program alone, its own blocks in order: a working program where the .bin above is not)");
      about.append(line);
      if (program.checks.length > 0) about.append(programChecks(program.checks));
      item.append(about);
      section.append(item);
    });
    return section;
  }

  // The card to be, as romsift-pack writes it from every chosen file, in
  // the order chosen: a fresh card, or one of the chosen cards with the
  // saves ticked under it removed or undeleted first
  // (romsift-pack --onto CARD [--remove NAME]... [--undelete NAME]... FILE...):
  // its map and what was done to each save, before it is saved.
  function allProgramsSection(outcomes, files) {
    const sources = outcomes.filter((outcome) => outcome.loaded);
    const cards = sources.filter((outcome) => outcome.report.onto);
    const count = sources.reduce((sum, outcome) => sum + outcome.report.gives, 0);
    if (count === 0 && cards.length === 0) return null;
    const section = element("section", "all-programs");
    section.append(element("h2", "", "The card to be"));
    const label = element("label", "", "Onto: ");
    const select = element("select", "onto");
    select.append(new Option("a fresh card", ""));
    for (const card of cards) {
      const index = outcomes.indexOf(card);
      const name = files[index].name;
      const shared = outcomes.filter((o, i) => o.loaded && files[i].name === name).length > 1;
      select.append(new Option(name, shared ? name + "#" + (index + 1) : name));
    }
    // The card chosen before stays chosen while it is listed; else a fresh card.
    select.value = ontoChoice;
    if (select.value !== ontoChoice || select.selectedIndex < 0) {
      select.value = "";
      ontoChoice = "";
      ticked = new Set();
    }
    label.append(select);
    const removals = element("fieldset", "removals");
    const answer = element("div", "all-cards");
    const choice = element("p", "onto-choice");
    choice.append(label);
    section.append(choice, removals, answer);
    const chosenCard = () => cards.find((card) => {
      const option = select.options[cards.indexOf(card) + 1];
      return option && option.selected;
    });
    // romsift-pack's one edit, in the core: the chosen card and its saves
    // marked for removal, then every other chosen file (one that could not
    // be read, as an empty one); `take` then reads the answer.
    const edited = (gme, take) => {
      const exports = coreExports;
      const card = chosenCard();
      const inputs = outcomes.map((outcome, index) => outcome.loaded ? outcome
        : { loaded: new Uint8Array(0), name: files[index].name, whole: true }).filter((outcome) => outcome !== card);
      const toCore = (text) =>
        NAME_TEXT.encodeInto(text, new Uint8Array(exports.memory.buffer, exports.name_buffer(), exports.name_capacity())).written;
      if (card) {
        for (const box of removals.querySelectorAll("input.remove:checked")) exports.edit_removal(toCore(box.dataset.name));
        for (const box of removals.querySelectorAll("input.undelete:checked")) {
          exports.edit_undelete(toCore(box.dataset.block ? box.dataset.name + "@" + box.dataset.block : box.dataset.name));
        }
      }
      readInCore(exports, card ? card.loaded : new Uint8Array(0), card || { name: "", whole: true },
        (loaded, whole, nameLength) => exports.edit_begin(Boolean(card), loaded, nameLength, inputs.length));
      for (const outcome of inputs) {
        if (!readInCore(exports, outcome.loaded, outcome, exports.edit_add)) break;
      }
      const report = coreReport(exports, exports.edit_finish(gme));
      return take(exports, report);
    };
    // Each answer's time, for the speed benchmark: "romsift-edit".
    const update = () => {
      const editing = performance.now();
      answerEdit();
      performance.measure("romsift-edit", { start: editing });
    };
    const answerEdit = () => {
      answer.replaceChildren();
      const { report, image } = edited(false, (exports, answered) =>
        ({ report: answered, image: answered.refusal ? null : coreBytes(exports, exports.packed_buffer(), answered.size) }));
      if (report.refusal) {
        const { words, ...refusal } = report.refusal;
        const said = element("p", "all-refused", "romsift-pack says: " + words + ".");
        said.dataset.refusal = JSON.stringify(refusal); // the refusal as data, for tools that read the page
        answer.append(said);
        return;
      }
      const links = element("p", "all-links", "Save it: ");
      const { gme, raw } = cardLinks(chosenCard() ? stem(select.value) + "-with-programs" : "programs",
        (asGme) => edited(asGme, (exports, answered) => coreBytes(exports, exports.packed_buffer(), answered.size)));
      links.append(gme, " (a .gme image) or ", raw, " (a raw card).");
      const done = element("ul", "done");
      for (const line of report.lines) done.append(element("li", "done-line", line));
      // The card to be is read back as any chosen card is, for its map.
      const toBe = { loaded: image, name: "card-to-be.mcr", whole: true };
      toBe.report = coreReport(coreExports, readInCore(coreExports, image, toBe));
      answer.append(links, done, cardMap(toBe, true));
    };
    select.addEventListener("change", () => {
      ontoChoice = select.value;
      ticked = new Set();
      offerBoxes();
      update();
    });
    // A box for each live save of the chosen card to remove, and each
    // deleted one that can come back to undelete; NAME@N where two share a name.
    const offerBoxes = () => {
      removals.replaceChildren();
      const card = chosenCard();
      removals.hidden = !card;
      if (!card) return;
      const box = (className, name, block, text) => {
        const item = element("label", "remove-save");
        const input = element("input", className);
        input.type = "checkbox";
        input.dataset.name = name;
        if (block) input.dataset.block = block;
        const key = className + " " + name + (block ? "@" + block : "");
        input.checked = ticked.has(key);
        input.addEventListener("change", () => {
          if (input.checked) ticked.add(key);
          else ticked.delete(key);
          update();
        });
        item.append(input, " " + text);
        removals.append(item);
      };
      removals.append(element("legend", "", "Remove from " + select.value + " first:"));
      for (const block of card.report.card.blocks) {
        if (block.mcs) box("remove", block.name, String(block.number), block.name);
      }
      const deleted = card.report.card.blocks.filter((block) => block.undelete);
      if (deleted.length > 0) removals.append(element("p", "undelete-lead", "Undelete:"));
      for (const block of deleted) {
        const twice = deleted.some((other) => other !== block && other.name === block.name);
        box("undelete", block.name, twice ? String(block.number) : "", block.name + (twice ? " (block " + block.number + ")" : ""));
      }
    };
    offerBoxes();
    update();
    return section;
  }

  // A single save of a PlayStation game: what it is, as a card manager
  // shows it; its fresh-card links follow, under its name.
  function saveSection(save) {
    const section = element("section", "single-save");
    section.append(element("h3", "save-lead", "A PlayStation game's save, of " + save.blocks +
      (save.blocks === 1 ? " block" : " blocks")));
    const heading = element("p", "save-name");
    if (save.titleFrame) {
      heading.append(colourIcon(save.titleFrame, "program-icon"), " ",
        titleElement("span", "save-title", titleText(save.titleFrame)), " ");
    }
    heading.append(element("code", "", save.name));
    section.append(heading);
    return section;
  }

  function showResult(file, outcome) {
    const result = element("article", "result");
    result.dataset.name = file.name;
    result.dataset.status = outcome.romImage ? "written" : "failed";
    const heading = element("div", "result-head");
    const remove = element("button", "remove-file", "Remove");
    remove.type = "button";
    remove.setAttribute("aria-label", "Remove " + file.name + " from the list");
    remove.addEventListener("click", () => removeFile(chosen.find((entry) => entry.file === file)));
    heading.append(element("h2", "name", file.name), remove);
    result.append(heading);
    if (outcome.warning) result.append(element("p", "warning", messages.warning));
    if (!outcome.romImage) {
      result.append(element("p", "error", outcome.failed));
    } else {
      result.dataset.bytes = String(outcome.romImage.length);
      const found = element("div", "found");
      found.append(colourIcon(outcome.report.binTitle, "icon"));
      const details = element("div", "details");
      const title = titleElement("p", "title", titleText(outcome.report.binTitle));
      const where = element("p", "where", "Program found at offset ");
      where.append(element("span", "offset", "0x" + outcome.start.toString(16).toUpperCase() +
        " (" + formatCount(outcome.start) + ")"), " of the file.");
      const link = lazyDownloadLink("download", binName(file.name), "Download " + binName(file.name), () => outcome.romImage);
      const size = element("p", "size");
      size.append(link, " (" + formatCount(outcome.romImage.length) + " bytes)");
      details.append(title, where, size);
      found.append(details);
      result.append(found);
      if (outcome.report.checks.length > 0) {
        result.append(element("p", "checks-lead", "This program may not work on a PocketStation:"),
          programChecks(outcome.report.checks));
      }
    }
    if (outcome.report && outcome.report.programs.length > 0) result.append(programsSection(outcome));
    if (outcome.report && outcome.report.save) result.append(saveSection(outcome.report.save));
    if (outcome.report && outcome.report.pack) result.append(packSection(file, outcome));
    if (outcome.report && outcome.report.card) result.append(cardMap(outcome));
    return result;
  }

  // The summary, which a screen reader announces: the count, and which files
  // failed and why.
  function summary(files, outcomes) {
    const written = outcomes.filter((o) => o.romImage).length;
    let text = written + " of " + files.length + (files.length === 1 ? " file" : " files") +
      " gave a PocketStation program.";
    for (const reason of [messages.notARom, messages.inputNotValid]) {
      const names = files.filter((f, i) => outcomes[i].failed === reason).map((f) => f.name);
      if (names.length === 0) continue;
      // A screen reader reads all of it: a long list is cut to its first ten names.
      const shownNames = names.length > SUMMARY_NAMES
        ? names.slice(0, SUMMARY_NAMES).concat("and " + (names.length - SUMMARY_NAMES) + " more") : names;
      text += " " + reason + ": " + shownNames.join(", ") + ".";
    }
    return text;
  }

  // Once every chosen file is read: the card to be, the summary, and Clear.
  function showListEnd() {
    const files = chosen.map((entry) => entry.file);
    const outcomes = chosen.map((entry) => entry.outcome);
    const all = allProgramsSection(outcomes, files);
    if (all) results.prepend(all);
    clear.hidden = chosen.length === 0;
    status.textContent = chosen.length === 0 ? "" : summary(files, outcomes);
  }

  // Every chosen file's result again, each read already, in the order chosen.
  function render() {
    const ready = document.createDocumentFragment();
    for (const entry of chosen) ready.append(showResult(entry.file, entry.outcome));
    results.replaceChildren(ready);
    showListEnd();
  }

  function forgetDrawings() {
    stopMenuIcons();
    iconImages = new Map();
    downloadUrls.forEach((url) => URL.revokeObjectURL(url));
    downloadUrls = [];
  }

  // Takes a file off the list; the rest keep their results.
  function removeFile(entry) {
    ++batch;
    chosen = chosen.filter((other) => other !== entry);
    forgetDrawings();
    if (chosen.some((other) => !other.outcome)) {
      readChosen(); // a file still being read when another was taken off
    } else {
      render();
      animateMenuIcons();
    }
    (chosen.length > 0 ? clear : input).focus(); // the button pressed is gone
  }

  // Adds `files` (with their sizes as they were when chosen) after those
  // chosen before; one of a name already listed takes its place. Each
  // batch's times, for the speed benchmark: "romsift-chosen", the first
  // result's "romsift-first-result" and "romsift-done"; each file's reading
  // and core's call, and each paint, as measures.
  async function handleFiles(files) {
    if (coreFailed || files.length === 0) return;
    performance.mark("romsift-chosen");
    // Files of one name in one choice (from several folders) are all listed.
    const before = chosen.length;
    for (const file of files) {
      const entry = { file, size: file.size, outcome: null };
      const at = chosen.findIndex((other, index) => index < before && other.file.name === file.name);
      if (at >= 0) chosen[at] = entry;
      else chosen.push(entry);
    }
    return readChosen();
  }

  // Reads the chosen files not read yet, showing every result as it comes.
  async function readChosen() {
    const thisBatch = ++batch;
    const unread = chosen.filter((entry) => !entry.outcome);
    status.textContent = unread.length === 1 ? "Reading 1 file\u2026" : "Reading " + unread.length + " files\u2026";
    try {
      await core();
    } catch {
      return; // disable() has said why
    }
    if (thisBatch !== batch) return;
    forgetDrawings();
    results.replaceChildren();
    let next = 0; // the next file to read
    let shown = 0; // results shown so far, in the order chosen
    // Results go on screen once a frame, in the order chosen, however the reads finish.
    let frameAsked = false;
    const showReady = () => {
      frameAsked = false;
      if (thisBatch !== batch) return;
      const painting = performance.now();
      const first = shown === 0;
      const ready = document.createDocumentFragment();
      while (shown < chosen.length && chosen[shown].outcome) ready.append(showResult(chosen[shown].file, chosen[shown++].outcome));
      results.append(ready);
      performance.measure("romsift-paint", { start: painting });
      if (first && shown > 0) performance.mark("romsift-first-result");
    };
    const reader = async () => {
      while (next < unread.length) {
        const entry = unread[next++];
        let outcome;
        try {
          outcome = await extractFile(entry.file, entry.size);
        } catch (error) {
          outcome = { failed: error instanceof ReportTooLarge ? messages.reportTooLarge : messages.inputNotValid };
        }
        if (thisBatch !== batch) return;
        entry.outcome = outcome;
        if (!frameAsked) {
          frameAsked = true;
          requestAnimationFrame(showReady);
        }
      }
    };
    if (unread.length < chosen.length) showReady(); // those read before, at once
    await Promise.all(Array.from({ length: Math.min(READ_AT_ONCE, unread.length) }, reader));
    if (thisBatch !== batch) return;
    showReady();
    showListEnd();
    animateMenuIcons();
    performance.mark("romsift-done");
  }

  clear.addEventListener("click", () => {
    ++batch;
    chosen = [];
    ontoChoice = "";
    ticked = new Set();
    forgetDrawings();
    render();
    input.focus();
  });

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

  if (typeof WebAssembly !== "object" || typeof DecompressionStream !== "function") {
    disable();
  } else {
    core();
  }
})();
