// SPDX-License-Identifier: MIT
// The AES-GCM page format in node, no browser needed: pages written by quillmoor-cli (QUILLMOOR_CLI) opened
// with node's own WebCrypto, independently of our decoder; and the decoder se-aes.js run against a minimal
// document, for its messages and its ask-once key.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { webcrypto } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';
import { makeRun, pageData } from './aes-maker.mjs';

const ROOT = fileURLToPath(new URL('../../', import.meta.url));
const DECODER = readFileSync(ROOT + 'resources/se-aes.js', 'utf8');
const CLI = process.env.QUILLMOOR_CLI;
const PASSWORD = 'Kl\u00e4rchen-\u0416uk';
const KEY_CHECK_LABEL = 'Quillmoor AES-GCM key check';
const { subtle } = webcrypto;

function dataOf(page) {
    const match = /<script type="application\/json" id="quillmoor-aes-data">([^<]*)<\/script>/.exec(page);
    assert.ok(match, 'the page carries its data block');
    return JSON.parse(match[1]);
}

async function deriveKey(password, data) {
    const base = await subtle.importKey('raw', new TextEncoder().encode(password), 'PBKDF2', false, ['deriveBits']);
    return new Uint8Array(await subtle.deriveBits(
        { name: 'PBKDF2', hash: 'SHA-256', salt: Buffer.from(data.salt, 'base64'), iterations: data.iterations },
        base, 256));
}

async function keyCheck(keyBytes) {
    const key = await subtle.importKey('raw', keyBytes, { name: 'HMAC', hash: 'SHA-256' }, false, ['sign']);
    return Buffer.from(await subtle.sign('HMAC', key, new TextEncoder().encode(KEY_CHECK_LABEL))).subarray(0, 16);
}

// Version 2: the content key wrapped under the KEK (12-byte IV, ciphertext and tag, with the label as additional
// data), or null when no wrapped key opens.
async function unwrap(kek, data) {
    const key = await subtle.importKey('raw', kek, 'AES-GCM', false, ['decrypt']);
    for (const wrapped of data.keys.map((text) => Buffer.from(text, 'base64'))) {
        try {
            return Buffer.from(await subtle.decrypt({ name: 'AES-GCM', iv: wrapped.subarray(0, 12),
                                                      additionalData: Buffer.from('quillmoor-aes-gcm content key') },
                                                    key, wrapped.subarray(12)));
        } catch {
            // not this one
        }
    }
    return null;
}

async function decrypt(keyBytes, data) {
    const key = await subtle.importKey('raw', keyBytes, 'AES-GCM', false, ['decrypt']);
    const plain = await subtle.decrypt({ name: 'AES-GCM', iv: Buffer.from(data.iv, 'base64') }, key,
                                       Buffer.from(data.data, 'base64'));
    return new TextDecoder().decode(plain);
}

describe('decoder text', () => {
    const WORKER = readFileSync(ROOT + 'resources/se-aes-worker.js', 'utf8');
    for (const [name, text] of [['se-aes.js', DECODER], ['se-aes-worker.js', WORKER]])
        test(`${name} can stand inside a script element of a page, plain ASCII, and runs no text as code`, () => {
            assert.doesNotMatch(text, /<\/script/i);
            assert.doesNotMatch(text, /<!--|<script/i, 'would switch the HTML parser into escaped script data');
            assert.match(text, /^[\x09\x0a\x0d\x20-\x7e]*$/, 'plain ASCII only');
            assert.doesNotMatch(text, /\beval\b|new Function|innerHTML|localStorage|importScripts/);
        });

    test('the decoder says plainly what a non-secure origin needs', () => {
        assert.match(DECODER, /this page must be opened over https or as a local file/);
    });
});

