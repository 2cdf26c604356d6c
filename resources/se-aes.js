/*
 * Quillmoor page decoder for the AES-GCM page format (se-aes.js).
 *
 * The page carries a data block (a JSON script element, id quillmoor-aes-data) holding, besides fixed names, only
 * base64 text and numbers: the PBKDF2-HMAC-SHA-256 salt and iteration count, a key check, the 12-byte IV and the
 * AES-256-GCM ciphertext with its 16-byte tag at the end. When the reader submits the page's password form, the key
 * is derived with the browser's WebCrypto, compared with the key check (which tells a wrong password from a damaged
 * page), the text is decrypted and written in place of this document. Pages made with ask-once keep the derived
 * key, never the password, in the tab's sessionStorage under the salt, so the other pages of the same run open
 * without asking in that tab until it closes.
 *
 * The same text serves every page, inline or as the file beside the pages: it holds nothing of one page. It is
 * also written inside a page's script element, so it never contains a closing script tag or an HTML comment
 * opener, and stays plain ASCII. Every failure ends as a message in the form; nothing is thrown to the console.
 */
(function () {
    'use strict';

    var FORMAT = 'quillmoor-aes-gcm';
    var VERSION = 1;
    var DATA_ID = 'quillmoor-aes-data';
    var FORM_ID = 'quillmoor-aes-form';
    var FIELD_ID = 'quillmoor-aes-password';
    var MESSAGE_ID = 'quillmoor-aes-message';
    // HMAC-SHA-256 of this label under the derived key, its first 16 bytes, is the page's key check.
    var KEY_CHECK_LABEL = 'Quillmoor AES-GCM key check';
    var STORE_PREFIX = 'quillmoor-aes-key:';
    var SALT_BYTES = 16;
    var IV_BYTES = 12;
    var CHECK_BYTES = 16;
    var TAG_BYTES = 16;
    var KEY_BITS = 256;
    var MAX_ITERATIONS = 4294967295;

    var MESSAGES = {
        insecure: 'Cannot open: this page must be opened over https or as a local file.',
        empty: 'Please type the password.',
        opening: 'Opening\u2026',
        wrong: 'Wrong password. Please try again.',
        damaged: 'This page is damaged and cannot be opened: its encrypted text has been changed or cut short.',
        newer: 'This page was made by a newer version of Quillmoor and cannot be opened here.',
        failed: 'This browser could not open the page.'
    };

    // Bytes of base64 text, or null when it is not base64.
    function fromBase64(text) {
        if (typeof text !== 'string' || text.length % 4 !== 0 || /[^A-Za-z0-9+\/=]/.test(text))
            return null;
        var binary;
        try {
            binary = atob(text);
        } catch (e) {
            return null;
        }
        var bytes = new Uint8Array(binary.length);
        for (var i = 0; i < binary.length; i++)
            bytes[i] = binary.charCodeAt(i);
        return bytes;
    }

    function toBase64(bytes) {
        var binary = '';
        for (var i = 0; i < bytes.length; i++)
            binary += String.fromCharCode(bytes[i]);
        return btoa(binary);
    }

    function sameBytes(a, b) {
        if (a.length !== b.length)
            return false;
        var difference = 0;
        for (var i = 0; i < a.length; i++)
            difference |= a[i] ^ b[i];
        return difference === 0;
    }

    // The page's data, or { problem: key of MESSAGES } when it cannot be read.
    function readPage() {
        var element = document.getElementById(DATA_ID);
        var data;
        try {
            data = JSON.parse(element.textContent);
        } catch (e) {
            return { problem: 'damaged' };
        }
        if (!data || typeof data !== 'object' || data.format !== FORMAT)
            return { problem: 'damaged' };
        if (data.version !== VERSION)
            return { problem: typeof data.version === 'number' && data.version > VERSION ? 'newer' : 'damaged' };
        var page = {
            iterations: data.iterations,
            saltText: data.salt,
            salt: fromBase64(data.salt),
            check: fromBase64(data.check),
            iv: fromBase64(data.iv),
            sealed: fromBase64(data.data),
            once: data.once === 1
        };
        var usable = typeof page.iterations === 'number' && Math.floor(page.iterations) === page.iterations &&
                     page.iterations >= 1 && page.iterations <= MAX_ITERATIONS && page.salt &&
                     page.salt.length === SALT_BYTES && page.check && page.check.length === CHECK_BYTES &&
                     page.iv && page.iv.length === IV_BYTES && page.sealed && page.sealed.length >= TAG_BYTES;
        return usable ? page : { problem: 'damaged' };
    }

    function hasWebCrypto() {
        try {
            return !!(window.crypto && window.crypto.subtle && window.TextEncoder && window.TextDecoder);
        } catch (e) {
            return false;
        }
    }

    async function deriveKeyBytes(password, page) {
        var subtle = window.crypto.subtle;
        var base = await subtle.importKey('raw', new TextEncoder().encode(password), 'PBKDF2', false,
                                          ['deriveBits']);
        var bits = await subtle.deriveBits(
            { name: 'PBKDF2', hash: 'SHA-256', salt: page.salt, iterations: page.iterations }, base, KEY_BITS);
        return new Uint8Array(bits);
    }

    async function keyMatches(keyBytes, page) {
        var subtle = window.crypto.subtle;
        var macKey = await subtle.importKey('raw', keyBytes, { name: 'HMAC', hash: 'SHA-256' }, false, ['sign']);
        var mac = await subtle.sign('HMAC', macKey, new TextEncoder().encode(KEY_CHECK_LABEL));
        return sameBytes(new Uint8Array(mac, 0, CHECK_BYTES), page.check);
    }

    // The page's text, or null when the tag does not match.
    async function decrypt(keyBytes, page) {
        var subtle = window.crypto.subtle;
        var key = await subtle.importKey('raw', keyBytes, 'AES-GCM', false, ['decrypt']);
        var plain;
        try {
            plain = await subtle.decrypt({ name: 'AES-GCM', iv: page.iv, tagLength: TAG_BYTES * 8 }, key,
                                         page.sealed);
        } catch (e) {
            return null;
        }
        return new TextDecoder('utf-8').decode(plain);
    }

    // sessionStorage may be missing or refused (storage switched off): then nothing is remembered.
    function storage() {
        try {
            return window.sessionStorage || null;
        } catch (e) {
            return null;
        }
    }

    function rememberedKey(page) {
        var store = storage();
        var value = null;
        try {
            value = store ? store.getItem(STORE_PREFIX + page.saltText) : null;
        } catch (e) {
            value = null;
        }
        var bytes = fromBase64(value);
        return bytes && bytes.length === KEY_BITS / 8 ? bytes : null;
    }

    function remember(page, keyBytes) {
        var store = storage();
        try {
            if (store)
                store.setItem(STORE_PREFIX + page.saltText, toBase64(keyBytes));
        } catch (e) {
            // Full or refused: the reader is asked again on the next page.
        }
    }

    function forget(page) {
        var store = storage();
        try {
            if (store)
                store.removeItem(STORE_PREFIX + page.saltText);
        } catch (e) {
            // Nothing to do.
        }
    }

    function show(text) {
        document.open();
        document.write(text);
        document.close();
    }

    function start() {
        var form = document.getElementById(FORM_ID);
        var field = document.getElementById(FIELD_ID);
        var message = document.getElementById(MESSAGE_ID);
        if (!form || !field || !message || form.getAttribute('data-ready'))
            return;
        form.setAttribute('data-ready', '1');
        var button = form.querySelector('button');
        var busy = false;

        function say(key) {
            message.textContent = key ? MESSAGES[key] : '';
        }

        function stop(key) {
            say(key);
            field.disabled = true;
            if (button)
                button.disabled = true;
        }

        var page = readPage();
        if (!hasWebCrypto())
            return stop('insecure');
        if (page.problem)
            return stop(page.problem);

        form.addEventListener('submit', function (event) {
            event.preventDefault();
            if (busy)
                return;
            var password = field.value;
            if (!password) {
                say('empty');
                field.focus();
                return;
            }
            busy = true;
            if (button)
                button.disabled = true;
            say('opening');
            unlock(password).then(function (problem) {
                if (!problem)
                    return;
                say(problem);
                field.focus();
                field.select();
            }, function () {
                say('failed');
            }).then(function () {
                busy = false;
                if (button)
                    button.disabled = false;
            });
        });

        // The key check first: a wrong password is told apart from a damaged text.
        async function unlock(password) {
            var keyBytes = await deriveKeyBytes(password, page);
            if (!(await keyMatches(keyBytes, page)))
                return 'wrong';
            var text = await decrypt(keyBytes, page);
            if (text === null)
                return 'damaged';
            if (page.once)
                remember(page, keyBytes);
            show(text);
            return null;
        }

        async function openRemembered() {
            var keyBytes = rememberedKey(page);
            if (!keyBytes)
                return;
            if (!(await keyMatches(keyBytes, page))) {
                forget(page);
                return;
            }
            var text = await decrypt(keyBytes, page);
            if (text === null)
                return say('damaged');
            show(text);
        }

        if (page.once)
            openRemembered().catch(function () {
                forget(page);
            });
    }

    if (document.readyState === 'loading')
        document.addEventListener('DOMContentLoaded', start);
    else
        start();
})();
