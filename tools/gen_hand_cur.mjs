#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// Writes resources/hand.cur, the pointing-hand cursor that the About box shows over
// its web-site label: a Windows cursor file (ICO container of type 2) holding one
// 32x32 image as a 32-bit BMP with its AND mask, hotspot at the fingertip.
//
//   node tools/gen_hand_cur.mjs [OUT]      write the cursor (default resources/hand.cur)
//   node tools/gen_hand_cur.mjs --check F  exit 1 unless F is exactly what this script writes
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const SIZE = 32;
const HOTSPOT = { x: 5, y: 0 };

// X outline, o fill, . transparent. Rows not drawn here are transparent.
const ART = [
  ".....XX",
  "....XooX",
  "....XooX",
  "....XooX",
  "....XooX",
  "....XooXXX",
  "....XooXooXXX",
  "....XooXooXooXX",
  "....XooXooXooXoX",
  "XXX.XooXooXooXooX",
  "XooXXooooooooXooX",
  "XoooXoooooooooooX",
  ".XooXoooooooooooX",
  "..XoXoooooooooooX",
  "..XooooooooooooooX",
  "...XoooooooooooooX",
  "...XooooooooooooX",
  "....XoooooooooooX",
  "....XooooooooooX",
  ".....XoooooooooX",
  ".....XoooooooooX",
  ".....XXXXXXXXXXX",
];

function pixel(x, y) {
  const row = ART[y] ?? "";
  return row[x] ?? ".";
}

export function buildCursor() {
  const pixelBytes = SIZE * SIZE * 4;
  const maskStride = Math.ceil(SIZE / 32) * 4; // rows of the AND mask are padded to 32 bits
  const maskBytes = maskStride * SIZE;
  const dibBytes = 40 + pixelBytes + maskBytes;
  const out = Buffer.alloc(6 + 16 + dibBytes);
  let at = 0;
  const u8 = (v) => { out.writeUInt8(v, at); at += 1; };
  const u16 = (v) => { out.writeUInt16LE(v, at); at += 2; };
  const u32 = (v) => { out.writeUInt32LE(v, at); at += 4; };
  const i32 = (v) => { out.writeInt32LE(v, at); at += 4; };

  // Directory: reserved, type 2 (cursor), one entry.
  u16(0); u16(2); u16(1);
  // Entry: width, height, colour count, reserved, hotspot x, hotspot y, size, offset.
  u8(SIZE); u8(SIZE); u8(0); u8(0);
  u16(HOTSPOT.x); u16(HOTSPOT.y);
  u32(dibBytes); u32(6 + 16);

  // BITMAPINFOHEADER; the height counts the colour image and the mask together.
  u32(40); i32(SIZE); i32(SIZE * 2); u16(1); u16(32); u32(0);
  u32(pixelBytes + maskBytes); i32(0); i32(0); u32(0); u32(0);

  // Colour image, bottom row first, BGRA.
  for (let y = SIZE - 1; y >= 0; y--) {
    for (let x = 0; x < SIZE; x++) {
      const p = pixel(x, y);
      const [v, a] = p === "X" ? [0, 255] : p === "o" ? [255, 255] : [0, 0];
      u8(v); u8(v); u8(v); u8(a);
    }
  }
  // AND mask, bottom row first: 1 where the screen shows through.
  for (let y = SIZE - 1; y >= 0; y--) {
    const row = Buffer.alloc(maskStride);
    for (let x = 0; x < SIZE; x++) {
      if (pixel(x, y) === ".") row[x >> 3] |= 0x80 >> (x & 7);
    }
    row.copy(out, at);
    at += maskStride;
  }
  if (at !== out.length) throw new Error(`wrote ${at} of ${out.length} bytes`);
  return out;
}

const here = dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const cursor = buildCursor();
if (args[0] === "--check") {
  if (!args[1]) {
    console.error("usage: gen_hand_cur.mjs --check FILE");
    process.exit(2);
  }
  const committed = readFileSync(args[1]);
  if (!committed.equals(cursor)) {
    console.error(`${args[1]} differs from the generated cursor; run node tools/gen_hand_cur.mjs`);
    process.exit(1);
  }
} else {
  const target = args[0] ?? join(here, "..", "resources", "hand.cur");
  writeFileSync(target, cursor);
  console.log(`wrote ${target} (${cursor.length} bytes)`);
}
