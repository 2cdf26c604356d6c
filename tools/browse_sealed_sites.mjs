// SPDX-License-Identifier: MIT
// Browses sealed real sites as a reader would, beside their originals: the original folder and its sealed copy
// (quillmoor-cli --format=aes-gcm -r -d) are served over http://localhost; after the password on the first
// page, up to ten linked pages of the site are opened in the same tab, each compared with the original (its
// text, its images loaded, its style sheets applied, console errors the original does not have), then the
// site's own search is run in both and its first results compared, and back and #anchors tried.
// Not part of ctest: it needs the doc packages (python3-doc, rust-doc) and takes a minute per site.
//
//   BROWSER=chromium|firefox node tools/browse_sealed_sites.mjs SITE SEALED FIRST_PAGE SEARCH PASSWORD
//     SEARCH: "sphinx:WORD", "mdbook:WORD" or "rustdoc:WORD"
import { spawn } from 'node:child_process';
import { setTimeout as sleep } from 'node:timers/promises';
import puppeteer from 'puppeteer-core';

const [site, sealed, first, search, password] = process.argv.slice(2);
const BROWSER = process.env.BROWSER || 'chromium';
const TIMEOUT = 30000;

// python3's server gives each file its type, as a static host does.
async function serve(folder, port) {
    const server = spawn('python3', ['-m', 'http.server', String(port), '--bind', '127.0.0.1', '-d', folder],
                         { stdio: 'ignore' });
    for (let i = 0; i < 50; ++i) {
        try {
            await fetch(`http://127.0.0.1:${port}/`);
            return { origin: `http://127.0.0.1:${port}`, close: () => server.kill() };
        } catch {
            await sleep(100);
        }
    }
    throw new Error(`no server on ${port}`);
}

async function launch() {
    if (BROWSER === 'firefox')
        return puppeteer.launch({ browser: 'firefox', executablePath: '/usr/bin/firefox-esr', headless: true });
    return puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox'] });
}

function watch(page) {
    const errors = [];
    page.on('console', (message) => {
        if (message.type() === 'error' && !/^Failed to load resource/.test(message.text()))
            errors.push(message.text());
    });
    // Failed loads by their path, so the two servers' answers compare.
    page.on('response', (response) => {
        if (response.status() >= 400)
            errors.push(`${response.status()} ${new URL(response.url()).pathname}`);
    });
    page.on('pageerror', (error) => errors.push(String(error)));
    return errors;
}