describe('pages written by quillmoor-cli, opened with node WebCrypto', {
    skip: !CLI && 'QUILLMOOR_CLI is not set (ctest sets it to the built quillmoor-cli)',
}, () => {
    let folder;
    const SOURCE = '<p>caf\u00e9 \u041f\u0440\u0438\u0432\u0435\u0442 \u{1F600} 100% %41 it\'s "q" (p) a\\b</p>\r\n' +
                   '<script>alert(1)</script><p>See <a href="x.htm">x</a>.</p>\r\n';

    function protect(...options) {
        return execFileSync(CLI, ['--format=aes-gcm', '--password-env=QM_AES_TEST_PASSWORD', ...options, '-o', '-',
                                  path.join(folder, 'page.htm')],
                            { env: { ...process.env, QM_AES_TEST_PASSWORD: PASSWORD }, timeout: 30000 })
            .toString('utf8');
    }

    before(() => {
        folder = mkdtempSync(path.join(tmpdir(), 'quillmoor-aes-node-'));
        writeFileSync(path.join(folder, 'page.htm'), SOURCE);
    });
    after(() => rmSync(folder, { recursive: true, force: true }));

    test('version 2: the password\'s KEK unwraps the content key, which opens the banner and the page whole, as UTF-8',
         async () => {
             const data = dataOf(protect('--kdf-iterations=100000'));
             assert.deepEqual(Object.keys(data), ['format', 'version', 'kdf', 'cipher', 'iterations', 'salt', 'keys', 'iv',
                                                  'once', 'data']);
             assert.equal(data.format, 'quillmoor-aes-gcm');
             assert.equal(data.version, 2);
             assert.equal(data.iterations, 100000);
             assert.equal(Buffer.from(data.salt, 'base64').length, 16);
             assert.deepEqual(data.keys.map((key) => Buffer.from(key, 'base64').length), [60]);
             assert.equal(Buffer.from(data.iv, 'base64').length, 12);
             assert.equal(data.once, 0);

             const contentKey = await unwrap(await deriveKey(PASSWORD, data), data);
             assert.equal(contentKey?.length, 32);
             const text = await decrypt(contentKey, data);
             // The banner in its bar fixed to the window's foot, out of the page's layout.
             assert.match(text, /^<div id="quillmoor-notice" style="position:fixed;[^"]*"><table [^>]*bgcolor='red'>.*This page is protected by Quillmoor.*<\/table><\/div><style>[^<]*<\/style>/);
             assert.ok(text.endsWith(SOURCE), 'the page whole after the banner, its script and link kept');
         });

    test('a wrong password unwraps no key', async () => {
        const data = dataOf(protect('--kdf-iterations=100000'));
        assert.equal(await unwrap(await deriveKey(PASSWORD + '!', data), data), null);
    });

    test('600000 iterations unless told, a fresh salt and IV every run', async () => {
        const first = dataOf(protect());
        const second = dataOf(protect('--kdf-iterations=100000'));
        assert.equal(first.iterations, 600000);
        assert.notEqual(first.salt, second.salt);
        assert.notEqual(first.iv, second.iv);
        assert.match(await decrypt(await unwrap(await deriveKey(PASSWORD, first), first), first), /protected by Quillmoor/);
    });
});

// ---- the decoder against a minimal document ----

function element(extra = {}) {
    const listeners = {};
    return {
        attributes: {}, textContent: '', value: '', disabled: false, listeners,
        getAttribute(name) { return this.attributes[name] ?? null; },
        setAttribute(name, value) { this.attributes[name] = String(value); },
        addEventListener(type, fn) { listeners[type] = fn; },
        focus() {}, select() {},
        ...extra,
    };
}

function sessionStore(entries = {}) {
    const map = new Map(Object.entries(entries));
    return {
        get length() { return map.size; },
        key: (i) => [...map.keys()][i] ?? null,
        getItem: (key) => (map.has(key) ? map.get(key) : null),
        setItem: (key, value) => map.set(key, String(value)),
        removeItem: (key) => map.delete(key),
        entries: () => Object.fromEntries(map),
    };
}

// Loads se-aes.js into a context that has just the elements of a page around this data text.
function loadDecoder(dataText, { crypto = webcrypto, stored = {} } = {}) {
    const button = element();
    const form = element({ querySelector: () => button });
    const elements = {
        'quillmoor-aes-data': element({ textContent: dataText }),
        'quillmoor-aes-form': form,
        'quillmoor-aes-password': element(),
        'quillmoor-aes-message': element(),
    };
    const written = [];
    const storage = sessionStore(stored);
    const context = {
        crypto, TextEncoder, TextDecoder, atob, btoa, sessionStorage: storage, addEventListener() {},
        document: {
            readyState: 'complete',
            getElementById: (id) => elements[id] ?? null,
            addEventListener() {},
            open() { written.push('<open>'); },
            write(text) { written.push(text); },
            close() { written.push('<close>'); },
        },
    };
    context.window = context;
    vm.createContext(context);
    vm.runInContext(DECODER, context, { filename: 'se-aes.js' });
    const field = elements['quillmoor-aes-password'];
    const message = elements['quillmoor-aes-message'];
    return {
        written, storage, field, message, button,
        async submit(password) {
            field.value = password;
            let prevented = false;
            await form.listeners.submit({ preventDefault() { prevented = true; } });
            assert.ok(prevented, 'the form is never sent');
        },
    };
}

async function until(condition) {
    for (let i = 0; i < 500 && !condition(); i++)
        await new Promise((resolve) => setTimeout(resolve, 10));
    assert.ok(condition(), 'in time');
}

