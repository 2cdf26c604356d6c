// SPDX-License-Identifier: MIT
// The tests' own sealer of a mirror's files, written from the format's description with node's WebCrypto alone,
// so that the service worker is tested against files no line of the program made: a 32-byte header (the magic,
// the chunk size and the plain length big-endian, a fresh 12-byte base nonce), then each chunk sealed with
// AES-256-GCM under the run's content key, its nonce the base nonce with the chunk's index XORed into the last 4
// bytes, its additional data the header, the index and the file's path below the mirror's top. Also turns a
// mirror of quillmoor-cli pages and plain files into a sealed mirror where the program does not yet.
import { webcrypto } from 'node:crypto';
import { copyFileSync, existsSync, readdirSync, readFileSync, statSync, unlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { kekOf, scriptSafeJson } from './aes-maker.mjs';

const { subtle } = webcrypto;
export const MAGIC = Buffer.from('qm-seal\x01', 'latin1');
export const WORKER = fileURLToPath(new URL('../../resources/se-aes-worker.js', import.meta.url));
export const DECODER = fileURLToPath(new URL('../../resources/se-aes.js', import.meta.url));
const HEADER_BYTES = 32;
const TAG_BYTES = 16;
const DATA = /(<script type="application\/json" id="quillmoor-aes-data">)([^<]*)(<\/script>)/;

export function isSealed(bytes) {
    return bytes.length >= MAGIC.length && MAGIC.equals(bytes.subarray(0, MAGIC.length));
}

// The sealed bytes of plain under the 32-byte content key, for the file at relativePath (bytes or text with '/').
export async function sealBytes(contentKey, plain, relativePath, { chunk = 65536, nonce = webcrypto.getRandomValues(
    new Uint8Array(12)) } = {}) {
    const key = await subtle.importKey('raw', contentKey, 'AES-GCM', false, ['encrypt']);
    const header = Buffer.alloc(HEADER_BYTES);
    MAGIC.copy(header, 0);
    header.writeUInt32BE(chunk, 8);
    header.writeBigUInt64BE(BigInt(plain.length), 12);
    Buffer.from(nonce).copy(header, 20);
    const pathBytes = Buffer.isBuffer(relativePath) ? relativePath : Buffer.from(relativePath, 'utf8');
    const count = Math.max(1, Math.ceil(plain.length / chunk));
    const parts = [header];
    for (let i = 0; i < count; i++) {
        const iv = Buffer.from(header.subarray(20, 32));
        iv.writeUInt32BE((iv.readUInt32BE(8) ^ i) >>> 0, 8);
        const index = Buffer.alloc(4);
        index.writeUInt32BE(i);
        const additionalData = Buffer.concat([header, index, pathBytes]);
        parts.push(Buffer.from(await subtle.encrypt({ name: 'AES-GCM', iv, additionalData }, key,
                                                    plain.subarray(i * chunk, Math.min(plain.length, (i + 1) * chunk)))));
    }
    const sealed = Buffer.concat(parts);
    if (sealed.length !== HEADER_BYTES + plain.length + TAG_BYTES * count)
        throw new Error('sealed size');
    return sealed;
}

// The content key of a page of a run, unwrapped with a password.
export async function contentKeyOf(pageText, password) {
    const data = JSON.parse(DATA.exec(pageText)[2]);
    const kek = kekOf(password, Buffer.from(data.salt, 'base64'), data.iterations);
    const key = await subtle.importKey('raw', kek, 'AES-GCM', false, ['decrypt']);
    for (const wrapped of data.keys.map((text) => Buffer.from(text, 'base64'))) {
        try {
            return Buffer.from(await subtle.decrypt({ name: 'AES-GCM', iv: wrapped.subarray(0, 12),
                                                      additionalData: Buffer.from('quillmoor-aes-gcm content key') },
                                                    key, wrapped.subarray(12)));
        } catch {
            // another password's
        }
    }
    throw new Error('the password opens no wrapped key of the page');
}

function walk(folder, top = folder) {
    return readdirSync(folder).flatMap((name) => {
        const file = path.join(folder, name);
        return statSync(file).isDirectory() ? walk(file, top) : [path.relative(top, file).split(path.sep).join('/')];
    });
}

const isPage = (name) => /\.html?$/i.test(name);

// Makes a mirror written by quillmoor-cli --format=aes-gcm -r -d into a sealed one where the program has not
// done so itself: every page's data names the mirror's top ("site") and loads the one decoder there, every other
// file is sealed (but the decoder's files and those public() keeps), and the worker stands at the top.
// Returns the run's content key.
export async function sealMirror(out, password, { chunkOf = () => 65536, isPublic = () => false } = {}) {
    const files = walk(out);
    const firstPage = files.find(isPage);
    const contentKey = await contentKeyOf(readFileSync(path.join(out, firstPage), 'utf8'), password);
    for (const name of files) {
        const file = path.join(out, name);
        const depth = name.split('/').length - 1;
        if (isPage(name)) {
            let text = readFileSync(file, 'utf8');
            const data = JSON.parse(DATA.exec(text)[2]);
            if (!('site' in data)) {
                const { data: sealedText, ...rest } = data;
                text = text.replace(DATA, (all, open, json, close) => open + scriptSafeJson(
                    { ...rest, site: depth ? '../'.repeat(depth) : './', data: sealedText }) + close);
                text = text.replace('<script src="se-aes.js" defer>', `<script src="${'../'.repeat(depth)}se-aes.js" defer>`);
                writeFileSync(file, text);
            }
            continue;
        }
        if (path.basename(name) === 'se-aes.js') {
            if (depth)
                unlinkSync(file); // one decoder, at the top
            continue;
        }
        if (name === 'se-aes-worker.js' || isPublic(name))
            continue;
        const plain = readFileSync(file);
        if (!isSealed(plain))
            writeFileSync(file, await sealBytes(contentKey, plain, name, { chunk: chunkOf(name) }));
    }
    copyFileSync(DECODER, path.join(out, 'se-aes.js'));
    if (!existsSync(path.join(out, 'se-aes-worker.js')))
        copyFileSync(WORKER, path.join(out, 'se-aes-worker.js'));
    return contentKey;
}
