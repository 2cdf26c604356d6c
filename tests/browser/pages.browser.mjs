// SPDX-License-Identifier: MIT
// Hand-made protected pages in a real browser (BROWSER=chromium|firefox): every page kind with the decoding
// script inline and as se.js, cancelled prompts, wrong passwords, the password remembered across pages, and
// the remembered password kept from other origins: links, forms and scripts leaving the page, and pages that
// another origin frames or opens.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { withTab as withTabIn, acquireBrowser, fileUrl, hasPasswordForm, releaseBrowser, serveFolder, shownText, submitPassword,
         SUITE_TIMEOUT_MS, visit, watchTab, windowName } from './harness.mjs';
import { isBoxKind, KINDS, protectText, SE_JS } from './pages.mjs';

const PASSWORD = 'Tr0ub4dor&3';
const SOURCE = "<h1>Field notes</h1><p>Caf\u00e9 (\u0414\u0430) 'single' \"double\" back\\slash 100% \u{1F600}</p>";
const SHOWN = "Field notes Caf\u00e9 (\u0414\u0430) 'single' \"double\" back\\slash 100% \u{1F600}";

let browser, folder, home, elsewhere;

function flat(text) {
    return text.replace(/\0/g, '').replace(/\s+/g, ' ').trim();
}

function writePage(name, html, shape, password = PASSWORD) {
    writeFileSync(path.join(folder, name), protectText(html, password, shape));
    return name;
}

const withTab = (check) => withTabIn(browser, check);

// Opens a page and gives the password the way the page asks for it; undefined cancels the prompt.
async function open(tab, url, kind, password) {
    if (isBoxKind(kind)) {
        await visit(tab, url);
        if (password !== undefined && (await hasPasswordForm(tab)))
            await submitPassword(tab, password);
    } else {
        await visit(tab, url, password === undefined ? null : password);
    }
}

before(async () => {
    folder = mkdtempSync(path.join(tmpdir(), 'quillmoor-pages-'));
    writeFileSync(path.join(folder, 'se.js'), SE_JS);
    writeFileSync(path.join(folder, 'landing.htm'), '<p>Landing</p>');
    home = await serveFolder(folder);
    elsewhere = await serveFolder(folder);
    browser = await acquireBrowser();
});

after(async () => {
    await releaseBrowser();
    await home?.close();
    await elsewhere?.close();
    rmSync(folder, { recursive: true, force: true });
});

// Each case has a page and a tab of its own: they run side by side (the browser mostly waits on itself).
describe('every page shape shows the page for its password', { concurrency: true, timeout: SUITE_TIMEOUT_MS }, () => {
    for (const kind of Object.keys(KINDS))
        for (const inline of [true, false]) {
            const shape = `${kind}, ${inline ? 'inline' : 'se.js'}`;
            test(shape, async () => {
                const name = writePage(`${kind}-${inline ? 'inline' : 'external'}.htm`, SOURCE, { kind, inline });
                await withTab(async (tab) => {
                    await open(tab, fileUrl(path.join(folder, name)), kind, PASSWORD);
                    assert.equal(flat(await shownText(tab)), SHOWN);
                    assert.deepEqual(tab.errors, []);
                    assert.equal(tab.prompts.length, isBoxKind(kind) ? 0 : 1);
                    // Only the pages that ask once keep the password.
                    assert.equal(await windowName(tab), kind.endsWith('Once') ? 'afpo' + PASSWORD : '');
                });
            });
        }
});

describe('failures show nothing or other characters, never a script error', { timeout: SUITE_TIMEOUT_MS }, () => {
    for (const kind of ['prompt', 'promptOnce'])
        test(`cancelled ${kind} shows nothing and remembers nothing`, async () => {
            const name = writePage(`cancel-${kind}.htm`, SOURCE, { kind, inline: true });
            await withTab(async (tab) => {
                await open(tab, home.url(name), kind, undefined);
                assert.equal(flat(await shownText(tab)), '');
                assert.equal(await windowName(tab), '');
                assert.deepEqual(tab.errors, []);
                // Asked again on the next visit, and then it opens.
                await open(tab, home.url(name), kind, PASSWORD);
                assert.equal(flat(await shownText(tab)), SHOWN);
                assert.equal(tab.prompts.length, 2);
            });
        });

    for (const kind of ['prompt', 'box'])
        test(`wrong password in ${kind} page`, async () => {
            const name = writePage(`wrong-${kind}.htm`, SOURCE, { kind, inline: false });
            await withTab(async (tab) => {
                await open(tab, home.url(name), kind, 'Tr0ub4dor&4');
                const shown = await shownText(tab);
                assert.notEqual(flat(shown), SHOWN);
                assert.doesNotMatch(shown, /Field notes/);
                assert.deepEqual(tab.errors, []);
            });
        });

    test('empty ciphertext shows nothing', async () => {
        const name = writePage('empty.htm', '', { kind: 'prompt', inline: true });
        await withTab(async (tab) => {
            await open(tab, home.url(name), 'prompt', PASSWORD);
            assert.equal(flat(await shownText(tab)), '');
            assert.deepEqual(tab.errors, []);
        });
    });
});