describe('se-aes.js against a minimal document', () => {
    let data;
    let keyBytes;
    const TEXT = '<p>Hello \u{1F600}</p>';

    before(async () => {
        const salt = webcrypto.getRandomValues(new Uint8Array(16));
        const iv = webcrypto.getRandomValues(new Uint8Array(12));
        data = { format: 'quillmoor-aes-gcm', version: 1, kdf: 'PBKDF2-HMAC-SHA-256', cipher: 'AES-256-GCM',
                 iterations: 100000, salt: Buffer.from(salt).toString('base64'), iv: Buffer.from(iv).toString('base64'),
                 once: 1 };
        keyBytes = await deriveKey(PASSWORD, data);
        data.check = (await keyCheck(keyBytes)).toString('base64');
        const key = await subtle.importKey('raw', keyBytes, 'AES-GCM', false, ['encrypt']);
        data.data = Buffer.from(await subtle.encrypt({ name: 'AES-GCM', iv }, key, new TextEncoder().encode(TEXT)))
            .toString('base64');
    });

    test('the right password writes the text in place of the document and keeps the key, not the password',
         async () => {
             const page = loadDecoder(JSON.stringify(data));
             await page.submit(PASSWORD);
             await until(() => page.written.length === 3);
             assert.deepEqual(page.written, ['<open>', TEXT, '<close>']);
             const stored = page.storage.entries();
             assert.deepEqual(Object.keys(stored), ['quillmoor-aes-key:' + data.salt]);
             assert.deepEqual(Buffer.from(stored['quillmoor-aes-key:' + data.salt], 'base64'), Buffer.from(keyBytes));
         });

    test('a remembered key opens the page without the form; a stale one is dropped', async () => {
        const name = 'quillmoor-aes-key:' + data.salt;
        const page = loadDecoder(JSON.stringify(data), { stored: { [name]: Buffer.from(keyBytes).toString('base64') } });
        await until(() => page.written.length === 3);
        assert.equal(page.written[1], TEXT);

        const stale = loadDecoder(JSON.stringify(data), { stored: { [name]: Buffer.alloc(32, 7).toString('base64') } });
        await until(() => stale.storage.length === 0);
        assert.deepEqual(stale.written, []);

        const notOnce = loadDecoder(JSON.stringify({ ...data, once: 0 }),
                                    { stored: { [name]: Buffer.from(keyBytes).toString('base64') } });
        await notOnce.submit(PASSWORD);
        await until(() => notOnce.written.length === 3);
        assert.deepEqual(notOnce.storage.entries(), { [name]: Buffer.from(keyBytes).toString('base64') });
    });

    const cases = [
        { name: 'a wrong password', password: PASSWORD + 'x', message: /^Wrong password/ },
        { name: 'an empty password', password: '', message: /^Please type the password/ },
        { name: 'a changed ciphertext', change: (d) => ({ ...d, data: flipped(d.data) }), message: /^This page is damaged/ },
        { name: 'a cut ciphertext', change: (d) => ({ ...d, data: d.data.slice(0, 24) }), message: /^This page is damaged/ },
        { name: 'a text that is not base64', change: (d) => ({ ...d, iv: '<b>' }), load: /^This page is damaged/ },
        { name: 'a broken data block', text: '{"format":', load: /^This page is damaged/ },
        { name: 'a newer format version', change: (d) => ({ ...d, version: 3 }), load: /^This page was made by a newer/ },
        { name: 'no WebCrypto (not a secure context)', crypto: {},
          load: /^Cannot open: this page must be opened over https or as a local file\.$/ },
    ];
    for (const c of cases)
        test(`${c.name} gives its message in the form`, async () => {
            const text = c.text ?? JSON.stringify(c.change ? c.change(data) : data);
            const page = loadDecoder(text, { crypto: c.crypto ?? webcrypto });
            if (c.load) {
                assert.match(page.message.textContent, c.load);
                assert.ok(page.field.disabled && page.button.disabled);
                return;
            }
            await page.submit(c.password ?? PASSWORD);
            await until(() => c.message.test(page.message.textContent));
            assert.deepEqual(page.written, []);
            assert.deepEqual(page.storage.entries(), {});
            assert.ok(!page.button.disabled, 'ready for another try');
        });
});

// WebCrypto that counts the key derivations it was asked for.
function countingCrypto() {
    const counted = { derivations: 0 };
    const subtle = new Proxy(webcrypto.subtle, {
        get(target, name) {
            const value = target[name];
            if (typeof value !== 'function')
                return value;
            return (...args) => {
                if (name === 'deriveBits' || name === 'deriveKey')
                    ++counted.derivations;
                return value.apply(target, args);
            };
        },
    });
    counted.crypto = { subtle, getRandomValues: (array) => webcrypto.getRandomValues(array) };
    return counted;
}

