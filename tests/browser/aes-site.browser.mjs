// SPDX-License-Identifier: MIT
// AES-GCM pages of the second version in a real browser: a protected site whose pages keep their scripts and
// links, several passwords, share links, ask-once across runs into the same folder, an iteration count no
// writer makes, the run's own words, and pages of the first version. Pages come from quillmoor-cli (QUILLMOOR_CLI)
// where it makes what a case needs, else from the tests' own maker (aes-maker.mjs), written from the format's
// description independently of the program; one case reads a page of the maker in any event.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { FIELD, FORM, MESSAGE, openAesTab, visit, waitForOpened } from './aes-tab.mjs';
import { acquireBrowser, cliMissing, fileUrl, openTab, releaseBrowser, serveFolder, SUITE_TIMEOUT_MS, TIMEOUT_MS } from './harness.mjs';
import { base64url, dataOf, kekOf, lockedPage, makeRun, pageDataV1, scriptSafeJson, writeRun } from './aes-maker.mjs';

const SHOW = '#quillmoor-aes-show';
const CLI = process.env.QUILLMOOR_CLI;
const PASSWORDS = ['Kl\u00e4rchen-\u0416uk', 'Pa&ss w#rd/%41+?'];

// The page's own script writes text as the page is parsed and once the document is ready; its relative link
// leads to the second page of the run.
const HOME = '<!DOCTYPE html><html><head><meta charset="utf-8"><title>Home</title>' +
             '<script>document.addEventListener("DOMContentLoaded", function () {' +
             ' document.getElementById("ready").textContent = "ready ran"; });</script></head>' +
             '<body><h1>Club minutes</h1><p id="inline">inline did not run</p><p id="ready">ready did not run</p>' +
             '<p><a id="next" href="second.htm">The second page</a></p>' +
             '<script>document.getElementById("inline").textContent = "Written by the page: " + 6 * 7;</script>' +
             '</body></html>';
const SECOND = '<!DOCTYPE html><html><head><title>Second</title></head><body><p id="second">Second page \u{1F600}</p>' +
               '</body></html>';

let browser, root, home;

// Counts key derivations in the tab, over every document it loads: a page of a mirror is loaded again
// through the site's service worker once it has the key, so the count is kept in the tab's session storage.
const COUNT_KEY = 'qm-test-derivations';
async function countDerivations(tab) {
    await tab.page.evaluateOnNewDocument((key) => {
        const subtle = window.crypto?.subtle;
        if (!subtle)
            return;
        const proto = Object.getPrototypeOf(subtle);
        for (const name of ['deriveBits', 'deriveKey']) {
            const original = proto[name];
            proto[name] = function (...args) {
                try {
                    sessionStorage.setItem(key, String(Number(sessionStorage.getItem(key)) + 1));
                } catch {
                    // No storage: nothing is counted, and the checks of a count fail.
                }
                return original.apply(this, args);
            };
        }
    }, COUNT_KEY);
}

async function withTab(check) {
    const tab = await openAesTab(browser);
    await countDerivations(tab);
    try {
        await check(tab);
        assert.deepEqual(tab.errors, []);
    } finally {
        await tab.page.close();
    }
}

const derivations = (tab) => tab.page.evaluate((key) => Number(sessionStorage.getItem(key)), COUNT_KEY);
// The keys the reader keeps in the tab's session storage (not its other marks, such as a reload under way).
const readerKeys = (tab) => tab.page.evaluate(() => Object.keys(sessionStorage)
    .filter((name) => name.startsWith('quillmoor-aes-key:')));

async function typePassword(tab, password) {
    const field = await tab.page.waitForSelector(FIELD);
    await field.click({ clickCount: 3 });
    await field.type(password);
    await field.press('Enter');
}

async function waitForMessage(tab, expected, timeout = TIMEOUT_MS) {
    await tab.page.waitForFunction((selector, text) => document.querySelector(selector)?.textContent === text,
                                   { polling: 50, timeout }, MESSAGE, expected);
}

const secondText = (tab) => tab.page.evaluate(() => document.getElementById('second')?.textContent);

function url(transport, relative) {
    return transport === 'http' ? home.url(relative) : fileUrl(path.join(root, relative));
}

// A copy of a page with its data block changed by change(data).
function craftedCopy(from, to, change) {
    const page = readFileSync(path.join(root, from), 'utf8');
    const json = /id="quillmoor-aes-data">([^<]*)<\/script>/.exec(page)[1];
    writeFileSync(path.join(root, to), page.replace(json, scriptSafeJson(change(JSON.parse(json)))));
}

