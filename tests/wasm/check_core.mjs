// Runs the WebAssembly build of the fuzz target's checks (its plain model of
// the rule and the ROM image invariants) over card images under Node.
//   node check_core.mjs romsift_check.wasm FILE_OR_FOLDER...
import { readFileSync, readdirSync, statSync, openSync, readSync, closeSync } from "node:fs";
import { join } from "node:path";
import { WASI } from "node:wasi";

const [modulePath, ...paths] = process.argv.slice(2);
const wasi = new WASI({ version: "preview1" });
const { instance } = await WebAssembly.instantiate(readFileSync(modulePath), wasi.getImportObject());
wasi.initialize(instance);
const exports = instance.exports;

function* files(path) {
  if (statSync(path).isDirectory()) {
    for (const name of readdirSync(path).sort()) yield* files(join(path, name));
  } else {
    yield path;
  }
}

let passed = 0;
let failed = 0;
for (const path of paths.flatMap((p) => [...files(p)])) {
  const capacity = exports.input_capacity();
  const buffer = new Uint8Array(exports.memory.buffer, exports.input_buffer(), capacity);
  const fd = openSync(path, "r");
  const size = readSync(fd, buffer, 0, capacity, 0);
  closeSync(fd);
  try {
    exports.check(size);
    passed++;
  } catch (error) {
    failed++;
    console.log(`FAILED: ${path}: ${error.message}`);
  }
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);
