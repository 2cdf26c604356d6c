// SPDX-License-Identifier: MIT
// A sealed site in a real browser over loopback http: pages of quillmoor-cli --format=aes-gcm -r -d, their files
// sealed (by the program, or where it does not yet by the tests' own sealer), served by a server that honours
// Range requests. After the password on the first page, the service worker serves the site's pages as real
// documents and its files decrypted, in every tab, as the original site shows them; Range requests give the
// right bytes; a swapped or damaged file fails; --remember survives a browser restart and Lock forgets. As local
// files the pages open in place with one notice.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { FIELD, FORM, openAesTab, waitForOpened } from './aes-tab.mjs';
import { acquireBrowser, BROWSER, cliMissing, fileUrl, launchBrowser, releaseBrowser, SUITE_TIMEOUT_MS, TIMEOUT_MS,
       } from './harness.mjs';
import { isSealed, sealBytes, sealMirror } from './sealer.mjs';
import { serveSite } from './site-server.mjs';

const CLI = process.env.QUILLMOOR_CLI;
const PASSWORD = 'Kl\u00e4rchen-\u0416uk';
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAIAAAADCAYAAAC56t6BAAAAEklEQVR42mNk+M9QzwAEjDAGACCDAv8cI7IoAAAAAElFTkSuQmCC',
                        'base64');
// Bytes no two chunks of which are alike.
const CLIP = Buffer.from(Array.from({ length: 50000 }, (_, i) => (i * 7919 + (i >> 8) * 31) & 0xff));

// What each page of the site reports about itself: its scripts' order (inline, defer, DOMContentLoaded), the
// style applied, its image, the search data it fetched and a byte range of the clip.
const REPORT = `<script>
window.order = ['inline'];
document.addEventListener('DOMContentLoaded', function () { window.order.push('ready'); });
window.searched = fetch(ROOT + 'search.json').then(function (r) { return r.json(); })
    .catch(function (e) { return { hits: ['failed'] }; });
window.ranged = fetch(ROOT + 'media/clip.bin', { headers: { Range: 'bytes=5000-13000' } })
    .then(function (r) { return r.arrayBuffer().then(function (b) { return [r.status, r.headers.get('Content-Range'),
        Array.from(new Uint8Array(b, 0, 4)), b.byteLength]; }); })
    .catch(function (e) { return 'failed'; });
</script>`;

function page(title, root, body) {
    return `<!DOCTYPE html>\n<html lang="en"><head><meta charset="utf-8"><title>${title}</title>` +
           `<link rel="stylesheet" href="${root}style.css"><script src="${root}js/app.js" defer></script>` +
           `<script>var ROOT = '${root}';</script></head>\n<body>\n${REPORT}\n${body}\n` +
           `<p><img id="logo" src="${root}img/logo.png" alt="logo"></p></body></html>\n`;
}

const SOURCE = {
    'index.html': page('Home', '', '<h1>Caf\u00e9 handbook</h1><p><a id="guide" href="docs/guide/">The guide</a></p>'),
    'docs/guide/index.html': page('Guide', '../../', '<h1>The guide</h1><p id="words">Chapter one, \u041f\u0440\u0438\u0432\u0435\u0442</p>' +
        '<p><a id="part" href="page.html#part2">Part two</a></p>'),
    'docs/guide/page.html': page('Parts', '../../', '<h1>Parts</h1>' + '<p>Filler line</p>\n'.repeat(200) +
        '<h2 id="part2">Part two</h2>' + '<p>More filler</p>\n'.repeat(100)),
    'style.css': 'h1 { color: rgb(10, 20, 30); }\n',
    'js/app.js': "window.order.push('defer');\n",
    'search.json': '{"hits":["alpha","beta"]}\n',
    'robots.txt': 'User-agent: *\n',
    'img/logo.png': PNG,
    'media/clip.bin': CLIP,
};
const PUBLIC = ['robots.txt'];
const CHUNKS = (name) => (name.startsWith('media/') ? 4096 : 65536);

