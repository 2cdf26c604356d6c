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
 * A page of a sealed mirror names the mirror's top in its data ("site"). Where the browser has service workers
 * (https, or http on this machine), the reader registers se-aes-worker.js there once the key is known, hands it
 * the content key as a non-extractable CryptoKey and loads the page again through it: the worker answers it
 * and the site's other pages and files decrypted, as real documents, in every tab while a page of the site
 * holds the key. Those opened pages load this script again (marked data-quillmoor-opened): it then holds the
 * key for a worker that the browser stopped and started again, and shows the Lock control. Without a worker
 * the page opens in place and says once per tab that the site's other files need https or localhost. With
 * "remember" the content key is kept, non-extractable, in IndexedDB until it expires; Lock forgets it there,
 * in the worker and in the tab.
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
    var MAX_REMEMBER_DAYS = 3650;
    var WORKER_FILE = 'se-aes-worker.js';
    var RELOAD_MARK = 'quillmoor-aes-reload';
    var NOTICE_MARK = 'quillmoor-aes-notice';
    var DB_NAME = 'quillmoor-aes';
    var DB_STORE = 'keys';
    // How long the worker has to take the key before the page opens in place instead.
    var WORKER_WAIT_MS = 5000;
    // The script element that loaded this script, while it runs for the first time: marked when the worker
    // put it into a page it opened.
    var loadedBy = document.currentScript;

    var MESSAGES = {
        insecure: 'Cannot open: this page must be opened over https or as a local file.',
        empty: 'Please type the password.',
        opening: 'Opening\u2026',
        wrong: 'Wrong password. Please try again.',
        damaged: 'This page is damaged and cannot be opened: its encrypted text has been changed or cut short.',
        newer: 'This page was made by a newer version of Quillmoor and cannot be opened here.',
        failed: 'This browser could not open the page.',
        noWorker: 'This site\'s images, styles and other files open only when it is served over https or from ' +
                  'localhost (this browser has no service worker here).',
        lock: 'Lock',
        lockTitle: 'Forget the password of this site and lock its pages',
        close: 'Close'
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

    // The mirror's top as an absolute URL ending in '/', when it holds this page and shares its origin.
    function siteOf(relative) {
        if (typeof relative !== 'string' || !relative)
            return null;
        try {
            var top = new URL(relative, window.location.href);
            var here = new URL(window.location.href);
            if (top.origin !== here.origin || top.search || top.hash || !/\/$/.test(top.pathname) ||
                here.pathname.indexOf(top.pathname) !== 0)
                return null;
            return top.href;
        } catch (e) {
            return null;
        }
    }

    function rememberDays(days) {
        return typeof days === 'number' && Math.floor(days) === days && days >= 1 && days <= MAX_REMEMBER_DAYS
                   ? days
                   : 0;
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
            site: siteOf(data.site),
            remember: rememberDays(data.remember),
            lock: data.lock === 1,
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

    // The content key as the non-extractable CryptoKey it is used as from here on.
    function importContentKey(bytes) {
        return window.crypto.subtle.importKey('raw', bytes, 'AES-GCM', false, ['decrypt']);
    }

    // The page's text under a content key, or null when the tag does not hold.
    async function openText(key, page) {
        try {
            var plain = await window.crypto.subtle.decrypt({ name: 'AES-GCM', iv: page.iv, tagLength: TAG_BYTES * 8 },
                                                           key, page.sealed);
            return new TextDecoder('utf-8').decode(new Uint8Array(plain));
        } catch (e) {
            return null;
        }
    }

    // { text, key } or { problem: 'wrong' | 'damaged' }: the wrapped keys tell a wrong password from a damaged
    // text.
    async function openWith(kek, page) {
        var bytes = await contentKey(kek, page);
        if (!bytes)
            return { problem: 'wrong' };
        var key = await importContentKey(bytes);
        var text = await openText(key, page);
        return text === null ? { problem: 'damaged' } : { text: text, key: key };
    }

    // The same with a content key kept from before: a key that does not open the page is a wrong one.
    async function openWithKey(key, page) {
        var text = await openText(key, page);
        return text === null ? { problem: 'wrong' } : { text: text, key: key };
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

    // Every key of the format this tab keeps, whatever its salt: Lock leaves none behind.
    function forgetTab() {
        var store = storage();
        try {
            for (var i = store ? store.length - 1 : -1; i >= 0; i--) {
                var name = store.key(i);
                if (name && name.indexOf(STORE_PREFIX) === 0)
                    store.removeItem(name);
            }
        } catch (e) {
            // Nothing to do.
        }
    }

    function mark(name, value) {
        var store = storage();
        try {
            if (store && value === null)
                store.removeItem(name);
            else if (store)
                store.setItem(name, value);
        } catch (e) {
            // Refused: the mark is only a help.
        }
    }

    function marked(name) {
        var store = storage();
        try {
            return store ? store.getItem(name) : null;
        } catch (e) {
            return null;
        }
    }

    function here() {
        var address = window.location.href;
        var hash = address.indexOf('#');
        return hash < 0 ? address : address.slice(0, hash);
    }

    // --- remembered keys (IndexedDB): a non-extractable CryptoKey and when it expires, under the site's top
    // (or, for a page of no site, its salt).

    function rememberId(page) {
        return page.site || 'salt:' + page.saltText;
    }

    function onStore(mode, use) {
        return new Promise(function (resolve) {
            var request;
            try {
                request = window.indexedDB.open(DB_NAME, 1);
            } catch (e) {
                return resolve(null);
            }
            request.onupgradeneeded = function () {
                request.result.createObjectStore(DB_STORE);
            };
            request.onerror = function () {
                resolve(null);
            };
            request.onsuccess = function () {
                var db = request.result;
                var result = null;
                var transaction;
                try {
                    transaction = db.transaction(DB_STORE, mode);
                    var step = use(transaction.objectStore(DB_STORE));
                    step.onsuccess = function () {
                        result = step.result;
                    };
                } catch (e) {
                    db.close();
                    return resolve(null);
                }
                transaction.oncomplete = function () {
                    db.close();
                    resolve(result === undefined ? null : result);
                };
                transaction.onerror = transaction.onabort = function () {
                    db.close();
                    resolve(null);
                };
            };
        });
    }

    function keptKey(page) {
        return onStore('readonly', function (store) {
            return store.get(rememberId(page));
        }).then(function (record) {
            if (record && record.key instanceof CryptoKey && typeof record.expires === 'number' &&
                record.expires > Date.now())
                return record.key;
            if (record)
                return forgetKept(rememberId(page)).then(function () {
                    return null;
                });
            return null;
        });
    }

    function keep(page, key) {
        var record = { key: key, expires: Date.now() + page.remember * 86400000 };
        return onStore('readwrite', function (store) {
            return store.put(record, rememberId(page));
        });
    }

    function forgetKept(id) {
        return onStore('readwrite', function (store) {
            return store.delete(id);
        });
    }

    // --- the worker ---------------------------------------------------------------------------------------

    function workers() {
        try {
            return window.isSecureContext && /^https?:$/.test(window.location.protocol) ? navigator.serviceWorker || null
                                                                                          : null;
        } catch (e) {
            return null;
        }
    }

    // A message to the worker and its answer over a channel of its own; null when none comes in time.
    function ask(worker, message, wait) {
        return new Promise(function (resolve) {
            var channel = new MessageChannel();
            var timer = setTimeout(function () {
                resolve(null);
            }, wait);
            channel.port1.onmessage = function (event) {
                clearTimeout(timer);
                resolve(event.data);
            };
            try {
                worker.postMessage(message, [channel.port2]);
            } catch (e) {
                clearTimeout(timer);
                resolve(null);
            }
        });
    }

    function activated(registration) {
        return new Promise(function (resolve) {
            var coming = registration.installing || registration.waiting;
            if (!coming)
                return resolve(registration.active);
            coming.addEventListener('statechange', function () {
                if (coming.state === 'activated')
                    resolve(coming);
                else if (coming.state === 'redundant')
                    resolve(registration.active);
            });
        });
    }

    // Answers the worker's requests for the key with holder().key, and calls locked() when the site is
    // locked from any of its pages.
    function answerWorker(container, holder, locked) {
        container.addEventListener('message', function (event) {
            var message = event.data;
            if (!message || typeof message !== 'object')
                return;
            if (message.quillmoor === 'key-request' && event.ports && event.ports[0])
                event.ports[0].postMessage({ quillmoor: 'key', key: holder.key });
            else if (message.quillmoor === 'locked')
                locked();
        });
        if (container.startMessages)
            container.startMessages();
    }

    // Registers the worker at the site's top and hands it the key: true once it holds it.
    async function handToWorker(container, page, key) {
        try {
            var registration = await container.register(page.site + WORKER_FILE, { scope: page.site });
            var worker = await activated(registration);
            var reply = worker ? await ask(worker, { quillmoor: 'key', key: key }, WORKER_WAIT_MS) : null;
            return !!reply && reply.quillmoor === 'stored';
        } catch (e) {
            return false;
        }
    }

    // --- the controls of an opened page: outside the page's flow and its style sheets -------------------

    function control(id, place) {
        var host = document.createElement('div');
        host.id = id;
        host.setAttribute('style', 'all:initial;position:fixed;z-index:2147483647;' + place);
        var root = host.attachShadow ? host.attachShadow({ mode: 'open' }) : host;
        var style = document.createElement('style');
        style.textContent = 'div,button{font:13px/1.4 system-ui,sans-serif;color:#fff;box-sizing:border-box}' +
                            'div{background:#1b1d21;padding:6px 8px;border-radius:6px;max-width:40em;' +
                            'box-shadow:0 1px 4px rgba(0,0,0,.4)}' +
                            'button{background:#0b57d0;border:1px solid #fff;border-radius:4px;padding:2px 10px;' +
                            'margin-left:8px;cursor:pointer}';
        root.appendChild(style);
        var box = document.createElement('div');
        root.appendChild(box);
        (document.body || document.documentElement).appendChild(host);
        return box;
    }

    function whenParsed(run) {
        if (document.readyState === 'loading')
            document.addEventListener('DOMContentLoaded', run);
        else
            run();
    }

    function showLock(lock) {
        whenParsed(function () {
            var box = control('quillmoor-aes-lock', 'top:8px;right:8px');
            var button = document.createElement('button');
            button.type = 'button';
            button.textContent = MESSAGES.lock;
            button.title = MESSAGES.lockTitle;
            button.style.marginLeft = '0';
            button.addEventListener('click', function () {
                button.disabled = true;
                lock();
            });
            box.style.padding = '4px';
            box.appendChild(button);
        });
    }

    function showNotice() {
        if (marked(NOTICE_MARK))
            return;
        mark(NOTICE_MARK, '1');
        whenParsed(function () {
            var box = control('quillmoor-aes-notice', 'bottom:8px;left:8px;right:8px;margin:auto;max-width:40em');
            box.setAttribute('role', 'status');
            box.appendChild(document.createTextNode(MESSAGES.noWorker));
            var close = document.createElement('button');
            close.type = 'button';
            close.textContent = MESSAGES.close;
            close.addEventListener('click', function () {
                var host = document.getElementById('quillmoor-aes-notice');
                if (host)
                    host.parentNode.removeChild(host);
            });
            box.appendChild(close);
        });
    }

    // Lock: the key leaves the worker (which tells the site's other pages), IndexedDB and this tab, and the
    // page goes back to its form.
    function locker(container, keptIds, holder) {
        var leaving = false;
        function back() {
            if (leaving)
                return;
            leaving = true;
            // This page stays open while the next one loads: it must not hand the worker the key meanwhile.
            holder.key = null;
            forgetTab();
            Promise.all(keptIds.map(forgetKept)).then(function () {
                window.location.reload();
            });
        }
        return {
            back: back,
            lock: function () {
                var worker = container && container.controller;
                (worker ? ask(worker, { quillmoor: 'lock' }, WORKER_WAIT_MS) : Promise.resolve(null)).then(back);
            }
        };
    }

    // An opened page the worker served: it holds the key for the worker and shows Lock when asked to.
    function companion(script) {
        mark(RELOAD_MARK, null);
        var container = workers();
        if (!container)
            return;
        var holder = { key: null };
        var site = script.src.replace(/[^\/]*$/, '');
        var lock = locker(container, [site], holder);
        answerWorker(container, holder, lock.back);
        if (container.controller)
            ask(container.controller, { quillmoor: 'hello' }, WORKER_WAIT_MS).then(function (reply) {
                if (reply && reply.key instanceof CryptoKey)
                    holder.key = reply.key;
            });
        if (script.hasAttribute('data-quillmoor-lock'))
            showLock(lock.lock);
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
        // This page came back locked right after its key went to the worker: it opens in place this time.
        var handedBefore = !!page.site && marked(RELOAD_MARK) === here();
        if (page.site)
            mark(RELOAD_MARK, null);
        var container = page.site && !handedBefore ? workers() : null;
        var holder = { key: null };
        if (container)
            answerWorker(container, holder, function () {});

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

        // The opened page: through the worker where there is one, else written in place.
        async function reveal(result, how) {
            holder.key = result.key;
            if (page.remember && how !== 'kept')
                await keep(page, result.key);
            if (container && (await handToWorker(container, page, result.key))) {
                mark(RELOAD_MARK, here());
                window.location.reload();
                return;
            }
            show(result.text);
            if (page.site && !handedBefore)
                showNotice();
            if (page.lock)
                showLock(locker(null, [rememberId(page)], holder).lock);
        }

        // One attempt: open() resolves to { text, key } or { problem }. Opens the page and resolves to null,
        // or resolves to the problem; to null also when a later attempt has taken over. how: 'kept' for a key
        // from IndexedDB, 'tab' for the tab's own, else undefined.
        async function attempt(open, how) {
            var number = ++latest;
            var result;
            try {
                result = await open();
                if (number === latest && !opened && !result.problem) {
                    opened = true;
                    if (page.once && !how && result.kek)
                        remember(page, result.kek);
                    await reveal(result, how);
                }
            } catch (e) {
                result = { problem: 'failed' };
            }
            return number === latest && !opened ? result.problem : null;
        }

        function withKek(kek) {
            return function () {
                return kek ? openWith(kek, page).then(function (result) {
                    result.kek = kek;
                    return result;
                }) : Promise.resolve({ problem: 'wrong' });
            };
        }

        function withPassword(password) {
            say('opening');
            return attempt(function () {
                return deriveKek(password, page).then(function (kek) {
                    return withKek(kek)();
                });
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
                attempt(withKek(shared.kek)).then(function (problem) {
                    if (problem)
                        say(problem);
                });
            else if (shared.password)
                withPassword(shared.password);
            else
                say('wrong');
        }

        canOpen = true;

        // A remembered key costs no derivation, so it goes first: the one kept in IndexedDB, then the tab's
        // own; a stale one is dropped without a word.
        function fromTab() {
            var remembered = page.once ? rememberedKey(page) : null;
            if (!remembered)
                return openShared(shared);
            attempt(withKek(remembered), 'tab').then(function (problem) {
                if (problem === 'wrong')
                    forget(page);
                else if (problem)
                    say(problem);
                if (problem)
                    openShared(shared);
            });
        }

        if (!page.remember)
            return fromTab();
        keptKey(page).then(function (key) {
            if (!key)
                return fromTab();
            attempt(function () {
                return openWithKey(key, page);
            }, 'kept').then(function (problem) {
                if (problem === 'wrong')
                    forgetKept(rememberId(page));
                if (problem)
                    fromTab();
            });
        });
    }

    if (loadedBy && loadedBy.hasAttribute && loadedBy.hasAttribute('data-quillmoor-opened'))
        companion(loadedBy);
    else if (document.readyState === 'loading')
        document.addEventListener('DOMContentLoaded', start);
    else
        start();
})();
