// SPDX-License-Identifier: MIT
// Fidelity of opened AES-GCM pages on real sites (not a test): for every page of a few documentation sets that
// Debian installs (/usr/share/doc/*/html and the like), the original's visible text (document.body.innerText,
// line by line) and its links (a[href], resolved, as paths within the site) against the same page protected and
// opened, in Chromium and Firefox over loopback http. The site is protected in one run with ask-once, so after
// the first password every page opens with the remembered key, as a reader moving through the site would.
//
//   node bench/fidelity.mjs [BUILD_DIR]       (default: build)
//
// Settings from the environment: SETS (colon-separated folders or single pages; default: the libffi, libxml2,
// libxslt and valgrind manuals and nettle.html where installed), BROWSERS=chromium,firefox, LIMIT (pages per set,
// default all), VERBOSE=1 (what each page lost), CLI_ARGS (more options for quillmoor-cli, such as --clean), PAGES=maker (pages from the tests'
// own maker of version 2 pages, the file's text as UTF-8, instead of quillmoor-cli). Prints, per set and browser:
// pages, pages whose text is the same line for line, the share of the original's text lines (and characters)
// found in the opened page, and the share of its links that lead to the same place.
import { execFileSync } from 'node:child_process';
import { cpSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser, openTab, serveFolder } from '../tests/browser/harness.mjs';
import { makeRun, writeRun } from '../tests/browser/aes-maker.mjs';

const ROOT = fileURLToPath(new URL('../', import.meta.url));
const build = path.resolve(process.argv[2] ?? path.join(ROOT, 'build'));
const cli = path.join(build, 'bin', 'quillmoor-cli');
const PASSWORD = 'Fidelity-4-Quillmoor';
const DEFAULT_SETS = ['/usr/share/doc/libffi8/html', '/usr/share/doc/libxml2-doc/html',
                      '/usr/share/doc/libxslt1-dev/html', '/usr/share/doc/valgrind/html',
                      '/usr/share/doc/nettle-dev/nettle.html'];
const sets = (process.env.SETS ? process.env.SETS.split(':') : DEFAULT_SETS).filter((set) => existsSync(set));
const browsers = (process.env.BROWSERS ?? 'chromium,firefox').split(',');
const limit = Number(process.env.LIMIT ?? Infinity);
const extra = (process.env.CLI_ARGS ?? '').split(' ').filter(Boolean);
const isPage = (name) => /\.html?$/i.test(name);

function pagesUnder(folder, prefix = '') {
    const pages = [];
    for (const entry of readdirSync(path.join(folder, prefix), { withFileTypes: true }).sort((a, b) =>
        a.name.localeCompare(b.name))) {
        const relative = path.join(prefix, entry.name);
        if (entry.isDirectory() || (entry.isSymbolicLink() && statSync(path.join(folder, relative)).isDirectory()))
            pages.push(...pagesUnder(folder, relative));
        else if (isPage(entry.name))
            pages.push(relative);
    }
    return pages;
}

const work = mkdtempSync(path.join(tmpdir(), 'quillmoor-fidelity-'));
let madeBy = process.env.PAGES === 'maker' ? 'the tests\' maker' : `quillmoor-cli ${extra.join(' ')}`.trim();

// work/original/<n> is a copy of the set; work/protected/<n> the same site protected.
function prepare(set, index) {
    const original = path.join(work, 'original', String(index));
    const isFile = statSync(set).isFile();
    mkdirSync(original, { recursive: true });
    cpSync(set, isFile ? path.join(original, path.basename(set)) : original, { recursive: true, dereference: true });
    const out = path.join(work, 'protected', String(index));
    if (process.env.PAGES === 'maker') {
        cpSync(original, out, { recursive: true });
        const run = makeRun({ passwords: [PASSWORD] });
        for (const page of pagesUnder(original))
            writeRun(path.dirname(path.join(out, page)), run,
                     { [path.basename(page)]: readFileSync(path.join(original, page), 'utf8') }, { once: true });
    } else {
        execFileSync(cli, ['--format=aes-gcm', '--quiet', '--password-env=QM_FIDELITY_PASSWORD', '--once',
                           '--kdf-iterations=100000', ...extra, '-r', '-d', out, original],
                     { env: { ...process.env, QM_FIDELITY_PASSWORD: PASSWORD }, stdio: ['ignore', 'ignore', 'inherit'] });
    }
    return { original, out, pages: pagesUnder(original).slice(0, limit) };
}

