// SPDX-License-Identifier: MIT
// Pages protected by the command line (QUILLMOOR_CLI) in all eight shapes, read in a real browser: the reader
// sees the source page after the notice banner, without its scripts and with every link replaced.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { withTab as withTabIn, acquireBrowser, BROWSER, fileUrl, hasPasswordForm, openTab, releaseBrowser,
         serveFolder, submitPassword, SUITE_TIMEOUT_MS, visit, windowName, cliMissing, readShownPage } from './harness.mjs';

const CLI = process.env.QUILLMOOR_CLI;


// A code above 255 in the password: the browser must build the same key from it as the program.
const PASSWORD = 'Kl\u00e4rchen-\u0416uk';

const CRLF = '\r\n';
const FIXTURE = [
    '<html><head><title>Fixture</title>',
    '<SCRIPT type="text/javascript">document.title = "scripted";</SCRIPT>',
    '</head><body>',
    '<h1>Field notes</h1>',
    '<p>Latin-1: caf\u00e9, na\u00efve, \u00fcber, \u00a9 \u00bd</p>',
    '<p>Cyrillic: \u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440</p>',
    '<p>Emoji: \u{1F600}</p>',
    '<p>Percent: %41 and %3Cb%3E stay as written, 100%</p>',
    "<p>Quotes: it's \"quoted\" (in parentheses) with a back\\slash and \\\\server\\share</p>",
    '<ScRiPt>document.write("<p>injected</p>")</sCrIpT>',
    '<p>Before <a href="https://example.org/page.htm">an ordinary link</a> after.</p>',
    '<p>Nested: <a name="top">anchor <a href="other.htm">inner</a> text</a> end.</p>',
    '<p><abbr title="HyperText Markup Language">HTML</abbr> then <a href="b.htm">link b</a>.</p>',
    '<p>Placeholder: KMQQQD here</p>',
    '<pre>line one' + CRLF + 'line two</pre>',
    '<script>',
    'document.body.appendChild(document.createTextNode("added by script"));',
    '</script>',
    '</body></html>',
].join(CRLF) + CRLF;

// The same page as the reader should see it: scripts gone and every link a link that reads LINK.
const LINK = '<a href="#">LINK</a>';
const EXPECTED = [
    '<html><head><title>Fixture</title>', '', '</head><body>', '<h1>Field notes</h1>',
    '<p>Latin-1: caf\u00e9, na\u00efve, \u00fcber, \u00a9 \u00bd</p>',
    '<p>Cyrillic: \u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440</p>',
    '<p>Emoji: \u{1F600}</p>',
    '<p>Percent: %41 and %3Cb%3E stay as written, 100%</p>',
    "<p>Quotes: it's \"quoted\" (in parentheses) with a back\\slash and \\\\server\\share</p>",
    '',
    `<p>Before ${LINK} after.</p>`,
    `<p>Nested: ${LINK} end.</p>`,
    `<p><abbr title="HyperText Markup Language">HTML</abbr> then ${LINK}.</p>`,
    `<p>Placeholder: ${LINK} here</p>`,
    '<pre>line one' + CRLF + 'line two</pre>',
    '', '</body></html>',
].join(CRLF) + CRLF;

const SECOND = '<html><body><p>Second page</p></body></html>\r\n';

const SHAPES = [];
for (const ask of ['prompt', 'box'])
    for (const once of [false, true])
        for (const decoder of ['inline', 'external'])
            SHAPES.push({ ask, once, decoder, name: `${ask}${once ? '-once' : ''}-${decoder}` });

let browser, root, home, expectedText;

// Protects fixture.htm and second.htm of one shape's folder into its SE subfolder.
function protectShape(shape) {
    const folder = path.join(root, shape.name);
    mkdirSync(folder);
    writeFileSync(path.join(folder, 'fixture.htm'), FIXTURE);
    writeFileSync(path.join(folder, 'second.htm'), SECOND);
    const args = [`--ask=${shape.ask}`, `--decoder=${shape.decoder}`, '--password-file=' + path.join(root, 'pw.txt'),
                  '--quiet', path.join(folder, 'fixture.htm'), path.join(folder, 'second.htm')];
    if (shape.once)
        args.unshift('--once');
    execFileSync(CLI, args, { stdio: ['ignore', 'ignore', 'pipe'], timeout: 30000 });
}

function pagePath(shape, page) {
    return `${shape.name}/SE/${page}`;
}

const withTab = (check) => withTabIn(browser, check);

