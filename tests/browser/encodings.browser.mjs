// SPDX-License-Identifier: MIT
// Pages in many encodings, protected by the command line (QUILLMOOR_CLI): once the password is given, the
// reader sees the same text the browser shows for the original page. The program decides a page's encoding
// as browsers do (byte-order mark, then a declaration, then UTF-8 or windows-1252).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { acquireBrowser, releaseBrowser, serveFolder, SUITE_TIMEOUT_MS, visit, withTab, cliMissing } from './harness.mjs';

const CLI = process.env.QUILLMOOR_CLI;
const PASSWORD = 'Encodings42';


const latin1 = (text) => Buffer.from(text, 'latin1');
const utf16le = (text) => Buffer.from(text, 'utf16le');
const utf16be = (text) => Buffer.from(text, 'utf16le').swap16();
const page = (head, body) => Buffer.concat([latin1(`<html><head>${head}</head><body><p>`), body, latin1('</p></body></html>')]);

// Each page: its bytes, and whether the program warns that bytes of it did not decode.
const PAGES = {
    'utf-8 byte-order mark': { bytes: Buffer.concat([Buffer.from([0xEF, 0xBB, 0xBF]), page('', Buffer.from('café Привет 😀'))]) },
    'utf-16le byte-order mark': { bytes: Buffer.concat([Buffer.from([0xFF, 0xFE]), utf16le('<p>café Привет 😀 (it\'s)</p>')]) },
    'utf-16be byte-order mark': { bytes: Buffer.concat([Buffer.from([0xFE, 0xFF]), utf16be('<p>Ελληνικά 中文</p>')]) },
    'meta charset windows-1251': { bytes: page('<meta charset="windows-1251">', latin1('\xCF\xF0\xE8\xE2\xE5\xF2 \x88')) },
    'http-equiv koi8-r': {
        bytes: page('<META HTTP-EQUIV="Content-Type" CONTENT="text/html; charset=KOI8-R">', latin1('\xF0\xD2\xC9\xD7\xC5\xD4')),
    },
    'meta iso-8859-7 unquoted': { bytes: page('<meta charset=iso-8859-7>', latin1('\xC5\xEB\xEB\xE7\xED\xE9\xEA\xDC')) },
    'latin1 label is windows-1252': { bytes: page("<meta charset='latin1'>", latin1('\x80 \x93quoted\x94 caf\xE9')) },
    'meta shift_jis': { bytes: page('<meta charset="shift_jis">', latin1('\x82\xA0\x82\xA2\x93\xFA\x96\x7B')) },
    'meta euc-kr': { bytes: page('<meta charset="euc-kr">', latin1('\xC7\xD1\xB1\xB9\xBE\xEE')) },
    'xml declaration gbk': {
        bytes: Buffer.concat([latin1('<?xml version="1.0" encoding="gbk"?>'), page('', latin1('\xC4\xE3\xBA\xC3 \x80'))]),
    },
    'meta starting before byte 1024': {
        bytes: page('<!--' + 'x'.repeat(980) + '--><meta name="x" content="' + 'y'.repeat(200) + '" charset="windows-1251">',
                    latin1('\xCC\xE8\xF0')),
    },
    'stray byte in declared utf-8': { bytes: page('<meta charset="utf-8">', latin1('caf\xE9 na\xC3\xAFve')), warns: true },
};

let browser, root, home;

// Protects every page with the command line, one output each; keeps what the program said on stderr.
function protectAll() {
    const said = {};
    writeFileSync(path.join(root, 'pw.txt'), PASSWORD + '\n');
    Object.entries(PAGES).forEach(([name, { bytes }], index) => {
        const source = path.join(root, `source${index}.htm`);
        writeFileSync(source, bytes);
        const run = spawnSync(CLI, ['--ask=prompt', '--decoder=inline', '--password-file=' + path.join(root, 'pw.txt'),
                                    '-o', path.join(root, `protected${index}.htm`), source],
                              { encoding: 'utf8', timeout: 30000 });
        assert.equal(run.status, 0, run.stderr);
        said[name] = run.stderr;
    });
    return said;
}

async function bodyText(tab) {
    return tab.page.evaluate(() => document.body.innerText);
}

describe('pages in many encodings', { skip: cliMissing(CLI), timeout: SUITE_TIMEOUT_MS }, () => {
    let said;
    before(async () => {
        root = mkdtempSync(path.join(tmpdir(), 'quillmoor-encodings-'));
        said = protectAll();
        home = await serveFolder(root);
        browser = await acquireBrowser();
    });

    after(async () => {
        await releaseBrowser();
        await home?.close();
        if (root)
            rmSync(root, { recursive: true, force: true });
    });

    Object.entries(PAGES).forEach(([name, { warns }], index) => {
        test(`${name}: the protected page shows what the browser shows for the original`, async () => {
            await withTab(browser, async (tab) => {
                await visit(tab, home.url(`source${index}.htm`));
                const original = await bodyText(tab);
                tab.errors.length = 0; // Firefox reports the original's undecodable bytes as an error
                await visit(tab, home.url(`protected${index}.htm`), PASSWORD);
                const shown = await tab.page.evaluate(() => {
                    document.body.firstElementChild?.remove(); // the notice banner
                    return document.body.innerText;
                });
                assert.equal(shown.replace(/\0/g, '').trim(), original.trim());
                assert.equal(tab.prompts.length, 1);
                assert.deepEqual(tab.errors, []);
            });
            if (warns)
                assert.match(said[name], /warning: Read ".*" as UTF-8 \(declared in the page\): 1 byte could not be decoded/);
            else
                assert.equal(said[name], '');
        });
    });
});