let browser, root, original, sites = {};

function writeTree(folder, files) {
    for (const [name, content] of Object.entries(files)) {
        mkdirSync(path.dirname(path.join(folder, name)), { recursive: true });
        writeFileSync(path.join(folder, name), content);
    }
}

// One mirror of the source: pages by quillmoor-cli, files sealed.
async function makeMirror(name, options) {
    const out = path.join(root, name);
    execFileSync(CLI, ['--format=aes-gcm', '--kdf-iterations=100000', '--no-banner', ...options,
                       ...PUBLIC.map((glob) => '--public=' + glob), '--quiet', '-r', '-d', out,
                       '--password-file=' + path.join(root, 'pw.txt'), path.join(root, 'src')],
                 { stdio: ['ignore', 'ignore', 'pipe'], timeout: 30000 });
    const contentKey = await sealMirror(out, PASSWORD, { chunkOf: CHUNKS, isPublic: (n) => PUBLIC.includes(n) });
    // Files that must not open: another file's sealed bytes under this name, a changed byte in the first and in a
    // later chunk, and one cut short by a chunk.
    const chunk = CHUNKS('media/clip.bin');
    const sealedAs = (name) => sealBytes(contentKey, CLIP, name, { chunk });
    const flipped = (bytes, at) => {
        bytes[at] ^= 1;
        return bytes;
    };
    writeTree(out, {
        'bad/swapped.bin': readFileSync(path.join(out, 'media/clip.bin')),
        'bad/first.bin': flipped(await sealedAs('bad/first.bin'), 40),
        'bad/later.bin': flipped(await sealedAs('bad/later.bin'), 32 + 2 * (chunk + 16) + 5),
        'bad/short.bin': (await sealedAs('bad/short.bin')).subarray(0, 32 + 3 * (chunk + 16)),
    });
    return { out, server: await serveSite(out), contentKey };
}

async function withTab(check, on = browser) {
    const tab = await openAesTab(on);
    await countDerivations(tab);
    try {
        await check(tab);
        assert.deepEqual(tab.errors, []);
    } finally {
        await tab.page.close();
    }
}

// Counts key derivations in every document the tab loads.
async function countDerivations(tab) {
    await tab.page.evaluateOnNewDocument(() => {
        const subtle = window.crypto?.subtle;
        if (!subtle)
            return;
        const proto = Object.getPrototypeOf(subtle);
        if (proto.qmCounted)
            return;
        proto.qmCounted = true;
        const original = proto.deriveBits;
        proto.deriveBits = function (...args) {
            sessionStorage.setItem('qm-derivations', String(Number(sessionStorage.getItem('qm-derivations')) + 1));
            return original.apply(this, args);
        };
    });
}

const derivations = (tab) => tab.page.evaluate(() => Number(sessionStorage.getItem('qm-derivations')));

async function unlock(tab, url) {
    await tab.page.goto(url, { waitUntil: 'load' });
    const field = await tab.page.waitForSelector(FIELD);
    await field.type(PASSWORD);
    await Promise.all([tab.page.waitForNavigation({ waitUntil: 'load' }), field.press('Enter')]);
    await waitForOpened(tab);
}

// What a page shows of itself once its scripts have run.
async function report(tab) {
    await tab.page.waitForFunction(() => window.order?.includes('ready') && document.getElementById('logo')?.complete,
                                   { polling: 50, timeout: TIMEOUT_MS });
    return tab.page.evaluate(async () => {
        const clone = document.body.cloneNode(true);
        clone.querySelectorAll('script, #quillmoor-aes-lock, #quillmoor-aes-notice')
            .forEach((e) => e.remove());
        return {
            title: document.title,
            text: clone.textContent.replace(/\s+/g, ' ').trim(),
            order: window.order.join(' '),
            colour: getComputedStyle(document.querySelector('h1')).color,
            image: document.getElementById('logo').naturalWidth,
            search: (await window.searched).hits.join(' '),
            ranged: await window.ranged,
        };
    });
}