// What a page shows: its text lines and its links as paths within the site (others as they are).
// The notice banner in front of an opened page is left out.
async function readPage(tab, siteRoot) {
    return tab.page.evaluate((root) => {
        const banner = document.body?.firstElementChild;
        if (banner?.tagName === 'TABLE' && /^This page is protected by Quillmoor/.test(banner.innerText.trim()))
            banner.remove();
        return {
        lines: (document.body?.innerText ?? '').split('\n').map((line) => line.replace(/\s+/g, ' ').trim())
            .filter(Boolean),
        links: [...document.querySelectorAll('a[href]')].map((a) => (a.href.startsWith(root) ? a.href.slice(root.length)
                                                                                                 : a.href)),
        };
    }, siteRoot);
}

// How many of want's items are in have, each counted as often as it occurs.
function kept(want, have, weight = () => 1) {
    const pool = new Map();
    for (const item of have)
        pool.set(item, (pool.get(item) ?? 0) + 1);
    let found = 0;
    let total = 0;
    for (const item of want) {
        total += weight(item);
        if (pool.get(item) > 0) {
            pool.set(item, pool.get(item) - 1);
            found += weight(item);
        }
    }
    return [found, total];
}

async function measure(browserName, server, site, index) {
    process.env.BROWSER = browserName;
    const browser = await launchBrowser();
    const sum = { pages: 0, same: 0, lines: [0, 0], chars: [0, 0], links: [0, 0], unopened: 0 };
    try {
        const tab = await openTab(browser);
        // Both copies stand at the same depth, so links that leave a set compare alike too.
        const originalRoot = server.url(`original/${index}/`);
        const protectedRoot = server.url(`protected/${index}/`);
        for (const page of site.pages) {
            const address = page.split(path.sep).map(encodeURIComponent).join('/');
            await tab.page.goto(originalRoot + address, { waitUntil: 'load' });
            const before = await readPage(tab, server.url('original/'));
            await tab.page.goto(protectedRoot + address, { waitUntil: 'load' });
            let opened = await tab.page.waitForFunction(() => !document.getElementById('quillmoor-aes-form'),
                                                        { polling: 50, timeout: 1500 }).then(() => true, () => false);
            if (!opened) {
                await tab.page.type('#quillmoor-aes-password', PASSWORD);
                await tab.page.keyboard.press('Enter');
                opened = await tab.page.waitForFunction(() => !document.getElementById('quillmoor-aes-form'),
                                                        { polling: 50, timeout: 20000 }).then(() => true, () => false);
            }
            const after = opened ? await readPage(tab, server.url('protected/')) : { lines: [], links: [] };
            sum.unopened += opened ? 0 : 1;
            sum.pages += 1;
            sum.same += before.lines.join('\n') === after.lines.join('\n') ? 1 : 0;
            const add = (into, [found, total]) => { into[0] += found; into[1] += total; };
            add(sum.lines, kept(before.lines, after.lines));
            add(sum.chars, kept(before.lines, after.lines, (line) => line.length));
            add(sum.links, kept(before.links, after.links));
            if (process.env.VERBOSE) {
                const missing = (want, have) => want.filter((item) => !have.includes(item)).slice(0, 3);
                const lost = { lines: missing(before.lines, after.lines), links: missing(before.links, after.links) };
                if (lost.lines.length || lost.links.length)
                    console.log(`    ${page}: ${JSON.stringify(lost)}`);
            }
        }
        await tab.page.close();
    } finally {
        await browser.close();
    }
    return sum;
}

const percent = ([found, total]) => (total ? (100 * found / total).toFixed(1) : '-') + ' %';
const server = await serveFolder(work);
try {
    const sites = sets.map((set, index) => ({ set, ...prepare(set, index) }));
    console.log(`Pages protected by ${madeBy}; opened with ask-once after one password:`);
    for (const browserName of browsers)
        for (const [index, site] of sites.entries()) {
            const sum = await measure(browserName, server, site, index);
            console.log(`  ${browserName.padEnd(8)} ${site.set}: ${sum.pages} pages, ${sum.same} same text, ` +
                        `text lines kept ${percent(sum.lines)} (characters ${percent(sum.chars)}), links kept ` +
                        `${percent(sum.links)} of ${sum.links[1]}${sum.unopened ? `, ${sum.unopened} did not open` : ''}`);
        }
} finally {
    await server.close();
    rmSync(work, { recursive: true, force: true });
}
