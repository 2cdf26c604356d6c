// SPDX-License-Identifier: MIT
// Times the page decoding script on large pages, in node and in the browser named by BROWSER (not a test):
//   node tests/browser/bench-decoder.mjs            BROWSER=firefox node tests/browser/bench-decoder.mjs
// Prints, per page size, the milliseconds OOO0000 takes and the whole page open (prompt page, password given).
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { BROWSER, launchBrowser, openTab, serveFolder, visit } from './harness.mjs';
import { buildPage, encrypt, escapeForPage, loadDecoder, SE_JS } from './pages.mjs';

const PASSWORD = 'Passw0rd';
const PARAGRAPH = escapeForPage('<p>Lorem ipsum dolor sit amet, consectetur (adipiscing) elit, caf\u00e9 \u00fcber.</p>\r\n');

const folder = mkdtempSync(path.join(tmpdir(), 'quillmoor-bench-'));
writeFileSync(path.join(folder, 'se.js'), SE_JS);
const server = await serveFolder(folder);
const browser = await launchBrowser();
try {
    for (const megabytes of [1, 10]) {
        const text = PARAGRAPH.repeat(Math.ceil((megabytes * 1e6) / PARAGRAPH.length));
        const hex = encrypt(text, PASSWORD);

        const { context } = loadDecoder();
        Object.assign(context, { OO00O0O: hex, O00OOOO: PASSWORD, OO0000O: '' });
        let start = performance.now();
        context.OOO0000();
        const inNode = performance.now() - start;

        const name = `page-${megabytes}.htm`;
        writeFileSync(path.join(folder, name), buildPage(hex, { kind: 'prompt', inline: false }));
        const tab = await openTab(browser);
        start = performance.now();
        await visit(tab, server.url(name), PASSWORD);
        const pageOpen = performance.now() - start;
        const inBrowser = await tab.page.evaluate(() => {
            const begin = performance.now();
            OOO0000();
            return performance.now() - begin;
        });
        await tab.page.close();
        console.log(`${megabytes} MB page: OOO0000 ${inNode.toFixed(0)} ms in node, ` +
                    `${inBrowser.toFixed(0)} ms in ${BROWSER}; whole page open ${pageOpen.toFixed(0)} ms`);
    }
} finally {
    await browser.close();
    await server.close();
    rmSync(folder, { recursive: true, force: true });
}