// How many keys the origin keeps in IndexedDB.
const keptKeys = (tab) => tab.page.evaluate(() => new Promise((resolve, reject) => {
    const request = indexedDB.open('quillmoor-aes', 1);
    request.onupgradeneeded = () => request.result.createObjectStore('keys');
    request.onerror = () => reject(request.error);
    request.onsuccess = () => {
        const count = request.result.transaction('keys').objectStore('keys').count();
        count.onsuccess = () => {
            request.result.close();
            resolve(count.result);
        };
    };
}));

const click = (tab, selector) => Promise.all([tab.page.waitForNavigation({ waitUntil: 'load' }), tab.page.click(selector)]);
const hasForm = (tab) => tab.page.evaluate((form) => !!document.querySelector(form), FORM);
const servedByWorker = (tab) => tab.page.evaluate(() => !!document.querySelector('script[data-quillmoor-opened]') &&
                                                          !!navigator.serviceWorker.controller);

describe('a sealed site served by its service worker', { skip: cliMissing(CLI), timeout: SUITE_TIMEOUT_MS }, () => {
    const expected = {};

    before(async () => {
        root = mkdtempSync(path.join(tmpdir(), 'quillmoor-worker-'));
        writeFileSync(path.join(root, 'pw.txt'), PASSWORD + '\n');
        writeTree(path.join(root, 'src'), SOURCE);
        sites.remember = await makeMirror('remember', ['--remember', '7']);
        sites.session = await makeMirror('session', []);
        // A page of another run (another content key) among the session site's pages.
        copyFileSync(path.join(sites.remember.out, 'index.html'), path.join(sites.session.out, 'foreign.html'));
        original = await serveSite(path.join(root, 'src'));
        browser = await acquireBrowser();
        const tab = await openAesTab(browser);
        for (const name of ['index.html', 'docs/guide/index.html', 'docs/guide/page.html']) {
            await tab.page.goto(original.url(name), { waitUntil: 'load' });
            expected[name] = await report(tab);
        }
        await tab.page.close();
        assert.deepEqual(expected['docs/guide/index.html'].ranged, [206, 'bytes 5000-13000/50000',
                                                                    [...CLIP.subarray(5000, 5004)], 8001]);
    });

    after(async () => {
        await releaseBrowser();
        for (const site of Object.values(sites))
            await site.server.close();
        await original?.close();
        if (root)
            rmSync(root, { recursive: true, force: true });
    });

    test('every file but the pages, the decoder\'s and the public ones is sealed', () => {
        for (const [name, content] of Object.entries(SOURCE)) {
            const bytes = readFileSync(path.join(sites.session.out, name));
            if (name.endsWith('.html') || PUBLIC.includes(name))
                assert.ok(!isSealed(bytes), name);
            else
                assert.ok(isSealed(bytes) && !bytes.includes(Buffer.from(content).subarray(0, 16)), name);
        }
    });

    test('after the password on the first page, the linked pages open without asking, as the original shows ' +
         'them: text, scripts in order, style, image, fetched data, byte ranges, #anchors and the back button',
         async () => {
        const site = sites.session;
        await withTab(async (tab) => {
            await unlock(tab, site.server.url('index.html'));
            assert.ok(await servedByWorker(tab), 'the first page, loaded again through the worker');
            assert.deepEqual(await report(tab), expected['index.html']);

            // A folder's address, then a page with an anchor.
            await click(tab, '#guide');
            assert.equal(await tab.page.evaluate(() => location.href), site.server.url('docs/guide/'));
            assert.ok(await servedByWorker(tab));
            assert.deepEqual(await report(tab), expected['docs/guide/index.html']);
            assert.ok(!(await tab.page.$('script[data-quillmoor-lock], #quillmoor-aes-lock')), 'no Lock control');
            await click(tab, '#part');
            assert.deepEqual(await report(tab), expected['docs/guide/page.html']);
            assert.equal(await tab.page.evaluate(() => location.hash), '#part2');
            await tab.page.waitForFunction(() => Math.abs(document.getElementById('part2').getBoundingClientRect().top) < 2,
                                           { polling: 50, timeout: TIMEOUT_MS });

            // Firefox may bring the page back from its cache without a load event.
            await tab.page.evaluate(() => history.back());
            await tab.page.waitForFunction((url) => location.href === url && document.readyState === 'complete',
                                           { polling: 50, timeout: TIMEOUT_MS }, site.server.url('docs/guide/'));
            assert.ok(!(await hasForm(tab)));
            assert.equal(await tab.page.evaluate(() => document.getElementById('words').textContent),
                         'Chapter one, \u041f\u0440\u0438\u0432\u0435\u0442');
            assert.equal(await derivations(tab), 1, 'one derivation for the whole visit');
            // The server's own headers stay, with the type the server gives.
            assert.deepEqual(await tab.page.evaluate(async () => {
                const response = await fetch('../../style.css');
                return [response.status, response.headers.get('Content-Type'), response.headers.get('X-Site-Header'),
                        await response.text()];
            }), [200, 'text/css', 'kept', SOURCE['style.css']]);
        });
    });

    test('a new tab (as a link opened in one) is served without asking while a page of the site is open; with ' +
         'none open the key is gone', async () => {
        const site = sites.session;
        await withTab(async (first) => {
            await unlock(first, site.server.url('index.html'));
            await withTab(async (second) => {
                await second.page.goto(site.server.url('docs/guide/page.html'), { waitUntil: 'load' });
                assert.ok(!(await hasForm(second)));
                assert.deepEqual(await report(second), expected['docs/guide/page.html']);
                assert.equal(await derivations(second), 0);
            });
        });
        await withTab(async (tab) => {
            await tab.page.goto(site.server.url('docs/guide/page.html'), { waitUntil: 'load' });
            assert.ok(await hasForm(tab), 'no page of the site is open: the form');
        });
    });

    test('a worker stopped by the browser gets the key back from the open pages', {
        skip: BROWSER !== 'chromium' && 'only Chromium lets a test stop a service worker',
    }, async () => {
        const site = sites.session;
        await withTab(async (tab) => {
            await unlock(tab, site.server.url('index.html'));
            const session = await tab.page.createCDPSession();
            await session.send('ServiceWorker.enable');
            await session.send('ServiceWorker.stopAllWorkers');
            await session.detach();
            await click(tab, '#guide');
            assert.ok(await servedByWorker(tab));
            assert.deepEqual(await report(tab), expected['docs/guide/index.html']);
        });
    });

    const ranges = [
        { range: 'bytes=5000-13000', status: 206, from: 5000, to: 13001 },
        { range: 'bytes=49990-', status: 206, from: 49990, to: 50000 },
        { range: 'bytes=-100', status: 206, from: 49900, to: 50000 },
        { range: 'bytes=0-0', status: 206, from: 0, to: 1 },
        { range: 'bytes=4096-8191', status: 206, from: 4096, to: 8192 },
        { range: 'bytes=50000-', status: 416 },
        { range: 'bytes=0-9, 20-29', status: 200, from: 0, to: 50000 },
    ];
    for (const ranged of [true, false])
        test(`Range requests for a sealed file give the plain bytes asked for, from a server that ${ranged
            ? 'honours Range (only the chunks needed are fetched)' : 'answers with the whole file'}`, async () => {
            const out = ranged ? sites.session : { ...sites.session, server: await serveSite(sites.session.out,
                                                                                              { ranges: false }) };
            try {
                await withTab(async (tab) => {
                    await unlock(tab, out.server.url('index.html'));
                    const results = await tab.page.evaluate(async (cases) => Promise.all(cases.map(async (c) => {
                        const response = await fetch('media/clip.bin', { headers: { Range: c.range } });
                        return { status: response.status, range: response.headers.get('Content-Range'),
                                 bytes: Array.from(new Uint8Array(await response.arrayBuffer())) };
                    })), ranges);
                    for (const [i, c] of ranges.entries()) {
                        if (c.status === 416) {
                            assert.deepEqual([results[i].status, results[i].range], [416, 'bytes */50000']);
                            continue;
                        }
                        assert.deepEqual([results[i].status, results[i].range],
                                         [c.status, c.status === 206 ? `bytes ${c.from}-${c.to - 1}/50000` : null],
                                         c.range);
                        assert.ok(Buffer.from(results[i].bytes).equals(CLIP.subarray(c.from, c.to)), c.range);
                    }
                });
                if (ranged) {
                    const sealed = readFileSync(path.join(sites.session.out, 'media/clip.bin'));
                    const chunk = sealed.readUInt32BE(8);
                    const start = 32 + Math.floor(5000 / chunk) * (chunk + 16);
                    const last = Math.floor(13000 / chunk);
                    const end = 32 + last * (chunk + 16) + Math.min(chunk, 50000 - last * chunk) + 16 - 1;
                    const asked = out.server.asked.get('/media/clip.bin');
                    assert.ok(asked.includes(`bytes=${start}-${end}`), asked.join(', '));
                    assert.ok(!asked.some((r) => /^bytes=0-$/.test(r)), 'never the whole file');
                }
            } finally {
                if (!ranged)
                    await out.server.close();
            }
        });

    test('a swapped, changed or cut sealed file is a network error, never bytes; public files, missing ones and a ' +
         'page the key does not open pass through as the server gives them', async () => {
        const site = sites.session;
        await withTab(async (tab) => {
            await unlock(tab, site.server.url('index.html'));
            const results = await tab.page.evaluate(async () => {
                // A file that fails in a later chunk fails while its body is read (Firefox: as aborted).
                const read = (url, init) => fetch(url, init).then(async (r) => [r.status, await r.text()])
                    .catch((e) => (e.name === 'TypeError' || e.name === 'AbortError' ? 'failed' : e.name));
                return {
                    swapped: await read('bad/swapped.bin'),
                    first: await read('bad/first.bin'),
                    later: await read('bad/later.bin'),
                    short: await read('bad/short.bin'),
                    swappedRange: await read('bad/swapped.bin', { headers: { Range: 'bytes=0-9' } }),
                    robots: await read('robots.txt'),
                    missing: await read('nothing.png'),
                    image: await new Promise((resolve) => {
                        const image = new Image();
                        image.onload = () => resolve('loaded');
                        image.onerror = () => resolve('error');
                        image.src = 'bad/swapped.bin';
                    }),
                };
            });
            assert.deepEqual(results, { swapped: 'failed', first: 'failed', later: 'failed', short: 'failed',
                                        swappedRange: 'failed', robots: [200, SOURCE['robots.txt']],
                                        missing: [404, 'not found'], image: 'error' });
            // A page the key held does not open goes through as it is: its reader asks.
            await tab.page.goto(site.server.url('foreign.html'), { waitUntil: 'load' });
            assert.ok(await hasForm(tab));
            // A sealed file opened in a tab of its own shows its plain text.
            await tab.page.goto(site.server.url('style.css'), { waitUntil: 'load' });
            assert.equal(await tab.page.evaluate(() => document.body.innerText.trim()), SOURCE['style.css'].trim());
            // The browser reports each file that failed (Firefox: as a failure of the worker).
            tab.errors = tab.errors.filter((e) => !/bad\/|nothing\.png|Failed to fetch|NetworkError|ServiceWorker intercepted/i
                .test(e.message));
        });
    });

    test('--remember keeps the site open across a browser restart with the same profile; its pages show Lock, ' +
         'which forgets the key everywhere and goes back to the form', async () => {
        const site = sites.remember;
        const profile = mkdtempSync(path.join(tmpdir(), 'quillmoor-profile-'));
        try {
            let own = await launchBrowser({ profile });
            try {
                await withTab(async (tab) => {
                    await unlock(tab, site.server.url('index.html'));
                    assert.equal(await keptKeys(tab), 1);
                }, own);
            } finally {
                await own.close();
            }
            own = await launchBrowser({ profile });
            try {
                await withTab(async (tab) => {
                    await tab.page.goto(site.server.url('docs/guide/'), { waitUntil: 'load' });
                    await waitForOpened(tab);
                    assert.deepEqual(await report(tab), expected['docs/guide/index.html']);
                    assert.equal(await derivations(tab), 0);
                    await withTab(async (other) => {
                        await other.page.goto(site.server.url('index.html'), { waitUntil: 'load' });
                        await waitForOpened(other);
                        // Every opened page has the control; either one locks the site.
                        await other.page.waitForSelector('#quillmoor-aes-lock');
                        await tab.page.waitForSelector('#quillmoor-aes-lock');
                        // Lock on one page: both go back to the form.
                        await Promise.all([tab.page.waitForNavigation({ waitUntil: 'load' }),
                                           other.page.waitForNavigation({ waitUntil: 'load' }),
                                           tab.page.evaluate(() => document.querySelector('#quillmoor-aes-lock')
                                               .shadowRoot.querySelector('button').click())]);
                        await tab.page.waitForSelector(FORM);
                        await other.page.waitForSelector(FORM);
                        assert.deepEqual(await tab.page.evaluate(() => Object.keys(sessionStorage)
                            .filter((k) => k.startsWith('quillmoor-aes-key:'))), []);
                    }, own);
                    await tab.page.goto(site.server.url('docs/guide/page.html'), { waitUntil: 'load' });
                    assert.ok(await hasForm(tab), 'locked: the next page asks');
                    assert.equal(await keptKeys(tab), 0, 'nothing left for the next start');
                }, own);
            } finally {
                await own.close();
            }
        } finally {
            rmSync(profile, { recursive: true, force: true });
        }
    });

    test('as local files the pages open in place, and the first says once that the site\'s other files need ' +
         'https or localhost', async () => {
        const out = sites.session.out;
        await withTab(async (tab) => {
            const notices = () => tab.page.evaluate(() => document.querySelectorAll('#quillmoor-aes-notice').length);
            await tab.page.goto(fileUrl(path.join(out, 'docs/guide/index.html')), { waitUntil: 'load' });
            await (await tab.page.waitForSelector(FIELD)).type(PASSWORD);
            await tab.page.keyboard.press('Enter');
            await waitForOpened(tab);
            await tab.page.waitForSelector('#quillmoor-aes-notice');
            assert.equal(await notices(), 1);
            assert.match(await tab.page.evaluate(() => document.querySelector('#quillmoor-aes-notice').shadowRoot
                .textContent), /https or from localhost/);
            assert.equal(await tab.page.evaluate(() => document.getElementById('words').textContent),
                         'Chapter one, \u041f\u0440\u0438\u0432\u0435\u0442');

            await tab.page.goto(fileUrl(path.join(out, 'docs/guide/page.html')), { waitUntil: 'load' });
            await (await tab.page.waitForSelector(FIELD)).type(PASSWORD);
            await tab.page.keyboard.press('Enter');
            await waitForOpened(tab);
            await new Promise((resolve) => setTimeout(resolve, 300));
            assert.equal(await notices(), 0, 'said once');
            // Without the worker the sealed files do not load, and the sealed script is no script: the browser's
            // own errors, which the notice explains.
            // The original's own fetches of local files fail as well.
            tab.errors = tab.errors.filter((e) => !/SyntaxError|illegal character|CORS|Cross.origin|file:/i
                .test(e.message));
        });
    });
});
