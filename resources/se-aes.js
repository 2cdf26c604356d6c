/*
 * Quillmoor page decoder for the AES-GCM page format (se-aes.js).
 *
 * The page carries a data block (a JSON script element, id quillmoor-aes-data) holding, besides fixed names, only
 * base64 text, numbers and the run's own messages: the PBKDF2-HMAC-SHA-256 salt and iteration count, the 12-byte IV
 * and the AES-256-GCM ciphertext with its 16-byte tag at the end. Version 2 encrypts the text under a content key
 * of the run and carries that key once per password, wrapped (AES-256-GCM) under the password's derived key (the
 * KEK): one derivation per attempt, then every wrapped key is tried. Version 1 encrypts the text under the derived
 * key itself and carries a key check. The opened text is written in place of this document, so the page's own
 * scripts run and its relative links lead on from the page's address.
 *
 * Pages made with ask-once keep the KEK, never the password, in the tab's sessionStorage under the salt, so the
 * other pages of the run (and of later runs that reuse the salt) open without asking in that tab until it closes.
 * A share link carries the KEK (#qm-key=, base64url) or the password (#qm-password=, percent-encoded) in the
 * fragment; the fragment is taken off the address and its history entry before anything is shown.
 *
 * The same text serves every page, inline or as the file beside the pages: it holds nothing of one page. It is
 * also written inside a page's script element, so it never contains a closing script tag or an HTML comment
 * opener, and stays plain ASCII. Every failure ends as a message in the form; nothing is thrown to the console.
 */
