// SPDX-License-Identifier: MIT
// Time to the next page of a sealed site served by its service worker, against the same site served plainly:
// a site of PAGES pages (about PAGE_KB kilobytes of text each, a style sheet and an image), protected with
// quillmoor-cli --format=aes-gcm -r -d and its files sealed (by the program, or by the tests' sealer where it does
// not yet), both served from loopback http. After the password on the first page, each run follows a link to the
// next page on each site in turn (alternated, so both see the same machine), and the new document's own
// navigation timing gives the time to its text (DOMContentLoaded) and to its load event (style sheet and image
// decrypted too). Prints the median of RUNS runs of each.
//
//   node bench/site_worker.mjs            (QUILLMOOR_CLI: the program, default build/bin/quillmoor-cli;
//                                          BROWSER=chromium|firefox; RUNS, PAGES, PAGE_KB)
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser, TIMEOUT_MS } from '../tests/browser/harness.mjs';
import { sealMirror } from '../tests/browser/sealer.mjs';
import { serveSite } from '../tests/browser/site-server.mjs';

const ROOT = fileURLToPath(new URL('..', import.meta.url));
const CLI = process.env.QUILLMOOR_CLI ?? path.join(ROOT, 'build/bin/quillmoor-cli');
const RUNS = Number(process.env.RUNS ?? 15);
const PAGES = Number(process.env.PAGES ?? 6);
const PAGE_KB = Number(process.env.PAGE_KB ?? 60);
const PASSWORD = 'Bench4Quillmoor';

function writeSite(folder) {
    const paragraph = '<p>Minutes of the garden club: caf\u00e9, na\u00efve, Z\u00fcrich, ' +
                      '\u041f\u0440\u0438\u0432\u0435\u0442, the budget and "the report" were agreed.</p>\n';
    const text = paragraph.repeat(Math.ceil(PAGE_KB * 1000 / paragraph.length));
    mkdirSync(path.join(folder, 'pages'), { recursive: true });
    for (let i = 0; i < PAGES; i++)
        writeFileSync(path.join(folder, 'pages', `p${i}.html`),
                      `<!DOCTYPE html><html><head><meta charset="utf-8"><title>Page ${i}</title>` +
                      '<link rel="stylesheet" href="../style.css"></head><body>' +
                      `<h1>Page ${i}</h1><p><a id="next" href="p${(i + 1) % PAGES}.html">next</a></p>` +
                      `<img src="../photo.bin" alt="">${text}<p id="marker">page ${i}</p></body></html>\n`);
    writeFileSync(path.join(folder, 'style.css'), 'body { font-family: serif; } h1 { color: #345; }\n'.repeat(200));
    writeFileSync(path.join(folder, 'photo.bin'), Buffer.alloc(200000, 7));
}

const median = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.floor(sorted.length / 2)];
};

// Follows the link to the next page; the new document's navigation timing, in milliseconds.
async function next(page) {
    await page.bringToFront();
    await Promise.all([page.waitForNavigation({ waitUntil: 'load', timeout: TIMEOUT_MS }), page.click('#next')]);
    return page.evaluate(() => {
        const entry = performance.getEntriesByType('navigation')[0];
        return { text: entry.domContentLoadedEventStart, load: entry.loadEventStart };
    });
}

const work = mkdtempSync(path.join(tmpdir(), 'quillmoor-bench-worker-'));
let browser;
const servers = [];
try {
    writeSite(path.join(work, 'site'));
    writeFileSync(path.join(work, 'pw'), PASSWORD + '\n');
    execFileSync(CLI, ['--format=aes-gcm', '--kdf-iterations=100000', '--no-banner', '-q', '-r', '-d',
                       path.join(work, 'out'), '--password-file=' + path.join(work, 'pw'), path.join(work, 'site')]);
    await sealMirror(path.join(work, 'out'), PASSWORD);
    const plain = await serveSite(path.join(work, 'site'));
    const sealed = await serveSite(path.join(work, 'out'));
    servers.push(plain, sealed);

    browser = await launchBrowser();
    const plainTab = await browser.newPage();
    const sealedTab = await browser.newPage();
    await plainTab.goto(plain.url('pages/p0.html'), { waitUntil: 'load' });
    await sealedTab.goto(sealed.url('pages/p0.html'), { waitUntil: 'load' });
    await sealedTab.type('#quillmoor-aes-password', PASSWORD);
    await Promise.all([sealedTab.waitForNavigation({ waitUntil: 'load' }), sealedTab.keyboard.press('Enter')]);
    await sealedTab.waitForSelector('#marker');
    // One round unmeasured: caches and the worker warm.
    await next(plainTab);
    await next(sealedTab);

    const times = { plain: [], sealed: [] };
    for (let run = 0; run < RUNS; run++) {
        const order = run % 2 ? ['sealed', 'plain'] : ['plain', 'sealed'];
        for (const which of order) {
            const tab = which === 'plain' ? plainTab : sealedTab;
            times[which].push(await next(tab));
        }
    }
    const report = (which, key) => median(times[which].map((t) => t[key]));
    const line = (label, key) => {
        const a = report('plain', key);
        const b = report('sealed', key);
        console.log(`${label.padEnd(24)} plain ${a.toFixed(1).padStart(7)} ms   worker ${b.toFixed(1).padStart(7)} ms   ` +
                    `ratio ${(b / a).toFixed(2)}`);
    };
    console.log(`${process.env.BROWSER ?? 'chromium'}: ${PAGES} pages of ${PAGE_KB} KB, style sheet 10 KB, image ` +
                `200 KB; median of ${RUNS} runs each, alternated`);
    line('next page\'s text (DCL)', 'text');
    line('next page loaded', 'load');
} finally {
    await browser?.close();
    for (const server of servers)
        await server.close();
    rmSync(work, { recursive: true, force: true });
}
