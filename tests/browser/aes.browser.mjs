// SPDX-License-Identifier: MIT
// Pages of the AES-GCM format made by the command line (QUILLMOOR_CLI --format=aes-gcm), read in a real browser
// over loopback http and as local files: the right password shows the source page whole (its scripts run, its
// links kept) behind the notice banner, a wrong one and a damaged
// page give their messages in the form, ask-once opens the next page of the run without the form where the
// browser shares sessionStorage, and an origin that is not a secure context says so.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { networkInterfaces, tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { FIELD, FORM, MESSAGE, openAesTab, storedKeys, visit, waitForOpened } from './aes-tab.mjs';
import { acquireBrowser, BROWSER, fileUrl, openTab, releaseBrowser, serveFolder, SUITE_TIMEOUT_MS, TIMEOUT_MS,
         cliMissing, readShownPage } from './harness.mjs';

const CLI = process.env.QUILLMOOR_CLI;


const PASSWORD = 'Kl\u00e4rchen-\u0416uk';
const STORE_PREFIX = 'quillmoor-aes-key:';

const CRLF = '\r\n';
const FIXTURE = [
    '<html><head><title>Fixture</title>',
    '<SCRIPT type="text/javascript">document.title = "scripted";</SCRIPT>',
    '</head><body>',
    '<h1>Field notes</h1>',
    '<p>Latin-1: caf\u00e9, na\u00efve, \u00fcber, \u00a9 \u00bd</p>',
    '<p>Cyrillic: \u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440 and emoji \u{1F600}</p>',
    '<p>Percent: %41 and %3Cb%3E stay as written, 100%</p>',
    "<p>Quotes: it's \"quoted\" (in parentheses) with a back\\slash</p>",
    '<p>Before <a href="https://example.org/page.htm">an ordinary link</a> after.</p>',
    '<pre>line one' + CRLF + 'line two</pre>',
    '</body></html>',
].join(CRLF) + CRLF;
// What --clean leaves of FIXTURE: the script gone, the link replaced.
const CLEANED = [
    '<html><head><title>Fixture</title>', '', '</head><body>', '<h1>Field notes</h1>',
    '<p>Latin-1: caf\u00e9, na\u00efve, \u00fcber, \u00a9 \u00bd</p>',
    '<p>Cyrillic: \u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440 and emoji \u{1F600}</p>',
    '<p>Percent: %41 and %3Cb%3E stay as written, 100%</p>',
    "<p>Quotes: it's \"quoted\" (in parentheses) with a back\\slash</p>",
    '<p>Before <a href="#">LINK</a> after.</p>',
    '<pre>line one' + CRLF + 'line two</pre>',
    '</body></html>',
].join(CRLF) + CRLF;
const SECOND = '<html><body><p>Second page</p></body></html>\r\n';

// One run of the command line per folder: its two pages share the run's key.
const RUNS = {
    inline: ['--decoder=inline', '--once'],
    external: ['--decoder=external', '--once'],
    every: ['--decoder=external'],
    clean: ['--decoder=inline', '--clean'],
};

let browser, root, home, expectedText, cleanedText;

function protectRun(name, options) {
    const folder = path.join(root, name);
    mkdirSync(folder);
    writeFileSync(path.join(folder, 'fixture.htm'), FIXTURE);
    writeFileSync(path.join(folder, 'second.htm'), SECOND);
    execFileSync(CLI, ['--format=aes-gcm', '--kdf-iterations=100000', ...options,
                       '--password-file=' + path.join(root, 'pw.txt'), '--quiet',
                       path.join(folder, 'fixture.htm'), path.join(folder, 'second.htm')],
                 { stdio: ['ignore', 'ignore', 'pipe'], timeout: 30000 });
}

// One run over two folders: spread/a/fixture.htm and spread/b/second.htm.
function protectSpread() {
    const pages = [path.join(root, 'spread', 'a', 'fixture.htm'), path.join(root, 'spread', 'b', 'second.htm')];
    mkdirSync(path.dirname(pages[0]), { recursive: true });
    mkdirSync(path.dirname(pages[1]), { recursive: true });
    writeFileSync(pages[0], FIXTURE);
    writeFileSync(pages[1], SECOND);
    execFileSync(CLI, ['--format=aes-gcm', '--kdf-iterations=100000', '--once', '--decoder=inline',
                       '--password-file=' + path.join(root, 'pw.txt'), '--quiet', ...pages],
                 { stdio: ['ignore', 'ignore', 'pipe'], timeout: 30000 });
}

// A copy of a protected page with one byte of its ciphertext changed.
function damagedCopy(from, to) {
    const page = readFileSync(from, 'utf8');
    const data = /"data":"([A-Za-z0-9+/=]+)"/.exec(page);
    const bytes = Buffer.from(data[1], 'base64');
    bytes[Math.floor(bytes.length / 2)] ^= 0x01;
    writeFileSync(to, page.replace(data[1], bytes.toString('base64')));
}