describe('se-aes.js, version 2 pages (a content key wrapped once per password)', () => {
    const TEXT = '<p>Version two \u{1F600}</p>';
    const PASSWORDS = ['first one', 'zweites \u00dc'];
    let run;
    let data;

    before(() => {
        run = makeRun({ passwords: PASSWORDS });
        data = pageData(run, TEXT, { once: true });
    });

    for (const [index, password] of PASSWORDS.entries())
        test(`password ${index + 1} of 2 opens the page with one derivation and remembers its KEK`, async () => {
            const counted = countingCrypto();
            const page = loadDecoder(JSON.stringify(data), { crypto: counted.crypto });
            await page.submit(password);
            await until(() => page.written.length === 3);
            assert.equal(page.written[1], TEXT);
            assert.equal(counted.derivations, 1);
            assert.deepEqual(page.storage.entries(),
                             { ['quillmoor-aes-key:' + data.salt]: run.keks[index].toString('base64') });
        });

    test('a third password opens nothing: the wrong-password message, or the run\'s own words for it', async () => {
        for (const [texts, expected] of [[undefined, /^Wrong password/], [{ wrong: 'Falsch <b>&' }, /^Falsch <b>&$/]]) {
            const page = loadDecoder(JSON.stringify({ ...data, texts }));
            await page.submit('third');
            await until(() => expected.test(page.message.textContent));
            assert.deepEqual(page.written, []);
            assert.deepEqual(page.storage.entries(), {});
        }
    });

    test('a remembered KEK of an earlier run with the same salt opens a page of this run, without deriving', async () => {
        const later = makeRun({ passwords: PASSWORDS.slice(1), salt: run.salt });
        assert.notDeepEqual(later.contentKey, run.contentKey);
        const counted = countingCrypto();
        const page = loadDecoder(JSON.stringify(pageData(later, TEXT, { once: true })), {
            crypto: counted.crypto, stored: { ['quillmoor-aes-key:' + data.salt]: run.keks[1].toString('base64') } });
        await until(() => page.written.length === 3);
        assert.equal(page.written[1], TEXT);
        assert.equal(counted.derivations, 0);
    });

    test('the latest attempt wins: a right password typed after a wrong one opens, a wrong one after a right one does not',
         async () => {
             for (const [first, second, opens] of [['nope', PASSWORDS[0], true], [PASSWORDS[0], 'nope', false]]) {
                 const page = loadDecoder(JSON.stringify(data));
                 page.field.value = first;
                 const one = page.submit(first);
                 assert.equal(page.message.textContent, 'Opening\u2026');
                 assert.ok(!page.field.disabled && !page.button.disabled, 'the form stays usable');
                 await Promise.all([one, page.submit(second)]);
                 if (opens) {
                     await until(() => page.written.length === 3);
                     assert.equal(page.message.textContent, 'Opening\u2026', 'the earlier wrong one was not told');
                 } else {
                     await until(() => /^Wrong/.test(page.message.textContent));
                     await new Promise((resolve) => setTimeout(resolve, 200));
                     assert.deepEqual(page.written, []);
                 }
             }
         });

    const damaged = /^This page is damaged/;
    const cases = [
        { name: '10^9 iterations', change: { iterations: 1e9 } },
        { name: '99999 iterations', change: { iterations: 99999 } },
        { name: '10000001 iterations', change: { iterations: 10000001 } },
        { name: 'a fractional iteration count', change: { iterations: 100000.5 } },
        { name: 'an iteration count as text', change: { iterations: '100000' } },
        { name: 'no wrapped keys', change: { keys: [] } },
        { name: 'a wrapped key cut short', change: (d) => ({ keys: [d.keys[0].slice(0, 76)] }) },
        { name: 'a salt of 15 bytes', change: { salt: Buffer.alloc(15).toString('base64') } },
        { name: 'damaged, in the run\'s own words', change: { iterations: 1e9, texts: { damaged: 'Kaputt' } },
          message: /^Kaputt$/ },
    ];
    for (const c of cases)
        test(`${c.name}: refused as damaged when the page loads, no derivation started`, () => {
            const counted = countingCrypto();
            const change = typeof c.change === 'function' ? c.change(data) : c.change;
            const page = loadDecoder(JSON.stringify({ ...data, ...change }), { crypto: counted.crypto });
            assert.match(page.message.textContent, c.message ?? damaged);
            assert.ok(page.field.disabled && page.button.disabled);
            assert.equal(counted.derivations, 0);
        });

    test('a changed text byte: the damage message (the run\'s own words when given), nothing remembered', async () => {
        for (const [texts, expected] of [[undefined, damaged], [{ damaged: 'Kaputt' }, /^Kaputt$/]]) {
            const page = loadDecoder(JSON.stringify({ ...data, data: flipped(data.data), texts }));
            await page.submit(PASSWORDS[1]);
            await until(() => expected.test(page.message.textContent));
            assert.deepEqual(page.written, []);
            assert.deepEqual(page.storage.entries(), {});
        }
    });
});

function flipped(base64) {
    const bytes = Buffer.from(base64, 'base64');
    bytes[0] ^= 1;
    return bytes.toString('base64');
}