async function open(tab, url, shape, password) {
    if (shape.ask === 'box') {
        await visit(tab, url);
        if (await hasPasswordForm(tab))
            await submitPassword(tab, password);
    } else {
        await visit(tab, url, password);
    }
}


describe('pages protected by quillmoor-cli', { skip: cliMissing(CLI), timeout: SUITE_TIMEOUT_MS }, () => {
    before(async () => {
        root = mkdtempSync(path.join(tmpdir(), 'quillmoor-e2e-'));
        writeFileSync(path.join(root, 'pw.txt'), PASSWORD + '\n');
        for (const shape of SHAPES)
            protectShape(shape);
        home = await serveFolder(root);
        browser = await acquireBrowser();
        const tab = await openTab(browser);
        await tab.page.setContent(EXPECTED);
        expectedText = await tab.page.evaluate(() => document.body.innerText);
        await tab.page.close();
    });

    after(async () => {
        await releaseBrowser();
        await home?.close();
        if (root)
            rmSync(root, { recursive: true, force: true });
    });

    for (const shape of SHAPES)
        test(`${shape.name} shows the page as the reader should see it`, async () => {
            await withTab(async (tab) => {
                await open(tab, home.url(pagePath(shape, 'fixture.htm')), shape, PASSWORD);
                const shown = await readShownPage(tab);
                assert.ok(shown.bannerIsFirst, 'the banner comes first');
                assert.match(shown.banner, /^This page is protected by Quillmoor/);
                assert.equal(shown.text.replace(/\0/g, ''), expectedText);
                assert.notEqual(shown.title, 'scripted');
                assert.deepEqual(shown.links, Array(4).fill([shown.site, 'LINK']));
                assert.match(shown.site, /^https?:\/\//);
                assert.deepEqual(tab.errors, []);
                assert.equal(tab.prompts.length, shape.ask === 'prompt' ? 1 : 0);
                if (!shape.once)
                    return;
                // The password given once opens the next ask-once page in the same tab.
                await visit(tab, home.url(pagePath(shape, 'second.htm')));
                assert.equal((await readShownPage(tab)).text.replace(/\0/g, '').trim(), 'Second page');
                assert.equal(tab.prompts.length, shape.ask === 'prompt' ? 1 : 0);
            });
        });

    test('ask-once pages opened from files share the password', {
        skip: BROWSER === 'firefox' && 'Firefox treats every file:// page as its own origin and clears window.name',
    }, async () => {
        const first = SHAPES.find((s) => s.ask === 'prompt' && s.once && s.decoder === 'external');
        const second = SHAPES.find((s) => s.ask === 'box' && s.once && s.decoder === 'inline');
        await withTab(async (tab) => {
            await open(tab, fileUrl(path.join(root, pagePath(first, 'fixture.htm'))), first, PASSWORD);
            assert.equal((await readShownPage(tab)).text.replace(/\0/g, ''), expectedText);
            await visit(tab, fileUrl(path.join(root, pagePath(second, 'second.htm'))));
            assert.equal((await readShownPage(tab)).text.replace(/\0/g, '').trim(), 'Second page');
            assert.equal(tab.prompts.length, 1);
            assert.deepEqual(tab.errors, []);
        });
    });

    test('a wrong password shows other characters without a script error', async () => {
        const shape = SHAPES.find((s) => s.ask === 'prompt' && !s.once && s.decoder === 'external');
        await withTab(async (tab) => {
            await open(tab, home.url(pagePath(shape, 'fixture.htm')), shape, PASSWORD.replace('uk', 'ul'));
            const shown = await tab.page.evaluate(() => document.body.innerText);
            assert.doesNotMatch(shown, /protected by Quillmoor|Field notes/);
            assert.deepEqual(tab.errors, []);
        });
    });

    // The replaced links lead to the maker's site; following one must not take the password along.
    test('following a replaced link leaves the password behind', async () => {
        const shape = SHAPES.find((s) => s.ask === 'box' && s.once && s.decoder === 'external');
        await withTab(async (tab) => {
            await open(tab, home.url(pagePath(shape, 'fixture.htm')), shape, PASSWORD);
            assert.equal(await windowName(tab), 'afpo' + PASSWORD);
            // Stop the navigation once every click handler has seen the click: no request leaves the machine.
            await tab.page.evaluate(() => window.addEventListener('click', (event) => event.preventDefault()));
            await tab.page.click('p a');
            assert.equal(await windowName(tab), '');
        });
    });
});
