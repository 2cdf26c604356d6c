// SPDX-License-Identifier: MIT
// A second maker of AES-GCM pages, written from the format's description with node:crypto alone, so that the
// reader is tested against pages no line of the program made: version 2 (a content key per run, wrapped under
// each password's KEK) and version 1 (the text under the derived key, with a key check), in the page markup the
// writer uses. Also the source of crafted pages (a changed iteration count, a foreign salt).
import { createCipheriv, createHmac, pbkdf2Sync, randomBytes } from 'node:crypto';
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const DECODER = fileURLToPath(new URL('../../resources/se-aes.js', import.meta.url));
const WRAP_LABEL = 'quillmoor-aes-gcm content key';
const KEY_CHECK_LABEL = 'Quillmoor AES-GCM key check';

export function kekOf(password, salt, iterations) {
    return pbkdf2Sync(Buffer.from(password, 'utf8'), salt, iterations, 32, 'sha256');
}

function seal(key, iv, plain, aad) {
    const cipher = createCipheriv('aes-256-gcm', key, iv);
    if (aad)
        cipher.setAAD(aad);
    return Buffer.concat([cipher.update(plain), cipher.final(), cipher.getAuthTag()]);
}

// What one run fixes for all its pages: salt, iterations, content key, and the key wrapped per password.
// Reusing a run's salt (salt: run.salt) with a fresh content key is what a second run into the same folder does.
export function makeRun({ passwords, iterations = 100000, salt = randomBytes(16) }) {
    const contentKey = randomBytes(32);
    const keks = passwords.map((password) => kekOf(password, salt, iterations));
    const keys = keks.map((kek) => {
        const iv = randomBytes(12);
        return Buffer.concat([iv, seal(kek, iv, contentKey, Buffer.from(WRAP_LABEL, 'ascii'))]).toString('base64');
    });
    return { passwords, iterations, salt, contentKey, keks, keys };
}

// JSON that cannot end the script element it stands in.
export function scriptSafeJson(value) {
    return JSON.stringify(value).replace(/[<>&\u2028\u2029]/g,
                                         (c) => '\\u' + c.charCodeAt(0).toString(16).padStart(4, '0'));
}

// The data block of a page's text, parsed.
export function dataOf(page) {
    return JSON.parse(/<script type="application\/json" id="quillmoor-aes-data">([^<]*)<\/script>/.exec(page)[1]);
}

// The data block's object for one page of a run (version 2), "data" last.
export function pageData(run, text, { once = false, texts } = {}) {
    const iv = randomBytes(12);
    const data = { format: 'quillmoor-aes-gcm', version: 2, kdf: 'PBKDF2-HMAC-SHA-256', cipher: 'AES-256-GCM',
                   iterations: run.iterations, salt: run.salt.toString('base64'), keys: run.keys,
                   iv: iv.toString('base64'), once: once ? 1 : 0 };
    if (texts)
        data.texts = texts;
    data.data = seal(run.contentKey, iv, Buffer.from(text, 'utf8')).toString('base64');
    return data;
}

// Version 1: the text under the password's derived key, with its key check.
export function pageDataV1(password, text, { iterations = 100000, once = false } = {}) {
    const salt = randomBytes(16);
    const iv = randomBytes(12);
    const key = kekOf(password, salt, iterations);
    const check = createHmac('sha256', key).update(KEY_CHECK_LABEL).digest().subarray(0, 16);
    return { format: 'quillmoor-aes-gcm', version: 1, kdf: 'PBKDF2-HMAC-SHA-256', cipher: 'AES-256-GCM', iterations,
             salt: salt.toString('base64'), check: check.toString('base64'), iv: iv.toString('base64'),
             once: once ? 1 : 0, data: seal(key, iv, Buffer.from(text, 'utf8')).toString('base64') };
}

const escapeHtml = (text) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;');

// The locked page around a data block, in the writer's markup. data may be an object or JSON text as is.
export function lockedPage(data, { inline = true, lang = 'en', title = 'Protected page', instructions = 'Enter password',
                                   button = 'Open page' } = {}) {
    const json = typeof data === 'string' ? data : scriptSafeJson(data);
    const decoder = inline ? `<script>${readDecoder()}</script>` : '<script src="se-aes.js" defer></script>';
    return `<!DOCTYPE html>\n<html lang="${escapeHtml(lang)}">\n<head>\n<meta charset="utf-8">\n` +
           `<meta name="viewport" content="width=device-width, initial-scale=1">\n<title>${escapeHtml(title)}</title>\n` +
           `<script type="application/json" id="quillmoor-aes-data">${json}</script>\n${decoder}\n</head>\n<body>\n` +
           '<form id="quillmoor-aes-form">\n' +
           `<p><label for="quillmoor-aes-password">${escapeHtml(instructions)}</label></p>\n` +
           '<p><input id="quillmoor-aes-password" type="password" autocomplete="current-password" required autofocus>\n' +
           '<button id="quillmoor-aes-show" type="button" aria-pressed="false">Show</button></p>\n' +
           `<p><button type="submit">${escapeHtml(button)}</button></p>\n` +
           '<p id="quillmoor-aes-message" role="status" aria-live="polite"></p>\n</form>\n</body>\n</html>\n';
}

let decoderText = null;
function readDecoder() {
    decoderText ??= readFileSync(DECODER, 'utf8');
    return decoderText;
}

// Writes pages ({ name: source text }) of one run into folder, with se-aes.js beside them for an external decoder.
export function writeRun(folder, run, pages, { once = false, texts, inline = true, ...look } = {}) {
    mkdirSync(folder, { recursive: true });
    for (const [name, text] of Object.entries(pages))
        writeFileSync(path.join(folder, name), lockedPage(pageData(run, text, { once, texts }), { inline, ...look }));
    if (!inline)
        copyFileSync(DECODER, path.join(folder, 'se-aes.js'));
}

export function base64url(bytes) {
    return Buffer.from(bytes).toString('base64url');
}
