// SPDX-License-Identifier: MIT
// Reader times of the Blowfish password-box page beside StatiCrypt (not a test), for one page of about 1 MB, in
// Chromium (or BROWSER=firefox), over loopback http:
//   form: from the start of the navigation to a usable password form (the field shown and a submit handler
//         in place), on the page's own clock;
//   text: from submitting the password to the decrypted page being in the document.
//
//   node bench/blowfish_reader.mjs
//
// Settings from the environment: RUNS=9 (page opens per tool, alternating, after one warm-up round), PAGE_KB=1000,
// SE_JS (the decoding script to put into the page, default resources/se.js; several, separated by colons, are
// timed side by side), INLINE=1 (0: the page loads se.js beside it), META=1 (also times each page with
// <meta charset="windows-1252"> put before it: not a page the program makes, it shows what the browser's search
// for a character set in the head costs; and the form of a page of empty ciphertext, which is the decoding
// script's own share), STATICRYPT_DIR (a folder where staticrypt is installed; otherwise StatiCrypt STATICRYPT_VERSION,
// default 3.5.4, is installed from npm into a temporary folder, never into the project). Prints the medians and
// the ratios ours / StatiCrypt.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { MARKER, PASSWORD, staticryptIn, writeBenchPage } from './reader_page.mjs';
import { BROWSER, launchBrowser, openTab, serveFolder } from '../tests/browser/harness.mjs';
import { encrypt, escapeForPage, KINDS } from '../tests/browser/pages.mjs';

const ROOT = fileURLToPath(new URL('../', import.meta.url));
const runs = Number(process.env.RUNS ?? 9);
const pageKb = Number(process.env.PAGE_KB ?? 1000);
const inline = (process.env.INLINE ?? '1') !== '0';
const seFiles = (process.env.SE_JS ?? path.join(ROOT, 'resources', 'se.js')).split(':');
const withMeta = process.env.META === '1';

const work = mkdtempSync(path.join(tmpdir(), 'quillmoor-blowfish-reader-'));
const staticrypt = staticryptIn(work);
const page = writeBenchPage(work, pageKb);

// Ours, assembled as the program assembles a password-box page asking every time, without a template body.
const hex = encrypt(escapeForPage(page), PASSWORD);
const tools = { staticrypt: { url: 'staticrypt-out/page.html' } };
seFiles.forEach((file, index) => {
    const seJs = readFileSync(file, 'utf8');
    const ours = '<HTML><HEAD>' +
                 (inline ? '<script>' + seJs + '</script><script>' : "<script src='se.js'></script><script>") +
                 "OO00O0O='" + hex + "';var OO0000O='';" + KINDS.box + '<body></body></HTML>';
    const folder = path.join(work, `ours${index}`);
    mkdirSync(folder);
    writeFileSync(path.join(folder, 'page.html'), ours, 'latin1');
    writeFileSync(path.join(folder, 'meta.html'), '<meta charset="windows-1252">' + ours, 'latin1');
    writeFileSync(path.join(folder, 'empty.html'), ours.replace(hex, ''), 'latin1');
    writeFileSync(path.join(folder, 'se.js'), seJs);
    const name = seFiles.length > 1 ? `quillmoor[${path.basename(file)}]` : 'quillmoor';
    tools[name] = { url: `ours${index}/page.html` };
    if (withMeta)
        Object.assign(tools, { [name + '+meta']: { url: `ours${index}/meta.html` },
                               [name + ' empty']: { url: `ours${index}/empty.html`, formOnly: true } });
});

execFileSync(staticrypt, [path.join(work, 'site', 'page.html'), '-p', PASSWORD, '--short', '--config', 'false',
                          '--remember', 'false', '-d', path.join(work, 'staticrypt-out')], { cwd: work, stdio: 'ignore' });

// Notes, on the page's clock (0 = start of navigation), the first moment at which the password field is
// shown and its form (or the document) has a submit listener.
function watchForm() {
    window.benchFormReady = null;
    const wired = new WeakSet();
    const add = EventTarget.prototype.addEventListener;
    function check() {
        if (window.benchFormReady !== null)
            return;
        const field = document.querySelector('input[type=password]');
        if (!field || !field.form || !(wired.has(field.form) || wired.has(document)))
            return;
        if (!field.getClientRects().length)
            return;
        window.benchFormReady = performance.now();
    }
    EventTarget.prototype.addEventListener = function (type, ...rest) {
        const result = add.call(this, type, ...rest);
        if (type === 'submit') {
            wired.add(this);
            check();
        }
        return result;
    };
    new MutationObserver(check).observe(document, { subtree: true, childList: true, attributes: true });
    add.call(document, 'DOMContentLoaded', check);
    add.call(window, 'load', () => {
        check();
        setTimeout(check);
    });
}

const server = await serveFolder(work);
const browser = await launchBrowser();
const names = Object.keys(tools);
const times = Object.fromEntries(names.map((name) => [name, { form: [], text: [] }]));
try {
    for (let run = 0; run < runs + 1; run++) {
        const order = run % 2 ? [...names].reverse() : names;
        for (const name of order) {
            const tab = await openTab(browser);
            await tab.page.evaluateOnNewDocument(watchForm);
            await tab.page.goto(server.url(tools[name].url), { waitUntil: 'load' });
            const form = await (await tab.page.waitForFunction(() => window.benchFormReady,
                                                               { polling: 'raf', timeout: 60000 })).jsonValue();
            if (tools[name].formOnly) {
                await tab.page.close();
                if (run > 0)
                    times[name].form.push(form);
                continue;
            }
            await tab.page.$eval('input[type=password]', (field, password) => {
                field.value = password;
            }, PASSWORD);
            // The Window, and so performance.now(), outlives document.open().
            await tab.page.$eval('input[type=password]', (field) => {
                window.benchStart = performance.now();
                field.form.requestSubmit();
            });
            const text = await (await tab.page.waitForFunction((marker) => {
                return document.getElementById(marker) ? performance.now() - window.benchStart : false;
            }, { polling: 'raf', timeout: 60000 }, MARKER)).jsonValue();
            if (tab.errors.length)
                throw new Error(`${name}: ${tab.errors[0].message}`);
            await tab.page.close();
            if (run > 0) { // the first round warms up
                times[name].form.push(form);
                times[name].text.push(text);
            }
        }
    }
} finally {
    await browser.close();
    await server.close();
}
const sizes = Object.fromEntries(names.map((name) => [name, statSync(path.join(work, tools[name].url)).size]));
rmSync(work, { recursive: true, force: true });

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const list = (values) => values.map((t) => t.toFixed(0)).join(' ');
console.log(`${BROWSER}, ${(page.length / 1e6).toFixed(2)} MB page, ${runs} opens each, script ${inline ? 'inline' : 'in se.js'}, ` +
            `medians in ms (ratio to StatiCrypt):`);
const theirs = times.staticrypt;
for (const name of names) {
    const form = median(times[name].form), text = times[name].text.length ? median(times[name].text) : NaN;
    console.log(`  ${name} (${(sizes[name] / 1e6).toFixed(2)} MB): form ${form.toFixed(0)} ` +
                `(${(form / median(theirs.form)).toFixed(2)}) [${list(times[name].form)}]  text ${text.toFixed(0)} ` +
                `(${(text / median(theirs.text)).toFixed(2)}) [${list(times[name].text)}]`);
}
