// SPDX-License-Identifier: MIT
// Protected pages made in node, the way the program makes them: the encoding script run in a fresh
// script context for every page, and the page text assembled from its fixed pieces.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

export const ROOT = fileURLToPath(new URL('../../', import.meta.url));
export const ENCODE_JS = readFileSync(ROOT + 'resources/encode.js', 'utf8');
export const SE_JS = readFileSync(ROOT + 'resources/se.js', 'utf8');

// A loaded copy of the encoding script serves exactly one key, so every call loads a fresh copy. The copy's
// globals are wrapped in a function scope: the script reads them as it would as globals, and the script
// context's slow global lookups stay out of the cipher loops.
const encodeFactory = vm.runInNewContext(
    '(function () {\n' + ENCODE_JS + '\n;return {' +
        'pre_encodeblowfish: pre_encodeblowfish, decodeblowfish: decodeblowfish,' +
        'set inpdata(v) { inpdata = v; }, set passwd(v) { passwd = v; }, get outdata() { return outdata; } };\n})',
    {}, { filename: 'encode.js' });
function encodingScript() {
    return encodeFactory();
}

export function encrypt(text, password) {
    return encodingScript().pre_encodeblowfish(text, password) ?? '';
}

// The encoding script's own inverse, the reference the page decoding script must match.
export function referenceDecrypt(hex, password) {
    const script = encodingScript();
    script.inpdata = hex;
    script.passwd = password;
    script.decodeblowfish();
    return script.outdata;
}

// What the program does to page text before encrypting it: characters above U+00FF become references
// (a surrogate pair one reference), then the percent sign and the seven characters that cannot stand in
// a quoted script string are escaped.
export function escapeForPage(text) {
    let refs = '';
    for (const ch of text) {
        const code = ch.codePointAt(0);
        refs += code > 255 ? '&#' + code + ';' : ch;
    }
    return refs.replace(/[%\r\n()'"\\]/g, (c) => '%' + c.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0'));
}

export const KINDS = {
    prompt: "var O00OOOO=prompt('Enter password', '');OOO0000();document.write(unescape(OO0000O));</script></HEAD></HTML>",
    promptOnce:
        "if(window.name.indexOf('afpo')==-1){var O00OOOO=prompt('Enter password', '');window.name=('afpo'+O00OOOO)}" +
        "else{var O00OOOO=window.name.substr(4)};OOO0000();document.write(unescape(OO0000O));</script></HEAD></HTML>",
    box: 'makeform()</script></HEAD>',
    boxOnce:
        "if(window.name.indexOf('afpo')>-1){var O00OOOO=window.name.substr(4);OOO0000();" +
        "document.write(unescape(OO0000O))}else{makeform()};</script></HEAD>",
};

export function isBoxKind(kind) {
    return kind === 'box' || kind === 'boxOnce';
}

// kind: a key of KINDS; inline: the decoding script in the page, otherwise loaded from se.js beside it.
export function buildPage(ciphertext, { kind, inline, body = '' }) {
    let page = '<HTML><HEAD>';
    page += inline ? '<script>' + SE_JS + '</script><script>' : "<script src='se.js'></script><script>";
    page += "OO00O0O='" + ciphertext + "';var OO0000O='';";
    page += KINDS[kind];
    if (isBoxKind(kind))
        page += (body.length >= 15 ? body : '<body></body>') + '</HTML>';
    return page;
}

export function protectText(html, password, shape) {
    return buildPage(encrypt(escapeForPage(html), password), shape);
}

// Loads the decoding script into a script context with just enough of a browser window for it. reach: 'framed'
// puts the window in a frame of another page, 'opened' gives it an opener; by default it is a tab of its own.
export function loadDecoder({ name = '', prompt = () => null, currentScriptText = '', reach = '' } = {}) {
    const prompts = [];
    const written = [];
    const context = {
        name,
        prompt: (...args) => {
            prompts.push(args);
            return prompt(...args);
        },
        document: {
            currentScript: { text: currentScriptText },
            addEventListener() {},
            write: (text) => written.push(text),
            getElementById: () => null,
        },
        location: { protocol: 'https:', origin: 'https://pages.example' },
    };
    context.window = context;
    context.top = reach === 'framed' ? {} : context;
    context.opener = reach === 'opened' ? {} : null;
    vm.createContext(context);
    vm.runInContext(SE_JS, context, { filename: 'se.js' });
    return { context, prompts, written };
}