// What quillmoor-cli can do of what these tests need: pages of version 2, several passwords, the reader's words.
function cliCan() {
    if (cliMissing(CLI))
        return {};
    const folder = mkdtempSync(path.join(tmpdir(), 'quillmoor-aes-probe-'));
    try {
        writeFileSync(path.join(folder, 'p.htm'), '<p>probe</p>');
        writeFileSync(path.join(folder, 'pw'), 'Probe-One-1\n');
        writeFileSync(path.join(folder, 'pw2'), 'Probe-Two-2\n');
        const made = (options) => {
            try {
                return dataOf(execFileSync(CLI, ['--format=aes-gcm', '--kdf-iterations=100000', ...options, '-o', '-',
                                                 path.join(folder, 'p.htm')], { stdio: ['ignore', 'pipe', 'ignore'] })
                    .toString());
            } catch {
                return {};
            }
        };
        const pw = ['--password-file=' + path.join(folder, 'pw')];
        return { v2: made(pw).version === 2,
                 passwords: made([...pw, '--password-file=' + path.join(folder, 'pw2')]).keys?.length === 2,
                 words: made([...pw, '--wrong-password-text=x']).texts?.wrong === 'x',
                 share: execFileSync(CLI, ['--help']).toString().includes('--share-url') };
    } finally {
        rmSync(folder, { recursive: true, force: true });
    }
}

const can = cliCan();
let runCount = 0;

// One run over pages ({ name: text }) into root/folder, by quillmoor-cli where it can make what the run needs,
// else by the tests' maker; the maker alone with maker: true. Returns the salt, the data block of the first page
// and the KEK of each password (PBKDF2 of the format, computed here).
function protectRun(folder, pages, { passwords = PASSWORDS, once = false, inline = true, iterations = 100000,
                                     texts, look = {}, maker = false, salt, extra = [] } = {}) {
    const out = path.join(root, folder);
    let printed = '';
    const needs = passwords.length > 1 ? can.passwords : true;
    const wordsOk = texts || Object.keys(look).length ? can.words : true;
    if (!maker && can.v2 && needs && wordsOk) {
        const source = path.join(root, 'sources', String(++runCount));
        mkdirSync(source, { recursive: true });
        for (const [name, text] of Object.entries(pages))
            writeFileSync(path.join(source, name), text);
        const options = passwords.map((password, i) => {
            writeFileSync(path.join(source, `.pw${i}`), password + '\n');
            return '--password-file=' + path.join(source, `.pw${i}`);
        });
        const words = { title: look.title, instructions: look.instructions, button: look.button, lang: look.lang,
                        'wrong-password-text': texts?.wrong, 'damaged-page-text': texts?.damaged };
        for (const [name, value] of Object.entries(words))
            if (value !== undefined)
                options.push(`--${name}=${value}`);
        printed = execFileSync(CLI, ['--format=aes-gcm', `--kdf-iterations=${iterations}`,
                                     `--decoder=${inline ? 'inline' : 'external'}`, ...(once ? ['--once'] : []),
                                     ...options, ...extra, '--quiet', '-r', '-d', out, source],
                               { stdio: ['ignore', 'pipe', 'pipe'], timeout: 30000 }).toString();
    } else {
        const run = makeRun({ passwords, iterations, salt });
        writeRun(out, run, pages, { once, texts, inline, ...look });
    }
    const data = dataOf(readFileSync(path.join(out, Object.keys(pages)[0]), 'utf8'));
    const runSalt = Buffer.from(data.salt, 'base64');
    return { data, salt: runSalt, keks: passwords.map((password) => kekOf(password, runSalt, data.iterations)),
             printed };
}

const runs = {};

