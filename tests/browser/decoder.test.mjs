// SPDX-License-Identifier: MIT
// The page decoding script in node: its text, its cipher against the encoding script and standard Blowfish,
// and what it does with the remembered password for each page kind.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { describe, test } from 'node:test';
import vm from 'node:vm';
import { encrypt, escapeForPage, KINDS, loadDecoder, referenceDecrypt, ROOT, SE_JS } from './pages.mjs';

// The script keeps nothing between calls that matters here, so one loaded copy serves every case.
const { context } = loadDecoder();
function decrypt(hex, password) {
    context.OO00O0O = hex;
    context.O00OOOO = password;
    context.OO0000O = '';
    context.OOO0000();
    return context.OO0000O;
}

// A seeded generator, so a failure can be replayed.
function random(seed) {
    return () => {
        seed = (seed + 0x6d2b79f5) >>> 0;
        let t = seed;
        t = Math.imul(t ^ (t >>> 15), t | 1);
        t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
        return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
}

function randomText(next, length, wideShare) {
    let text = '';
    for (let i = 0; i < length; i++)
        text += String.fromCharCode(next() < wideShare ? 256 + Math.floor(next() * 65280) : Math.floor(next() * 256));
    return text;
}

// What decryption gives for any text: each group of four codes c0..c3 is the word
// (c0 + c1 2^8 + c2 2^16 + c3 2^24) mod 2^32, so a code above 255 carries into the next byte; padding is NUL.
function literalDecode(text) {
    const padded = text + '\0'.repeat((8 - (text.length % 8)) % 8);
    let out = '';
    for (let i = 0; i < padded.length; i += 4) {
        const c = [0, 1, 2, 3].map((k) => padded.charCodeAt(i + k));
        const word = (c[0] + c[1] * 256 + c[2] * 65536 + c[3] * 16777216) % 4294967296;
        for (let k = 0; k < 4; k++)
            out += String.fromCharCode(Math.floor(word / 256 ** k) % 256);
    }
    return out;
}

describe('script text', () => {
    test('can stand inside a script element of a page', () => {
        assert.doesNotMatch(SE_JS, /<\/script/i);
        assert.doesNotMatch(SE_JS, /<!--|<script/i, 'would switch the HTML parser into escaped script data');
        assert.match(SE_JS, /^[\x09\x0a\x0d\x20-\x7e]*$/, 'plain ASCII only');
    });

    test('loads as a classic script without touching the page variables', () => {
        const context = { name: '', document: { addEventListener() {} }, location: {} };
        for (const variable of ['OO00O0O', 'OO0000O', 'O00OOOO'])
            Object.defineProperty(context, variable, {
                get() {
                    throw new Error(variable + ' read while loading');
                },
                set() {
                    throw new Error(variable + ' written while loading');
                },
            });
        context.window = context;
        vm.createContext(context);
        vm.runInContext(SE_JS, context, { filename: 'se.js' });
        assert.equal(typeof context.OOO0000, 'function');
        assert.equal(typeof context.makeform, 'function');
    });

    test('pi digits are the generator\'s tables', () => {
        const generated = execFileSync(process.execPath, [ROOT + 'tools/gen_pi_tables.mjs'], { encoding: 'utf8' });
        const words = generated.match(/0x[0-9A-Fa-f]{8}/g);
        assert.equal(words.length, 18 + 4 * 256);
        const block = SE_JS.match(/BEGIN PI DIGITS([\s\S]*?)END PI DIGITS/);
        assert.ok(block, 'se.js has the marked digit block');
        const embedded = (block[1].match(/'[0-9a-f]+'/g) || []).map((s) => s.slice(1, -1)).join('');
        assert.equal(embedded, words.map((w) => w.slice(2).toLowerCase()).join(''));
    });
});

describe('decryption', () => {
    test('inverts the encoding script for random texts and passwords', () => {
        const next = random(20260);
        for (let round = 0; round < 1000; round++) {
            // Mostly codes up to 255; some texts and passwords also carry codes above 255, and some
            // passwords run past the 56 characters that enter the key.
            const text = randomText(next, Math.floor(next() * 80), round % 3 === 0 ? 0.1 : 0);
            const password = randomText(next, 1 + Math.floor(next() * 70), round % 4 === 0 ? 0.2 : 0);
            const hex = encrypt(text, password);
            const shown = decrypt(hex, password);
            assert.equal(shown, referenceDecrypt(hex, password), `round ${round}`);
            assert.equal(shown, literalDecode(text), `round ${round}`);
        }
    });

    // Standard Blowfish vectors (key, plaintext, ciphertext as bytes). A block enters the cipher with its
    // bytes reversed, so the page carries the reversed ciphertext and shows the reversed plaintext.
    const vectors = [
        ['0000000000000000', '0000000000000000', '4EF997456198DD78'],
        ['FFFFFFFFFFFFFFFF', 'FFFFFFFFFFFFFFFF', '51866FD5B85ECB8A'],
        ['3000000000000000', '1000000000000001', '7D856F9A613063F2'],
        ['0123456789ABCDEF', '1111111111111111', '61F9C3802281B096'],
        ['FEDCBA9876543210', '0123456789ABCDEF', '0ACEAB0FC6A0A28D'],
        [Buffer.from('abcdefghijklmnopqrstuvwxyz').toString('hex'), Buffer.from('BLOWFISH').toString('hex'),
         '324ED0FEF413A203'],
    ];
    for (const [key, plain, cipher] of vectors)
        test(`standard vector key ${key.slice(0, 16)}`, () => {
            const latin1 = (hex) => Buffer.from(hex, 'hex').toString('latin1');
            const reversed = Buffer.from(cipher, 'hex').reverse().toString('hex').toUpperCase();
            assert.equal(decrypt(reversed, latin1(key)), [...latin1(plain)].reverse().join(''));
        });

    // A code above 255 in the password carries into the preceding, more significant byte of its key word, and
    // what passes the top byte is lost: each pair below makes the same key.
    const sameKeys = [
        ['A\u0100', 'B\u0000'],
        ['ab\u0163d', 'ac\u0063d'],
        ['\u0141bcd', 'Abcd'],
        ['x'.repeat(56) + 'tail', 'x'.repeat(56)],
        ['Secret', 'SecretSecretSecretSecretSecretSecretSecretSecretSecret'],
    ];
    for (const [typed, protectedWith] of sameKeys)
        test(`password ${JSON.stringify(typed)} opens a page protected with ${JSON.stringify(protectedWith)}`, () => {
            assert.equal(decrypt(encrypt('Eight ch', protectedWith), typed), 'Eight ch');
        });

    const edges = [
        ['padding NULs stay', 'abcdefghi', 'Passw0rd', 'abcdefghi' + '\0'.repeat(7)],
        ['no padding at a multiple of 8', '12345678abcdefgh', 'Passw0rd', '12345678abcdefgh'],
        ['empty ciphertext', '', 'Passw0rd', ''],
    ];
    for (const [name, text, password, shown] of edges)
        test(name, () => assert.equal(decrypt(encrypt(text, password), password), shown));

    test('no password decrypts nothing', () => {
        const hex = encrypt('Some page', 'Passw0rd');
        for (const password of ['', null, undefined])
            assert.equal(decrypt(hex, password), '', String(password));
    });

    test('a wrong password gives as many other characters', () => {
        const text = 'The quick brown fox jumps';
        const shown = decrypt(encrypt(text, 'Passw0rd'), 'Passw0rE');
        assert.equal(shown.length, 32);
        assert.notEqual(shown.slice(0, text.length), text);
    });

    test('a large page decrypts in one piece', () => {
        const text = escapeForPage('<p>Lorem ipsum dolor sit amet, \u00e9t\u00e9 (caf\u00e9)</p>\r\n').repeat(20000);
        assert.equal(decrypt(encrypt(text, 'Passw0rd'), 'Passw0rd').replace(/\0+$/, ''), text);
    });
});

// Runs a page's own script the way the browser would, after the decoding script, with the window name the
// window had and the reader's answers to prompts. Returns what was written and the window name after it.
function runPage(kind, { name = '', answers = [], text = 'Secret page', password = 'Passw0rd', reach = '' } = {}) {
    const script = "OO00O0O='" + encrypt(text, password) + "';var OO0000O='';" + KINDS[kind].split('</script>')[0];
    const queue = [...answers];
    const { context, prompts, written } = loadDecoder({
        name,
        prompt: () => (queue.length ? queue.shift() : null),
        currentScriptText: script,
        reach,
    });
    vm.runInContext(script, context);
    return { shown: written.join(''), name: context.name, prompts: prompts.length };
}

describe('remembered password', () => {
    const FORM = /<form[^]*type="password"[^]*<\/form>/;
    const cases = [
        // what, page kind, window name before, prompt answers, shown, window name after, prompts
        ['cancelled prompt shows nothing', 'prompt', '', [null], '', '', 1],
        ['cancelled ask-once prompt leaves no afponull', 'promptOnce', '', [null], '', '', 1],
        ['ask-once prompt remembers the password', 'promptOnce', '', ['Passw0rd'], 'Secret page', 'afpoPassw0rd', 1],
        ['remembered password opens without asking', 'promptOnce', 'afpoPassw0rd', [], 'Secret page', 'afpoPassw0rd', 0],
        ['afponull is cleared and the reader asked again', 'promptOnce', 'afponull', ['Passw0rd'], 'Secret page',
         'afpoPassw0rd', 1],
        ['asked again and cancelled again', 'promptOnce', 'afponull', [null], '', '', 1],
        ['a too short answer is not remembered', 'promptOnce', '', ['abc'], null, '', 1],
        ['an empty answer shows nothing and is not remembered', 'promptOnce', '', [''], '', '', 1],
        ['cancel keeps another page\'s remembered password', 'prompt', 'afpoPassw0rd', [null], '', 'afpoPassw0rd', 1],
        ['password box with a remembered password', 'boxOnce', 'afpoPassw0rd', [], 'Secret page', 'afpoPassw0rd', 0],
        ['password box with afponull shows the form', 'boxOnce', 'afponull', [], FORM, '', 0],
        ['password box without one shows the form', 'boxOnce', '', [], FORM, '', 0],
        // A window that another page can send elsewhere (a frame, or a window it opened) keeps nothing.
        ['framed ask-once prompt shows the page and keeps the window name', 'promptOnce', 'main', ['Passw0rd'],
         'Secret page', 'main', 1, 'framed'],
        ['opened ask-once prompt keeps nothing', 'promptOnce', '', ['Passw0rd'], 'Secret page', '', 1, 'opened'],
        ['framed cancelled ask-once prompt keeps nothing', 'promptOnce', 'main', [null], '', 'main', 1, 'framed'],
        ['a remembered password in a framed window is not used: asked again', 'promptOnce', 'afpoWr0ngpass',
         ['Passw0rd'], 'Secret page', '', 1, 'framed'],
        ['a remembered password in an opened password box page is not used', 'boxOnce', 'afpoPassw0rd', [], FORM,
         '', 0, 'opened'],
        ['a prompt asking every time never takes the answer for a remembered one', 'prompt', 'afpoabc', ['abc'],
         null, '', 1],
    ];
    for (const [what, kind, before, answers, shown, after, prompts, reach] of cases)
        test(what, () => {
            const result = runPage(kind, { name: before, answers, reach });
            if (shown instanceof RegExp)
                assert.match(result.shown, shown);
            else if (shown !== null)
                assert.equal(result.shown.replace(/\0+$/, ''), shown);
            assert.doesNotMatch(result.shown, /null/);
            assert.equal(result.name, after);
            assert.equal(result.prompts, prompts);
        });
});