describe('password form', { timeout: SUITE_TIMEOUT_MS }, () => {
    test('is labelled, focused, and submitted by Enter', async () => {
        const name = writePage('form.htm', SOURCE, { kind: 'box', inline: true });
        await withTab(async (tab) => {
            await visit(tab, home.url(name));
            const form = await tab.page.evaluate(() => {
                const field = document.querySelector('input[type=password]');
                return {
                    label: field.labels.length ? field.labels[0].textContent : '',
                    autocomplete: field.getAttribute('autocomplete'),
                    focused: document.activeElement === field,
                    button: !!field.form.querySelector('button[type=submit]'),
                };
            });
            assert.deepEqual(form, { label: 'Enter password', autocomplete: 'current-password', focused: true,
                                     button: true });
            await submitPassword(tab, PASSWORD);
            assert.equal(flat(await shownText(tab)), SHOWN);
        });
    });

    test('keeps the template body below it', async () => {
        const body = '<body><p id="template">Members area</p></body>';
        const name = writePage('template.htm', SOURCE, { kind: 'boxOnce', inline: false, body });
        await withTab(async (tab) => {
            await visit(tab, home.url(name));
            assert.ok(await hasPasswordForm(tab));
            assert.match(await shownText(tab), /Members area/);
        });
    });

    test('shows a large page', async () => {
        const paragraph = '<p>Lorem ipsum dolor sit amet (caf\u00e9, \u0434\u0430), consectetur adipiscing.</p>\r\n';
        const name = writePage('large.htm', paragraph.repeat(10000), { kind: 'box', inline: false });
        await withTab(async (tab) => {
            await visit(tab, home.url(name));
            await submitPassword(tab, PASSWORD);
            assert.equal(await tab.page.evaluate(() => document.querySelectorAll('p').length), 10000);
        });
    });
});

describe('the remembered password', { timeout: SUITE_TIMEOUT_MS }, () => {
    const OTHER = '<p>Second page</p>';
    const journeys = [
        ['prompt once, then a password box page', 'promptOnce', 'boxOnce', true],
        ['password box once, then a prompt page', 'boxOnce', 'promptOnce', true],
        ['password box once, then another', 'boxOnce', 'boxOnce', true],
        ['password box asking every time, then a prompt page asking once', 'box', 'promptOnce', false],
        ['prompt asking every time, then a password box page asking once', 'prompt', 'boxOnce', false],
    ];
    for (const [what, first, second, remembered] of journeys)
        test(`${remembered ? 'opens' : 'asks on'} the next ask-once page: ${what}`, async () => {
            const one = writePage(`first-${first}.htm`, SOURCE, { kind: first, inline: true });
            const two = writePage(`second-${second}.htm`, OTHER, { kind: second, inline: false });
            await withTab(async (tab) => {
                await open(tab, home.url(one), first, PASSWORD);
                assert.equal(flat(await shownText(tab)), SHOWN);
                const asked = tab.prompts.length;
                await visit(tab, home.url(two), ...(remembered || isBoxKind(second) ? [] : [PASSWORD]));
                if (isBoxKind(second)) {
                    assert.equal(await hasPasswordForm(tab), !remembered);
                    if (!remembered)
                        await submitPassword(tab, PASSWORD);
                }
                assert.equal(tab.prompts.length, asked + (remembered || isBoxKind(second) ? 0 : 1));
                assert.equal(flat(await shownText(tab)), 'Second page');
                assert.deepEqual(tab.errors, []);
            });
        });

    for (const kind of ['promptOnce', 'boxOnce'])
        test(`a leftover "afponull" is cleared and the reader asked again (${kind})`, async () => {
            const name = writePage(`leftover-${kind}.htm`, SOURCE, { kind, inline: true });
            await withTab(async (tab) => {
                await visit(tab, home.url('landing.htm'));
                await tab.page.evaluate(() => (window.name = 'afponull'));
                await visit(tab, home.url(name), ...(isBoxKind(kind) ? [] : [PASSWORD]));
                assert.equal(tab.prompts.length, isBoxKind(kind) ? 0 : 1);
                if (isBoxKind(kind)) {
                    assert.equal(await windowName(tab), '');
                    await submitPassword(tab, PASSWORD);
                }
                assert.equal(flat(await shownText(tab)), SHOWN);
                assert.equal(await windowName(tab), 'afpo' + PASSWORD);
                assert.deepEqual(tab.errors, []);
            });
        });

    // Links of the decrypted page (hand-made pages keep theirs): one to this origin, one to another.
    function linkPage(kind) {
        const links = `<p><a id="near" href="${home.url('landing.htm')}">near</a> ` +
                      `<a id="away" href="${elsewhere.url('landing.htm')}">away</a> ` +
                      `<a id="blank" target="_blank" href="${elsewhere.url('landing.htm')}">new window</a></p>`;
        return writePage(`links-${kind}.htm`, links, { kind, inline: false });
    }

    async function follow(tab, id) {
        await Promise.all([tab.page.waitForNavigation({ waitUntil: 'load' }), tab.page.click('#' + id)]);
    }

    for (const kind of ['promptOnce', 'boxOnce'])
        test(`leaves the window when a link leads to another origin (${kind})`, async () => {
            const name = linkPage(kind);
            await withTab(async (tab) => {
                tab.page.on('popup', (popup) => popup?.close().catch(() => {}));
                await open(tab, home.url(name), kind, PASSWORD);
                await tab.page.click('#blank');
                assert.equal(await windowName(tab), 'afpo' + PASSWORD, 'a new window has a name of its own');
                await follow(tab, 'away');
                assert.equal(new URL(tab.page.url()).origin, elsewhere.origin);
                assert.doesNotMatch(await windowName(tab), /afpo/);

                await open(tab, home.url(name), kind, PASSWORD);
                await follow(tab, 'near');
                assert.equal(await windowName(tab), 'afpo' + PASSWORD, 'the same origin keeps it');
                assert.deepEqual(tab.errors, []);
            });
        });
});