describe(`AES-GCM pages, version 2 (${can.v2 ? 'quillmoor-cli' : 'the tests\' maker'} makes the pages)`, {
    timeout: SUITE_TIMEOUT_MS }, () => {
    before(async () => {
        root = mkdtempSync(path.join(tmpdir(), 'quillmoor-aes-site-'));
        home = await serveFolder(root);
        if (can.v2 && can.share)
            runs.shared = protectRun('shared', { 'my page.htm': SECOND, 'index.htm': HOME },
                                     { once: true, extra: [`--share-url=${home.url('shared')}`] });
        runs.site = protectRun('site', { 'index.htm': HOME, 'second.htm': SECOND }, { passwords: PASSWORDS.slice(0, 1),
                                                                                         once: true });
        runs.external = protectRun('external', { 'index.htm': HOME, 'second.htm': SECOND },
                                   { passwords: PASSWORDS.slice(0, 1), once: true, inline: false });
        runs.every = protectRun('every', { 'page.htm': SECOND });
        runs.maker = protectRun('maker', { 'page.htm': SECOND }, { maker: true, once: true });
        // A second run into the folder of the first with a password added: the same salt, a new content key (the
        // same passwords would keep the content key and leave the unchanged page alone).
        // The first run's page is kept aside, as a reader's tab still has it; the second run protects the site again
        // (its page again and a new one) and keeps the salt of the page it finds in place.
        runs.first = protectRun('rerun', { 'old.htm': HOME }, { passwords: PASSWORDS.slice(1), once: true });
        copyFileSync(path.join(root, 'rerun', 'old.htm'), path.join(root, 'rerun', 'first-run.htm'));
        runs.second = protectRun('rerun', { 'old.htm': HOME, 'new.htm': SECOND },
                                 { passwords: [PASSWORDS[1], PASSWORDS[0]], once: true, salt: runs.first.salt });
        runs.slow = protectRun('slow', { 'page.htm': SECOND }, { passwords: PASSWORDS.slice(0, 1), iterations: 1000000 });
        runs.words = protectRun('words', { 'page.htm': SECOND }, {
            texts: { wrong: 'Falsches Passwort <b>&amp;</b>', damaged: 'Diese Seite ist besch\u00e4digt.' },
            look: { lang: 'de', title: 'Gesch\u00fctzte Seite', instructions: 'Passwort eingeben', button: '\u00d6ffnen' } });
        craftedCopy('words/page.htm', 'words/damaged.htm', (data) => {
            const bytes = Buffer.from(data.data, 'base64');
            bytes[3] ^= 1;
            return { ...data, data: bytes.toString('base64') };
        });
        craftedCopy('every/page.htm', 'every/huge-count.htm', (data) => ({ ...data, iterations: 1e9 }));
        writeFileSync(path.join(root, 'v1.htm'), lockedPage(pageDataV1(PASSWORDS[0], SECOND, { once: true })));
        writeFileSync(path.join(root, 'plain.htm'), '<!DOCTYPE html><title>Plain</title><p>Not protected</p>');
        browser = await acquireBrowser();
    });

    after(async () => {
        await releaseBrowser();
        await home?.close();
        if (root)
            rmSync(root, { recursive: true, force: true });
    });

    for (const transport of ['http', 'file'])
        for (const folder of ['site', 'external'])
            test(`${folder} decoder over ${transport}: the page's scripts run, and its link opens the next page ` +
                 'of the run without asking', async () => {
                await withTab(async (tab) => {
                    await visit(tab, url(transport, `${folder}/index.htm`));
                    await typePassword(tab, PASSWORDS[0]);
                    await waitForOpened(tab);
                    const shown = await tab.page.evaluate(() => ({
                        inline: document.getElementById('inline').textContent,
                        ready: document.getElementById('ready').textContent,
                        title: document.title, href: location.href,
                        link: document.getElementById('next').href,
                    }));
                    assert.deepEqual(shown, { inline: 'Written by the page: 42', ready: 'ready ran', title: 'Home',
                                              href: url(transport, `${folder}/index.htm`),
                                              link: url(transport, `${folder}/second.htm`) });
                    assert.equal(await derivations(tab), 1);

                    await Promise.all([tab.page.waitForNavigation({ waitUntil: 'load' }), tab.page.click('#next')]);
                    await waitForOpened(tab);
                    assert.equal(await secondText(tab), 'Second page \u{1F600}');
                    assert.equal(await derivations(tab), 1, 'the remembered key, no further derivation');
                });
            });

    for (const [index, password] of [...PASSWORDS, 'a third password'].entries())
        test(`a page of a run with two passwords, password ${index + 1}: ${index < 2 ? 'opens' : 'wrong'}`, async () => {
            await withTab(async (tab) => {
                await visit(tab, url('http', 'every/page.htm'));
                await typePassword(tab, password);
                if (index < 2) {
                    await waitForOpened(tab);
                    assert.equal(await secondText(tab), 'Second page \u{1F600}');
                } else {
                    await waitForMessage(tab, 'Wrong password. Please try again.');
                    assert.ok(await tab.page.$(FIELD));
                }
                assert.equal(await derivations(tab), 1, 'one derivation however many passwords');
                assert.deepEqual(await readerKeys(tab), [], 'not an ask-once run');
            });
        });

    const shareCases = [
        { name: 'the first password\'s key', fragment: () => '#qm-key=' + base64url(runs.every.keks[0]),
          opens: true, derives: 0 },
        { name: 'the second password, percent-encoded', fragment: () => '#qm-password=' + encodeURIComponent(PASSWORDS[1]),
          opens: true, derives: 1 },
        { name: 'a key of no password', fragment: () => '#qm-key=' + base64url(Buffer.alloc(32, 9)), opens: false,
          derives: 0 },
        { name: 'a wrong password', fragment: () => '#qm-password=nothing', opens: false, derives: 1 },
    ];
    for (const c of shareCases)
        test(`a share link with ${c.name} ${c.opens ? 'opens the page' : 'shows the form with the wrong-password message'}` +
             ', and neither the address nor the history keeps the fragment', async () => {
            await withTab(async (tab) => {
                await visit(tab, url('http', 'plain.htm'));
                const before = await tab.page.evaluate(() => history.length);
                await visit(tab, url('http', 'every/page.htm') + c.fragment());
                if (c.opens) {
                    await waitForOpened(tab);
                    assert.equal(await secondText(tab), 'Second page \u{1F600}');
                } else {
                    await waitForMessage(tab, 'Wrong password. Please try again.');
                }
                assert.deepEqual(await tab.page.evaluate(() => ({ href: location.href, state: history.state,
                                                                  length: history.length })),
                                 { href: url('http', 'every/page.htm'), state: null, length: before + 1 });
                assert.equal(await derivations(tab), c.derives);

                // The history entry itself: away and back again.
                await visit(tab, url('http', 'plain.htm'));
                // Firefox may bring the page back from its cache without a load event.
                await tab.page.evaluate(() => history.back());
                await tab.page.waitForFunction((href) => location.href === href, { polling: 50, timeout: TIMEOUT_MS },
                                               url('http', 'every/page.htm'));
            });
        });

    test('every link quillmoor-cli --share-url prints opens its page without a derivation, and leaves no fragment', {
        skip: !(can.v2 && can.share) && 'quillmoor-cli makes no share links',
    }, async () => {
        const links = runs.shared.printed.trim().split('\n').sort();
        assert.deepEqual(links.map((link) => link.split('#')[0]), [home.url('shared/index.htm'),
                                                                  home.url('shared/my%20page.htm')]);
        for (const link of links)
            await withTab(async (tab) => {
                await visit(tab, link);
                await waitForOpened(tab);
                assert.equal(await tab.page.evaluate(() => location.href), link.split('#')[0]);
                assert.equal(await derivations(tab), 0);
            });
    });

    test('a share link pasted into a tab that shows the form opens the page, and leaves no fragment', async () => {
        await withTab(async (tab) => {
            await visit(tab, url('http', 'every/page.htm'));
            await tab.page.evaluate((fragment) => { location.hash = fragment; },
                                    '#qm-key=' + base64url(runs.every.keks[1]));
            await waitForOpened(tab);
            assert.equal(await secondText(tab), 'Second page \u{1F600}');
            assert.equal(await tab.page.evaluate(() => location.href), url('http', 'every/page.htm'));
        });
    });

    test('a share link to an ask-once page remembers its key: the next page of the run opens without asking', async () => {
        await withTab(async (tab) => {
            await visit(tab, url('http', 'site/index.htm') + '#qm-key=' + base64url(runs.site.keks[0]));
            await waitForOpened(tab);
            assert.equal(await tab.page.evaluate(() => location.href), url('http', 'site/index.htm'));
            await visit(tab, url('http', 'site/second.htm'));
            await waitForOpened(tab);
            assert.equal(await derivations(tab), 0);
        });
    });

    test('a page of a second run into the same folder (same salt, new content key) opens with the key the first ' +
         'run\'s page left', async () => {
        assert.deepEqual(runs.first.salt, runs.second.salt);
        assert.notDeepEqual(runs.first.data.keys, runs.second.data.keys, 'a new content key');
        await withTab(async (tab) => {
            await visit(tab, url('http', 'rerun/first-run.htm'));
            await typePassword(tab, PASSWORDS[1]);
            await waitForOpened(tab);
            await visit(tab, url('http', 'rerun/new.htm'));
            await waitForOpened(tab);
            assert.equal(await secondText(tab), 'Second page \u{1F600}');
            assert.equal(await derivations(tab), 1, 'the first page\'s derivation only');
        });
    });

    test('an iteration count of 10^9 is refused as a damaged page at once, without a derivation; a share link\'s ' +
         'fragment is removed all the same', async () => {
        await withTab(async (tab) => {
            await visit(tab, url('http', 'every/huge-count.htm') + '#qm-password=' + encodeURIComponent(PASSWORDS[0]));
            await waitForMessage(tab, 'This page is damaged and cannot be opened: its encrypted text has been changed ' +
                                      'or cut short.', 1000);
            assert.ok(await tab.page.$eval(FIELD, (field) => field.disabled));
            assert.equal(await derivations(tab), 0);
            assert.equal(await tab.page.evaluate(() => location.href), url('http', 'every/huge-count.htm'));
        });
    });

    test('while the key is derived the page says so and the form stays usable; the latest password wins', async () => {
        await withTab(async (tab) => {
            await visit(tab, url('http', 'slow/page.htm'));
            // Kept in session storage: the opened page may be a new document, loaded through the site's worker.
            await tab.page.evaluate((selector) => {
                const said = (text) => sessionStorage.setItem('qm-test-messages',
                    JSON.stringify([...JSON.parse(sessionStorage.getItem('qm-test-messages') || '[]'), text]));
                new MutationObserver(() => said(document.querySelector(selector).textContent))
                    .observe(document.querySelector(selector), { childList: true, characterData: true, subtree: true });
            }, MESSAGE);
            // Both submits in one task: the first derivation cannot have ended before the second begins.
            const during = await tab.page.evaluate((fieldSelector, messageSelector, passwords) => {
                const form = document.querySelector('form');
                const field = document.querySelector(fieldSelector);
                field.value = passwords[0];
                form.requestSubmit();
                const state = { message: document.querySelector(messageSelector).textContent,
                                disabled: field.disabled || field.readOnly,
                                submit: document.querySelector('button[type=submit]').disabled };
                field.value = passwords[1];
                form.requestSubmit();
                return state;
            }, FIELD, MESSAGE, ['not the password', PASSWORDS[0]]);
            assert.deepEqual(during, { message: 'Opening\u2026', disabled: false, submit: false });
            await waitForOpened(tab);
            assert.equal(await secondText(tab), 'Second page \u{1F600}');
            assert.ok(!(await tab.page.evaluate(() => JSON.parse(sessionStorage.getItem('qm-test-messages') || '[]')))
                .some((text) => /Wrong/.test(text)),
                      'the earlier attempt said nothing');
            assert.equal(await derivations(tab), 2);
        });
    });

    test('the run\'s own words and language appear, as text; the password can be shown and hidden', async () => {
        await withTab(async (tab) => {
            await visit(tab, url('http', 'words/page.htm'));
            const locked = await tab.page.evaluate((field) => ({
                lang: document.documentElement.lang, title: document.title,
                label: document.querySelector(`label[for="${field.slice(1)}"]`).textContent,
                button: document.querySelector('button[type=submit]').textContent,
            }), FIELD);
            assert.deepEqual(locked, { lang: 'de', title: 'Gesch\u00fctzte Seite', label: 'Passwort eingeben',
                                       button: '\u00d6ffnen' });

            const toggle = async () => {
                await tab.page.click(SHOW);
                return tab.page.evaluate((field, show) => [document.querySelector(field).type,
                    document.querySelector(show).getAttribute('aria-pressed'), document.querySelector(show).textContent],
                FIELD, SHOW);
            };
            await tab.page.type(FIELD, 'Geheim');
            assert.deepEqual(await toggle(), ['text', 'true', 'Hide']);
            assert.equal(await tab.page.$eval(FIELD, (field) => field.value), 'Geheim');
            assert.deepEqual(await toggle(), ['password', 'false', 'Show']);

            await typePassword(tab, 'Geheim');
            await waitForMessage(tab, 'Falsches Passwort <b>&amp;</b>');
            assert.equal(await tab.page.$eval(MESSAGE, (message) => message.children.length), 0, 'no markup');

            await visit(tab, url('http', 'words/damaged.htm'));
            await typePassword(tab, PASSWORDS[0]);
            await waitForMessage(tab, 'Diese Seite ist besch\u00e4digt.');
        });
    });

    for (const [page, made] of [['v1.htm', 'a page of the first version'],
                                ['maker/page.htm', 'a page made by the tests\' own maker of the format']])
        test(`${made} opens, and remembers its key under its salt`, async () => {
            await withTab(async (tab) => {
                await visit(tab, url('http', page));
                await typePassword(tab, PASSWORDS[0]);
                await waitForOpened(tab);
                assert.equal(await secondText(tab), 'Second page \u{1F600}');
                assert.equal((await readerKeys(tab)).length, 1);
            });
        });
});
