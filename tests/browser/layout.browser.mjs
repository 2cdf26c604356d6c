// SPDX-License-Identifier: MIT
// The notice banner of an opened AES-GCM page never changes the page's layout: for bodies laid out as a flex
// row, a flex column, a grid, with a sticky header and plainly, the page's own elements sit where they sit in
// the unprotected page (left, top and width), the banner shows at the foot of the window, and scrolled to the
// end the page's last line is not under it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { FIELD, openAesTab, visit, waitForOpened } from './aes-tab.mjs';
import { acquireBrowser, cliMissing, releaseBrowser, serveFolder, SUITE_TIMEOUT_MS } from './harness.mjs';

const CLI = process.env.QUILLMOOR_CLI;
const PASSWORD = 'Layout-Pw 7';
const FILLER = '<p>' + 'Lines of the page that fill the window. '.repeat(40) + '</p>';

// Each body holds #side (where the layout has one), #first (the content) and #last (the page's last line).
const LAYOUTS = {
    'flex row': '<body style="display:flex;margin:0"><nav id="side" style="flex:0 0 200px">Side</nav>' +
                '<main id="first" style="flex:1 1 auto;max-width:960px">' + FILLER.repeat(4) +
                '<p id="last">The end.</p></main></body>',
    'flex column': '<body style="display:flex;flex-direction:column;align-items:center">' +
                   '<nav id="side">Side</nav><main id="first" style="width:70%">' + FILLER.repeat(4) +
                   '<p id="last">The end.</p></main></body>',
    'grid': '<body style="display:grid;grid-template-columns:180px 1fr;gap:10px;margin:8px">' +
            '<nav id="side">Side</nav><main id="first">' + FILLER.repeat(4) + '<p id="last">The end.</p></main></body>',
    'sticky header': '<body style="margin:0"><header id="side" style="position:sticky;top:0;background:#eee">' +
                     'Header</header><main id="first">' + FILLER.repeat(4) + '<p id="last">The end.</p></main></body>',
    'plain': '<body><p id="first">' + 'A short page. '.repeat(5) + '</p><p id="last">The end.</p></body>',
};

function page(body) {
    return '<!DOCTYPE html><html><head><meta charset="utf-8"><title>Layout</title></head>' + body + '</html>';
}

// Where the page's own elements are, at the top and scrolled to the end; the banner's box when there is one.
async function measure(tab) {
    return tab.page.evaluate(async () => {
        const box = (id) => {
            const element = document.getElementById(id);
            if (!element)
                return null;
            const rect = element.getBoundingClientRect();
            return { left: rect.left, top: rect.top + window.scrollY, width: rect.width };
        };
        window.scrollTo(0, 0);
        const shown = { side: box('side'), first: box('first') };
        window.scrollTo(0, document.documentElement.scrollHeight);
        await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
        const last = document.getElementById('last').getBoundingClientRect();
        const banner = document.getElementById('quillmoor-notice')?.getBoundingClientRect();
        shown.lastBottom = last.bottom;
        shown.banner = banner ? { top: banner.top, bottom: banner.bottom, height: banner.height } : null;
        shown.windowHeight = window.innerHeight;
        return shown;
    });
}

let browser, root, site;

describe('the notice banner keeps the page layout', { skip: cliMissing(CLI), timeout: SUITE_TIMEOUT_MS }, () => {
    before(async () => {
        browser = await acquireBrowser();
        root = mkdtempSync(path.join(tmpdir(), 'quillmoor-layout-'));
        mkdirSync(path.join(root, 'site'));
        writeFileSync(path.join(root, 'pw.txt'), PASSWORD + '\n');
        Object.entries(LAYOUTS).forEach(([name, body], index) => {
            writeFileSync(path.join(root, 'site', `layout${index}.html`), page(body));
            writeFileSync(path.join(root, `plain${index}.html`), page(body));
        });
        execFileSync(CLI, ['--format=aes-gcm', '--kdf-iterations=100000', '--once', '--quiet',
                           '--password-file=' + path.join(root, 'pw.txt'), '-r', '-d', path.join(root, 'out'),
                           path.join(root, 'site')],
                     { stdio: ['ignore', 'ignore', 'pipe'], timeout: 30000 });
        site = await serveFolder(root);
    });

    after(async () => {
        await site?.close();
        await releaseBrowser();
        rmSync(root, { recursive: true, force: true });
    });

    Object.keys(LAYOUTS).forEach((name, index) => {
        test(`${name}: the opened page's elements sit where the unprotected page's do`, async () => {
            const tab = await openAesTab(browser);
            try {
                await tab.page.setViewport({ width: 1200, height: 700 });
                await visit(tab, site.url(`plain${index}.html`));
                const original = await measure(tab);
                await visit(tab, site.url(`out/layout${index}.html`));
                const field = await tab.page.waitForSelector(FIELD);
                await field.type(PASSWORD);
                await field.press('Enter');
                await waitForOpened(tab);
                await tab.page.waitForSelector('#last');
                const opened = await measure(tab);
                assert.deepEqual(opened.first, original.first);
                assert.deepEqual(opened.side, original.side);
                assert.ok(opened.banner && opened.banner.height > 0, 'the banner shows');
                assert.ok(Math.abs(opened.banner.bottom - opened.windowHeight) < 1,
                          `the banner sits at the foot of the window: ${JSON.stringify(opened)}`);
                assert.ok(opened.lastBottom <= opened.banner.top + 0.5,
                          `the page's last line is not under the banner: ${JSON.stringify(opened)}`);
                assert.deepEqual(tab.errors, []);
            } finally {
                await tab.page.close();
            }
        });
    });
});
