// SPDX-License-Identifier: MIT
// The first call of OOO0000 on a page of about 1 MB (2.75 million hexadecimal digits), in a fresh tab of Chromium
// (or BROWSER=firefox): the decryption as the reader meets it, before the engine has warmed up (not a test).
//
//   node bench/decoder_first_call.mjs SE_JS...        e.g. the committed resources/se.js and an older copy
//
// N=7 tabs per script, alternating; prints each script's median and every figure. Fails if the scripts disagree.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { BROWSER, launchBrowser, openTab, serveFolder } from '../tests/browser/harness.mjs';
import { encrypt, escapeForPage, KINDS } from '../tests/browser/pages.mjs';

const files = process.argv.slice(2);
const PASSWORD = 'Bench4Quillmoor';
const paragraph = '<p>Minutes of the garden club: caf\u00e9, na\u00efve, Z\u00fcrich, \u041f\u0440\u0438\u0432\u0435\u0442 ' +
                  'the budget (2024) and "the report" were agreed; 100% of members it\'s said.</p>\r\n';
let body = '';
while (body.length < 1e6)
    body += paragraph;
const hex = encrypt(escapeForPage(body), PASSWORD);
const dir = mkdtempSync(path.join(tmpdir(), 'quillmoor-first-call-'));
files.forEach((file, i) => writeFileSync(path.join(dir, `p${i}.html`),
    '<HTML><HEAD><script>' + readFileSync(file, 'utf8') + "</script><script>OO00O0O='" + hex +
    "';var OO0000O='';" + KINDS.box + '<body></body></HTML>', 'latin1'));
const server = await serveFolder(dir);
const browser = await launchBrowser();
const times = files.map(() => []);
let reference = null;
try {
    for (let run = 0; run < Number(process.env.N ?? 7); run++) {
        for (let j = 0; j < files.length; j++) {
            const tab = await openTab(browser);
            await tab.page.goto(server.url(`p${j}.html`), { waitUntil: 'load' });
            const [ms, text] = await tab.page.evaluate((password) => {
                window.O00OOOO = password;
                const start = performance.now();
                OOO0000();
                return [performance.now() - start, OO0000O];
            }, PASSWORD);
            await tab.page.close();
            if (reference === null)
                reference = text;
            else if (text !== reference)
                throw new Error(`${files[j]} decrypts differently`);
            times[j].push(ms);
        }
    }
} finally {
    await browser.close();
    await server.close();
    rmSync(dir, { recursive: true, force: true });
}
const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
files.forEach((file, j) => console.log(`${BROWSER} ${file}: first OOO0000 median ${median(times[j]).toFixed(0)} ms ` +
                                       `[${times[j].map((t) => t.toFixed(0)).join(' ')}]`));