describe('the password out of other sites\' reach', { timeout: SUITE_TIMEOUT_MS }, () => {
    // Every page kind, the decoding script inline in every other one.
    const SHAPES = Object.keys(KINDS).map((kind, i) => ({ kind, inline: i % 2 === 0 }));

    function answersFor(kind) {
        return isBoxKind(kind) ? [] : [PASSWORD];
    }

    // What another site reads in a window that it has sent to a page of its own.
    function assertNoPassword(name, what) {
        assert.doesNotMatch(name, /afpo/, what);
        assert.ok(!name.includes(PASSWORD), what);
    }

    test('a page in a frame of another origin', async () => {
        for (const shape of SHAPES) {
            const name = writePage(`framed-${shape.kind}.htm`, SOURCE, shape);
            const framing = `framing-${shape.kind}.htm`;
            writeFileSync(path.join(folder, framing), `<iframe name="reader" src="${home.url(name)}"></iframe>`);
            await withTab(async (tab) => {
                await visit(tab, elsewhere.url(framing), ...answersFor(shape.kind));
                const frame = tab.page.frames().find((f) => f.url() === home.url(name));
                if (isBoxKind(shape.kind))
                    await submitPassword(tab, PASSWORD, frame);
                assert.equal(flat(await frame.evaluate(() => document.body.innerText)), SHOWN, shape.kind);
                // The framing page sends the frame to a page of its own and reads the name there.
                const left = await tab.page.evaluate((url) => new Promise((resolve) => {
                    const element = document.querySelector('iframe');
                    element.onload = () => resolve(element.contentWindow.name);
                    element.contentWindow.location = url;
                }), elsewhere.url('landing.htm'));
                assertNoPassword(left, shape.kind);
                assert.equal(left, 'reader', `${shape.kind}: the frame keeps its own name`);
                assert.equal(tab.prompts.length, answersFor(shape.kind).length, shape.kind);
                assert.deepEqual(tab.errors, [], shape.kind);
            });
        }
    });

    test('a page in a window that another origin opened', async () => {
        for (const shape of SHAPES) {
            const name = writePage(`opened-${shape.kind}.htm`, SOURCE, shape);
            await withTab(async (tab) => {
                await visit(tab, elsewhere.url('landing.htm'));
                const popup = new Promise((resolve) => tab.page.once('popup', resolve));
                await tab.page.evaluate(() => {
                    window.reader = window.open('about:blank', 'reader');
                });
                const reader = watchTab(await popup);
                try {
                    reader.answers.push(...answersFor(shape.kind));
                    await Promise.all([reader.page.waitForNavigation({ waitUntil: 'load' }),
                                       tab.page.evaluate((url) => (window.reader.location = url), home.url(name))]);
                    if (isBoxKind(shape.kind))
                        await submitPassword(reader, PASSWORD);
                    assert.equal(flat(await shownText(reader)), SHOWN, shape.kind);
                    // The opener sends the window to a page of its own and reads the name once it loaded there.
                    const left = await tab.page.evaluate((url) => new Promise((resolve) => {
                        window.reader.location = url;
                        (function poll() {
                            try {
                                if (window.reader.location.href === url && window.reader.document.readyState === 'complete')
                                    return resolve(window.reader.name);
                            } catch {
                                // still the other origin's page
                            }
                            setTimeout(poll, 20);
                        })();
                    }), elsewhere.url('landing.htm'));
                    assertNoPassword(left, shape.kind);
                    assert.equal(left, 'reader', `${shape.kind}: the window keeps its own name`);
                    assert.equal(reader.prompts.length, answersFor(shape.kind).length, shape.kind);
                    assert.deepEqual(reader.errors, [], shape.kind);
                } finally {
                    await reader.page.close();
                }
            });
        }
    });

    // Forms and other ways out of the decrypted page: [id of what to click, where the window goes].
    const EXITS = [
        ['post', 'away'],         // a form posting to another origin
        ['formaction', 'away'],   // a button sending its same-origin form to another origin
        ['scripted', 'away'],     // an event handler calling form.submit()
        ['near', 'near'],         // a form of the same origin keeps it
        ['blank', 'new window'],  // a form sending its answer into a new window
        ['handler', 'away'],      // an event handler setting the address
        ['self', 'away'],         // an event handler opening another origin's page in this window
    ];

    function exitPage(kind, hideNavigationApi) {
        const away = elsewhere.url('landing.htm'), near = home.url('landing.htm');
        const html = `<form method="post" action="${away}"><button id="post">post</button></form>` +
                     `<form action="${near}"><button id="formaction" formaction="${away}">formaction</button></form>` +
                     `<form action="${away}"><button type="button" id="scripted" onclick="this.form.submit()">` +
                     'submit()</button></form>' +
                     `<form action="${near}"><button id="near">near</button></form>` +
                     `<form action="${away}" target="_blank"><button id="blank">blank</button></form>` +
                     `<button id="handler" onclick="location.href='${away}'">handler</button>` +
                     `<button id="self" onclick="window.open('${away}', '_self')">self</button>`;
        const name = `exits-${kind}${hideNavigationApi ? '-old' : ''}.htm`;
        let page = protectText(html, PASSWORD, { kind, inline: false });
        // A browser without the Navigation API, which announces every navigation that a page starts.
        if (hideNavigationApi)
            page = "<script>Object.defineProperty(window, 'navigation', { value: undefined })</script>" + page;
        writeFileSync(path.join(folder, name), page);
        return name;
    }

    const variants = [['promptOnce', false], ['boxOnce', false], ['promptOnce', true]];
    for (const [kind, hideNavigationApi] of variants)
        test(`forms and scripts leaving for another origin leave the password behind (${kind}` +
             `${hideNavigationApi ? ', no Navigation API' : ''})`, async () => {
            const name = exitPage(kind, hideNavigationApi);
            for (const [id, where] of EXITS) {
                // Without the Navigation API a script setting the address is not seen.
                if (hideNavigationApi && (id === 'handler' || id === 'self'))
                    continue;
                await withTab(async (tab) => {
                    tab.page.on('popup', (popup) => popup?.close().catch(() => {}));
                    await open(tab, home.url(name), kind, PASSWORD);
                    if (hideNavigationApi)
                        assert.equal(await tab.page.evaluate(() => window.navigation), undefined);
                    if (where === 'new window') {
                        await tab.page.click('#' + id);
                        assert.equal(await windowName(tab), 'afpo' + PASSWORD, id);
                        return;
                    }
                    await Promise.all([tab.page.waitForNavigation({ waitUntil: 'load' }), tab.page.click('#' + id)]);
                    const origin = (where === 'away' ? elsewhere : home).origin;
                    assert.equal(new URL(tab.page.url()).origin, origin, id);
                    const left = await windowName(tab);
                    if (where === 'away')
                        assertNoPassword(left, id);
                    else
                        assert.equal(left, 'afpo' + PASSWORD, `${id}: the same origin keeps it`);
                    assert.deepEqual(tab.errors, [], id);
                });
            }
        });

    test('an automatic refresh to another origin leaves the password behind', async () => {
        const refresh = `<meta http-equiv="refresh" content="0;url=${elsewhere.url('landing.htm')}"><p>Moved</p>`;
        const name = writePage('refresh.htm', refresh, { kind: 'promptOnce', inline: true });
        await withTab(async (tab) => {
            await visit(tab, home.url(name), PASSWORD);
            await tab.page.waitForFunction((origin) => location.origin === origin && document.readyState === 'complete',
                                           {}, elsewhere.origin);
            assertNoPassword(await windowName(tab), 'refresh');
        });
    });
});
