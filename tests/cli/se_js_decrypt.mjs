// SPDX-License-Identifier: MIT
// The page decoding script itself (in node, with a window and document of stubs) decrypts a page of the
// first format: prints, as UTF-8, what it hands to document.write, padding dropped and the character
// references the program writes read as the browser reads them. The oracle of --decrypt.
//   node se_js_decrypt.mjs se.js page.htm password
import { readFileSync } from "node:fs";
import vm from "node:vm";

const [seJs, page, password] = process.argv.slice(2);
const hex = readFileSync(page, "latin1").match(/OO00O0O='([^']*)'/)[1];
const window = { name: "", opener: null };
window.top = window;
const context = { window, document: { addEventListener() {}, currentScript: null }, unescape, URL };
vm.createContext(context);
vm.runInContext(readFileSync(seJs, "utf8"), context);
window.OO00O0O = hex;
window.O00OOOO = password;
vm.runInContext("OOO0000(); var written = unescape(window.OO0000O);", context);
const text = context.written.replace(/\0{1,7}$/, "").replace(/&#([1-9][0-9]{0,7});/g, (reference, digits) => {
    const code = Number(digits);
    return code > 255 && code <= 0x10ffff && !(code >= 0xd800 && code <= 0xdfff) ? String.fromCodePoint(code)
                                                                                    : reference;
});
process.stdout.write(Buffer.from(text, "utf8"));