function pageUrl(transport, run, page) {
    return transport === 'http' ? home.url(`${run}/SE/${page}`) : fileUrl(path.join(root, run, 'SE', page));
}

async function withTab(check) {
    const tab = await openAesTab(browser);
    try {
        await check(tab);
    } finally {
        await tab.page.close();
    }
}

async function typePassword(tab, password) {
    const field = await tab.page.waitForSelector(FIELD);
    await field.type(password);
    await field.press('Enter');
}

async function waitForMessage(tab, pattern) {
    await tab.page.waitForFunction((selector, source) => {
        const message = document.querySelector(selector);
        return !!message && new RegExp(source).test(message.textContent);
    }, { polling: 50, timeout: TIMEOUT_MS }, MESSAGE, pattern.source);
    return tab.page.evaluate((selector) => document.querySelector(selector).textContent, MESSAGE);
}


// This machine's own address that is not loopback: pages served from it are not in a secure context.
function outsideAddress() {
    for (const addresses of Object.values(networkInterfaces()))
        for (const address of addresses ?? [])
            if (address.family === 'IPv4' && !address.internal)
                return address.address;
    return null;
}

describe('AES-GCM pages protected by quillmoor-cli', { skip: cliMissing(CLI), timeout: SUITE_TIMEOUT_MS }, () => {
    before(async () => {
        root = mkdtempSync(path.join(tmpdir(), 'quillmoor-aes-'));
        writeFileSync(path.join(root, 'pw.txt'), PASSWORD + '\n');
        for (const [name, options] of Object.entries(RUNS))
            protectRun(name, options);
        protectSpread();
        damagedCopy(path.join(root, 'external', 'SE', 'fixture.htm'), path.join(root, 'external', 'SE', 'damaged.htm'));
        home = await serveFolder(root);
        browser = await acquireBrowser();
        const tab = await openTab(browser);
        // The page is kept whole: what the browser shows of the source itself, its script run.
        await tab.page.setContent(FIXTURE);
        expectedText = await tab.page.evaluate(() => document.body.innerText);
        await tab.page.setContent(CLEANED);
        cleanedText = await tab.page.evaluate(() => document.body.innerText);
        await tab.page.close();
    });

    after(async () => {
        await releaseBrowser();
        await home?.close();
        if (root)
            rmSync(root, { recursive: true, force: true });
    });

    for (const transport of ['http', 'file'])
        for (const run of ['inline', 'external'])
            test(`${run} decoder over ${transport}: the form at once, then the source page for the password`,
                 async () => {
                     await withTab(async (tab) => {
                         await visit(tab, pageUrl(transport, run, 'fixture.htm'));
                         // Autofocus takes effect at the next rendering update, which may come after 'load'.
                         await tab.page.waitForFunction((field) => document.activeElement?.matches(field),
                                                        { polling: 50, timeout: TIMEOUT_MS }, FIELD)
                             .catch(() => {});
                         const locked = await tab.page.evaluate((field) => ({
                             focused: document.activeElement?.matches(field),
                             label: document.querySelector(`label[for="${field.slice(1)}"]`)?.textContent,
                             text: document.body.innerText,
                         }), FIELD);
                         assert.ok(locked.focused, 'the password field has the focus');
                         assert.equal(locked.label, 'Enter password');
                         assert.match(locked.text, /protected by Quillmoor/);
                         assert.doesNotMatch(locked.text, /Field notes/);

                         await typePassword(tab, PASSWORD);
                         await waitForOpened(tab);
                         const shown = await readShownPage(tab);
                         assert.ok(shown.bannerIsFirst, 'the banner comes first');
                         assert.match(shown.banner, /^This page is protected by Quillmoor/);
                         assert.equal(shown.text, expectedText);
                         assert.equal(shown.title, 'scripted', 'the page\'s own script ran');
                         assert.deepEqual(shown.links, [['https://example.org/page.htm', 'an ordinary link']]);
                         assert.deepEqual(tab.errors, []);
                     });
                 });

    test('--clean: the banner, then the page without its script and with its link replaced', async () => {
        await withTab(async (tab) => {
            await visit(tab, pageUrl('http', 'clean', 'fixture.htm'));
            await typePassword(tab, PASSWORD);
            await waitForOpened(tab);
            const shown = await readShownPage(tab);
            assert.ok(shown.bannerIsFirst, 'the banner comes first');
            assert.equal(shown.text, cleanedText);
            assert.equal(shown.title, 'Fixture');
            assert.deepEqual(shown.links, [[shown.site, 'LINK']]);
            assert.deepEqual(tab.errors, []);
        });
    });

    test('a wrong password gives its message and the form stays, ready for the right one', async () => {
        await withTab(async (tab) => {
            await visit(tab, pageUrl('http', 'external', 'fixture.htm'));
            await typePassword(tab, PASSWORD.replace('uk', 'ul'));
            assert.equal(await waitForMessage(tab, /Wrong/), 'Wrong password. Please try again.');
            const state = await tab.page.evaluate((field) => ({
                form: !!document.querySelector(field),
                focused: document.activeElement?.matches(field),
                text: document.body.innerText,
            }), FIELD);
            assert.ok(state.form && state.focused);
            assert.doesNotMatch(state.text, /Field notes/);
            assert.deepEqual(await storedKeys(tab), {}, 'nothing is remembered for a wrong password');

            await tab.page.$eval(FIELD, (field) => { field.value = ''; });
            await typePassword(tab, PASSWORD);
            await waitForOpened(tab);
            assert.equal((await readShownPage(tab)).text, expectedText);
            assert.deepEqual(tab.errors, []);
        });
    });

    test('a page with a changed ciphertext byte gives the damage message', async () => {
        await withTab(async (tab) => {
            await visit(tab, pageUrl('http', 'external', 'damaged.htm'));
            await typePassword(tab, PASSWORD);
            assert.match(await waitForMessage(tab, /damaged/), /^This page is damaged and cannot be opened/);
            assert.ok(await tab.page.$(FIELD));
            assert.deepEqual(await storedKeys(tab), {});
            assert.deepEqual(tab.errors, []);
        });
    });

    // sessionStorage belongs to one origin in one tab. Loopback http is one origin. For file:// pages Chromium
    // shares it among all local files, Firefox among the files of one folder only.
    async function openBoth(tab, firstUrl, secondUrl, shared) {
        await visit(tab, firstUrl);
        await typePassword(tab, PASSWORD);
        await waitForOpened(tab);
        const stored = await storedKeys(tab);
        const names = Object.keys(stored);
        assert.equal(names.length, 1);
        assert.ok(names[0].startsWith(STORE_PREFIX));
        assert.equal(Buffer.from(stored[names[0]], 'base64').length, 32, 'the derived key');
        assert.ok(!JSON.stringify(stored).includes(PASSWORD), 'never the password');

        await visit(tab, secondUrl);
        // Chromium hands a tab's session storage to the browser process a little after the page wrote it;
        // a navigation straight after (no reader is that quick) may come before it over file URLs. Such a
        // tab still has the key a moment later: the reader's next click opens the page.
        for (let tries = 0; shared && tries < 10 && !Object.keys(await storedKeys(tab)).length; ++tries) {
            await new Promise((resolve) => setTimeout(resolve, 500));
            await visit(tab, secondUrl);
        }
        if (!shared) {
            assert.deepEqual(await storedKeys(tab), {});
            assert.ok(await tab.page.$(FIELD), 'the form is shown again');
            await typePassword(tab, PASSWORD);
        }
        await waitForOpened(tab);
        assert.equal((await readShownPage(tab)).text.trim(), 'Second page');
        assert.deepEqual(tab.errors, []);
    }

    for (const transport of ['http', 'file'])
        test(`ask-once over ${transport}: the next page of the run in the same folder opens without the form`,
             async () => {
                 await withTab((tab) => openBoth(tab, pageUrl(transport, 'inline', 'fixture.htm'),
                                                 pageUrl(transport, 'inline', 'second.htm'), true));
             });

    const sharesFolders = BROWSER !== 'firefox';
    test(`ask-once over file, a page of the run in another folder: ${sharesFolders ? 'opens without the form'
        : 'the form again (Firefox keeps sessionStorage per folder)'}`, async () => {
        await withTab((tab) => openBoth(tab, fileUrl(path.join(root, 'spread', 'a', 'SE', 'fixture.htm')),
                                        fileUrl(path.join(root, 'spread', 'b', 'SE', 'second.htm')), sharesFolders));
    });

    test('without ask-once nothing is stored, and the next page asks again', async () => {
        await withTab(async (tab) => {
            await visit(tab, pageUrl('http', 'every', 'fixture.htm'));
            await typePassword(tab, PASSWORD);
            await waitForOpened(tab);
            assert.deepEqual(await storedKeys(tab), {});
            await visit(tab, pageUrl('http', 'every', 'second.htm'));
            await new Promise((resolve) => setTimeout(resolve, 300));
            assert.ok(await tab.page.$(FIELD), 'the form is shown again');
            assert.deepEqual(tab.errors, []);
        });
    });

    const address = outsideAddress();
    test('served from an origin that is not a secure context, the page says so plainly', {
        skip: !address && 'this machine has no address besides loopback',
    }, async () => {
        const outside = await serveFolder(root, address);
        try {
            await withTab(async (tab) => {
                await visit(tab, outside.url('external/SE/fixture.htm'));
                const message = await waitForMessage(tab, /https/);
                assert.match(message, /this page must be opened over https or as a local file/);
                assert.ok(await tab.page.$eval(FIELD, (field) => field.disabled));
                assert.deepEqual(tab.errors, []);
            });
        } finally {
            await outside.close();
        }
    });
});