(function () {
    'use strict';

    var FORMAT = 'quillmoor-aes-gcm';
    var NEWEST_VERSION = 2;
    var DATA_ID = 'quillmoor-aes-data';
    var FORM_ID = 'quillmoor-aes-form';
    var FIELD_ID = 'quillmoor-aes-password';
    var SHOW_ID = 'quillmoor-aes-show';
    var MESSAGE_ID = 'quillmoor-aes-message';
    // Version 1: HMAC-SHA-256 of this label under the derived key, its first 16 bytes, is the page's key check.
    var KEY_CHECK_LABEL = 'Quillmoor AES-GCM key check';
    // Version 2: the additional data of every wrapped content key.
    var WRAP_LABEL = 'quillmoor-aes-gcm content key';
    var STORE_PREFIX = 'quillmoor-aes-key:';
    var KEY_FRAGMENT = '#qm-key=';
    var PASSWORD_FRAGMENT = '#qm-password=';
    var SALT_BYTES = 16;
    var IV_BYTES = 12;
    var CHECK_BYTES = 16;
    var TAG_BYTES = 16;
    var KEY_BYTES = 32;
    var WRAPPED_BYTES = IV_BYTES + KEY_BYTES + TAG_BYTES;
    // What the writer allows: a count outside it would only make the reader wait (10^9 takes hours).
    var MIN_ITERATIONS = 100000;
    var MAX_ITERATIONS = 10000000;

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

    function fromBase64Url(text) {
        if (/[^A-Za-z0-9_\-]/.test(text) || text.length % 4 === 1)
            return null;
        var padded = text.replace(/-/g, '+').replace(/_/g, '/');
        while (padded.length % 4)
            padded += '=';
        return fromBase64(padded);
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

    // The run's own words for the messages it may replace, read even from a page that is otherwise damaged.
    function readTexts(data) {
        var texts = {};
        var given = data && typeof data === 'object' ? data.texts : null;
        if (given && typeof given === 'object') {
            if (typeof given.wrong === 'string' && given.wrong)
                texts.wrong = given.wrong;
            if (typeof given.damaged === 'string' && given.damaged)
                texts.damaged = given.damaged;
        }
        return texts;
    }

    function wrappedKeys(list) {
        if (!Array.isArray(list) || list.length === 0)
            return null;
        var keys = [];
        for (var i = 0; i < list.length; i++) {
            var bytes = fromBase64(list[i]);
            if (!bytes || bytes.length !== WRAPPED_BYTES)
                return null;
            keys.push(bytes);
        }
        return keys;
    }

    // The page's data, or { problem: key of MESSAGES } when it cannot be read; texts either way.
    function readPage() {
        var element = document.getElementById(DATA_ID);
        var data;
        try {
            data = JSON.parse(element.textContent);
        } catch (e) {
            return { problem: 'damaged', texts: {} };
        }
        var texts = readTexts(data);
        if (!data || typeof data !== 'object' || data.format !== FORMAT)
            return { problem: 'damaged', texts: texts };
        if (data.version !== 1 && data.version !== 2) {
            var newer = typeof data.version === 'number' && data.version > NEWEST_VERSION;
            return { problem: newer ? 'newer' : 'damaged', texts: texts };
        }
        var page = {
            version: data.version,
            iterations: data.iterations,
            saltText: data.salt,
            salt: fromBase64(data.salt),
            iv: fromBase64(data.iv),
            sealed: fromBase64(data.data),
            once: data.once === 1,
            texts: texts
        };
        if (page.version === 1)
            page.check = fromBase64(data.check);
        else
            page.keys = wrappedKeys(data.keys);
        var usable = typeof page.iterations === 'number' && Math.floor(page.iterations) === page.iterations &&
                     page.iterations >= MIN_ITERATIONS && page.iterations <= MAX_ITERATIONS && page.salt &&
                     page.salt.length === SALT_BYTES && page.iv && page.iv.length === IV_BYTES && page.sealed &&
                     page.sealed.length >= TAG_BYTES &&
                     (page.version === 1 ? !!page.check && page.check.length === CHECK_BYTES : !!page.keys);
        return usable ? page : { problem: 'damaged', texts: texts };
    }

    function hasWebCrypto() {
        try {
            return !!(window.crypto && window.crypto.subtle && window.TextEncoder && window.TextDecoder);
        } catch (e) {
            return false;
        }
    }

    async function deriveKek(password, page) {
        var subtle = window.crypto.subtle;
        var base = await subtle.importKey('raw', new TextEncoder().encode(password), 'PBKDF2', false,
                                          ['deriveBits']);
        var bits = await subtle.deriveBits(
            { name: 'PBKDF2', hash: 'SHA-256', salt: page.salt, iterations: page.iterations }, base, KEY_BYTES * 8);
        return new Uint8Array(bits);
    }

    // The plain bytes, or null when the tag does not hold.
    async function openSealed(keyBytes, iv, sealed, additional) {
        var subtle = window.crypto.subtle;
        var key = await subtle.importKey('raw', keyBytes, 'AES-GCM', false, ['decrypt']);
        var params = { name: 'AES-GCM', iv: iv, tagLength: TAG_BYTES * 8 };
        if (additional)
            params.additionalData = additional;
        try {
            return new Uint8Array(await subtle.decrypt(params, key, sealed));
        } catch (e) {
            return null;
        }
    }

    // The key the text is encrypted under, or null when the KEK is not one of the page's.
    async function contentKey(kek, page) {
        if (page.version === 1) {
            var subtle = window.crypto.subtle;
            var macKey = await subtle.importKey('raw', kek, { name: 'HMAC', hash: 'SHA-256' }, false, ['sign']);
            var mac = await subtle.sign('HMAC', macKey, new TextEncoder().encode(KEY_CHECK_LABEL));
            return sameBytes(new Uint8Array(mac, 0, CHECK_BYTES), page.check) ? kek : null;
        }
        var label = new TextEncoder().encode(WRAP_LABEL);
        for (var i = 0; i < page.keys.length; i++) {
            var wrapped = page.keys[i];
            var key = await openSealed(kek, wrapped.subarray(0, IV_BYTES), wrapped.subarray(IV_BYTES), label);
            if (key)
                return key;
        }
        return null;
    }

    // { text } or { problem: 'wrong' | 'damaged' }: the wrapped keys tell a wrong password from a damaged text.
    async function openWith(kek, page) {
        var key = await contentKey(kek, page);
        if (!key)
            return { problem: 'wrong' };
        var plain = await openSealed(key, page.iv, page.sealed, null);
        if (!plain)
            return { problem: 'damaged' };
        return { text: new TextDecoder('utf-8').decode(plain) };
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
        return bytes && bytes.length === KEY_BYTES ? bytes : null;
    }

    function remember(page, kek) {
        var store = storage();
        try {
            if (store)
                store.setItem(STORE_PREFIX + page.saltText, toBase64(kek));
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

    // What a share link's fragment carries ({ kek } or { password }), or null when it is not one; the fragment
    // leaves the address and its history entry at once, whether it opens the page or not.
    function takeShareFragment() {
        var hash;
        try {
            hash = window.location.hash;
        } catch (e) {
            return null;
        }
        var isKey = hash.indexOf(KEY_FRAGMENT) === 0;
        if (!isKey && hash.indexOf(PASSWORD_FRAGMENT) !== 0)
            return null;
        try {
            var address = window.location.href;
            window.history.replaceState(window.history.state, '', address.slice(0, address.indexOf('#')));
        } catch (e) {
            // No history to rewrite (a sandboxed frame): the page still opens.
        }
        if (isKey) {
            var kek = fromBase64Url(hash.slice(KEY_FRAGMENT.length));
            return { kek: kek && kek.length === KEY_BYTES ? kek : null };
        }
        var password = null;
        try {
            password = decodeURIComponent(hash.slice(PASSWORD_FRAGMENT.length));
        } catch (e) {
            password = null;
        }
        return { password: password };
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
        // The fragment leaves the address before anything is shown, also on a page that cannot open.
        var shared = takeShareFragment();
        var canOpen = false;
        // A link pasted into this tab while the form is shown changes only the fragment: it goes at once too.
        window.addEventListener('hashchange', function () {
            var next = takeShareFragment();
            if (canOpen && !opened)
                openShared(next);
        });
        var button = form.querySelector('button[type=submit]');
        var showButton = document.getElementById(SHOW_ID);
        // Every attempt (typed password, share link, remembered key) takes a number; only the latest may
        // speak or open the page, so a slow earlier derivation never overrides what the reader did since.
        var latest = 0;
        var opened = false;
        var page = readPage();
        var texts = page.texts;

        function say(key) {
            message.textContent = key ? texts[key] || MESSAGES[key] : '';
        }

        function stop(key) {
            say(key);
            field.disabled = true;
            if (button)
                button.disabled = true;
            if (showButton)
                showButton.disabled = true;
        }

        if (showButton && showButton.addEventListener)
            showButton.addEventListener('click', function () {
                var hidden = field.type === 'password';
                field.type = hidden ? 'text' : 'password';
                showButton.setAttribute('aria-pressed', hidden ? 'true' : 'false');
                showButton.textContent = hidden ? 'Hide' : 'Show';
            });

        if (!hasWebCrypto())
            return stop('insecure');
        if (page.problem)
            return stop(page.problem);

        // One attempt: kek() gives the KEK, or null for one that opens nothing. Opens the page and resolves
        // to null, or resolves to the problem; to null also when a later attempt has taken over.
        async function attempt(kek, remembered) {
            var number = ++latest;
            var result;
            try {
                var keyBytes = await kek();
                result = keyBytes ? await openWith(keyBytes, page) : { problem: 'wrong' };
                if (number === latest && !opened && !result.problem) {
                    opened = true;
                    if (page.once && !remembered)
                        remember(page, keyBytes);
                    show(result.text);
                }
            } catch (e) {
                result = { problem: 'failed' };
            }
            return number === latest && !opened ? result.problem : null;
        }

        function withPassword(password) {
            say('opening');
            return attempt(function () {
                return deriveKek(password, page);
            }).then(function (problem) {
                if (problem)
                    say(problem);
                return problem;
            });
        }

        form.addEventListener('submit', function (event) {
            event.preventDefault();
            var password = field.value;
            if (!password) {
                ++latest;
                say('empty');
                field.focus();
                return;
            }
            withPassword(password).then(function (problem) {
                if (problem === 'wrong') {
                    field.focus();
                    field.select();
                }
            });
        });

        function openShared(shared) {
            if (!shared)
                return;
            if (shared.kek)
                attempt(function () {
                    return shared.kek;
                }).then(function (problem) {
                    if (problem)
                        say(problem);
                });
            else if (shared.password)
                withPassword(shared.password);
            else
                say('wrong');
        }

        canOpen = true;

        // A remembered key costs no derivation, so it goes first; a stale one is dropped without a word.
        var remembered = page.once ? rememberedKey(page) : null;
        if (!remembered)
            return openShared(shared);
        attempt(function () {
            return remembered;
        }, true).then(function (problem) {
            if (problem === 'wrong')
                forget(page);
            else if (problem)
                say(problem);
            if (problem)
                openShared(shared);
        });
    }

    if (document.readyState === 'loading')
        document.addEventListener('DOMContentLoaded', start);
    else
        start();
})();
