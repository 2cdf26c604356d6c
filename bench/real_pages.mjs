// SPDX-License-Identifier: MIT
// Protected real pages read back in a real browser: for each page of a source tree, the text a reader sees
// in the protected copy (after the password, without the banner) against the original's text with its
// scripts off (the protection removes them) and each link reading LINK (the protection puts a link to
// the maker's site that reads LINK in place of every link). Prints one line per differing page and a summary.
//   quillmoor-cli -r -d OUT --ask=box --decoder=inline --password-env=PW SRC
//   BROWSER=chromium|firefox PW=... node bench/real_pages.mjs SRC OUT [max-pages]
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileUrl, launchBrowser, openTab, readShownPage, submitPassword } from '../tests/browser/harness.mjs';

const [source, mirror, most = '100000'] = process.argv.slice(2);
const password = process.env.PW;
if (!source || !mirror || !password) {
    console.error('usage: PW=... node bench/real_pages.mjs SRC OUT [max-pages]');
    process.exit(2);
}

function pages(folder, relative = '') {
    const found = [];
    for (const entry of readdirSync(path.join(folder, relative), { withFileTypes: true })) {
        const name = path.join(relative, entry.name);
        if (entry.isDirectory() && entry.name !== 'SE')
            found.push(...pages(folder, name));
        else if (entry.isFile() && /\.html?$/i.test(entry.name))
            found.push(name);
    }
    return found.sort();
}

const normal = (text) => text.replace(/\s+/g, ' ').trim();
const list = pages(source).slice(0, Number(most));
const browser = await launchBrowser();
let same = 0;
let missing = 0;
const differing = [];
let scratch = null;
try {
    const plain = await browser.newPage();
    // Firefox's remote protocol cannot turn scripts off: there the original is read from a copy whose
    // first tag forbids them.
    try {
        await plain.setJavaScriptEnabled(false);
    } catch {
        scratch = mkdtempSync(path.join(tmpdir(), 'real-pages-'));
    }
    const originalUrl = (name) => {
        if (!scratch)
            return fileUrl(path.resolve(source, name));
        const copy = path.join(scratch, 'page.html');
        const noScripts = Buffer.from('<meta http-equiv="Content-Security-Policy" content="script-src \'none\'">');
        writeFileSync(copy, Buffer.concat([noScripts, readFileSync(path.join(source, name))]));
        return fileUrl(copy);
    };
    for (const name of list) {
        const out = path.join(mirror, name);
        try {
            statSync(out);
        } catch {
            ++missing;
            differing.push(`${name}: not in the mirror`);
            continue;
        }
        await plain.goto(originalUrl(name), { waitUntil: 'load' });
        const original = normal(await plain.evaluate(() => {
            for (const link of [...document.querySelectorAll('a')].reverse())
                if (link.isConnected)
                    link.replaceWith(document.createTextNode('LINK'));
            return document.body ? document.body.innerText : '';
        }));
        const tab = await openTab(browser);
        try {
            await tab.page.goto(fileUrl(path.resolve(out)), { waitUntil: 'load' });
            await submitPassword(tab, password);
            const shown = await readShownPage(tab);
            if (normal(shown.text) === original)
                ++same;
            else
                differing.push(`${name}: ${original.length} characters originally, ${normal(shown.text).length} shown`);
        } catch (error) {
            differing.push(`${name}: ${error.message.split('\n')[0]}`);
        } finally {
            await tab.page.close();
        }
    }
} finally {
    await browser.close();
    if (scratch)
        rmSync(scratch, { recursive: true, force: true });
}
for (const line of differing)
    console.log(line);
console.log(`${process.env.BROWSER || 'chromium'}: ${same} of ${list.length} pages show exactly the original's text` +
            (missing ? `, ${missing} not in the mirror` : ''));