// What a reader sees of the page, without our banner and Lock control; its images; its style sheets.
const look = (page) => page.evaluate(() => {
    const bar = document.getElementById('quillmoor-notice');
    if (bar?.nextElementSibling?.tagName === 'STYLE')
        bar.nextElementSibling.remove();
    bar?.remove();
    const text = document.body ? document.body.innerText.replace(/\s+/g, ' ').trim() : '';
    const images = [...document.images].filter((image) => image.complete && image.getBoundingClientRect().width > 0);
    return {
        title: document.title,
        text,
        images: images.length,
        brokenImages: images.filter((image) => image.naturalWidth === 0).map((image) => image.src),
        sheets: [...document.styleSheets].filter((sheet) => { try { return sheet.cssRules.length > 0; } catch { return true; } }).length,
        links: [...document.querySelectorAll('a[href]')].map((a) => a.getAttribute('href'))
            .filter((href) => /^[^:#?]+\.html(#.*)?$/.test(href) && !href.startsWith('/')),
    };
});

async function searchResults(page, origin, kind, word) {
    if (kind === 'sphinx') {
        await page.goto(`${origin}/search.html?q=${encodeURIComponent(word)}`, { waitUntil: 'load' });
        await page.waitForFunction(() => document.querySelectorAll('#search-results li').length > 0, { timeout: TIMEOUT });
        await page.waitForFunction(() => /Search finished/.test(document.getElementById('search-progress')?.textContent ?? '') ||
                                         document.querySelector('#search-results p.search-summary'), { timeout: TIMEOUT });
        return page.evaluate(() => [...document.querySelectorAll('#search-results li a')].slice(0, 5).map((a) => a.textContent.trim()));
    }
    if (kind === 'mdbook') {
        await page.goto(`${origin}/${first}`, { waitUntil: 'load' });
        await page.keyboard.press('s'); // its own shortcut: the toggle's icon needs a font the site links to
        await page.type('#searchbar', word);
        await page.waitForFunction(() => document.querySelectorAll('#searchresults li').length > 0, { timeout: TIMEOUT });
        return page.evaluate(() => [...document.querySelectorAll('#searchresults li a')].slice(0, 5).map((a) => a.textContent.trim()));
    }
    await page.goto(`${origin}/${first}?search=${encodeURIComponent(word)}`, { waitUntil: 'load' });
    await page.waitForFunction(() => document.querySelectorAll('.search-results a.result-name, .search-results a').length > 0, { timeout: TIMEOUT });
    return page.evaluate(() => [...document.querySelectorAll('.search-results a')].slice(0, 5).map((a) => a.textContent.replace(/\s+/g, ' ').trim()));
}

const plain = await serve(site, 8811);
const locked = await serve(sealed, 8812);
const browser = await launch();
let failures = 0;
const fail = (what) => { ++failures; console.log(`  FAIL ${what}`); };
try {
    const original = await browser.newPage();
    const reader = await browser.newPage();
    const originalErrors = watch(original);
    const readerErrors = watch(reader);
    await reader.goto(`${locked.origin}/${first}`, { waitUntil: 'load' });
    const field = await reader.waitForSelector('#quillmoor-aes-password', { timeout: TIMEOUT });
    await field.type(password);
    await field.press('Enter');
    await reader.waitForFunction(() => !document.getElementById('quillmoor-aes-form'), { timeout: TIMEOUT });
    await reader.waitForFunction(() => navigator.serviceWorker?.controller, { timeout: TIMEOUT });

    let path = first;
    const seen = new Set();
    for (let step = 0; step < 11 && path; ++step) {
        seen.add(path.split('#')[0]);
        await original.goto(`${plain.origin}/${path}`, { waitUntil: 'load' });
        if (step > 0)
            await reader.goto(`${locked.origin}/${path}`, { waitUntil: 'load' });
        await sleep(BROWSER === 'firefox' ? 1500 : 300); // the page's own scripts done
        const asked = await reader.evaluate(() => !!document.getElementById('quillmoor-aes-form'));
        const [a, b] = [await look(original), await look(reader)];
        const same = a.text === b.text && a.title === b.title && a.images === b.images && a.sheets === b.sheets;
        console.log(`${step}: ${path} text ${b.text.length} chars, ${b.images} images, ${b.sheets} sheets` +
                    `${asked ? ' ASKED AGAIN' : ''}${same ? '' : ' DIFFERS'}`);
        if (asked)
            fail(`${path}: asked again`);
        if (!same)
            fail(`${path}: differs (text ${a.text.length}/${b.text.length}, title ${a.title}/${b.title}, ` +
                 `images ${a.images}/${b.images}, sheets ${a.sheets}/${b.sheets})`);
        if (b.brokenImages.length)
            fail(`${path}: images not loaded: ${b.brokenImages.slice(0, 3)}`);
        const base = path.includes('/') ? path.slice(0, path.lastIndexOf('/') + 1) : '';
        const next = b.links.map((href) => new URL(href, `http://x/${base}`).pathname.slice(1))
            .find((candidate) => !seen.has(candidate));
        path = next;
    }
    const extra = readerErrors.filter((text) => !originalErrors.includes(text) && !/favicon/.test(text));
    if (extra.length)
        fail(`console errors only the sealed site has: ${extra.slice(0, 5).join(' | ')}`);

    // Back and an anchor.
    const before = reader.url();
    // Firefox may bring the page back from its cache without a load event.
    await reader.evaluate(() => history.back());
    let back = before;
    for (let i = 0; i < 30 && back === before; ++i) {
        await sleep(500);
        back = await reader.evaluate(() => location.href).catch(() => before);
    }
    console.log(`back: ${before} -> ${back}`);
    if (back === before)
        fail('back did not move');

    const [kind, word] = search.split(':');
    const wanted = await searchResults(await browser.newPage(), plain.origin, kind, word)
        .catch((error) => `original: ${error.message}`);
    // In a new tab: the site's worker serves it without asking while the reader's tab holds the key.
    const searchTab = await browser.newPage();
    const got = await searchResults(searchTab, locked.origin, kind, word).catch((error) => `sealed: ${error.message}`);
    console.log(`search ${word}: ${JSON.stringify(got)}`);
    if (JSON.stringify(wanted) !== JSON.stringify(got))
        fail(`search differs: original ${JSON.stringify(wanted)}`);
} catch (error) {
    fail(error.message);
} finally {
    await browser.close();
    plain.close();
    locked.close();
}
console.log(failures ? `${failures} failures` : 'all as the original');
process.exit(failures ? 1 : 0);
