/*
 * Quillmoor service worker of a sealed mirror (se-aes-worker.js), registered by se-aes.js with the mirror's
 * top as its scope once a reader has opened a page of it.
 *
 * It holds the run's content key as a non-extractable CryptoKey, handed over by a page (never raw key bytes),
 * and answers the same-origin GET requests below its scope: a protected page (one holding the
 * quillmoor-aes-data block) with its decrypted text as a real document, a sealed file with its plain bytes,
 * chunk by chunk (Range requests too, fetching only the chunks they need where the server honours Range),
 * and anything else with the server's own response, untouched. Without a key, or when a page does not open
 * with the key held, the protected page goes through as it is and its reader asks.
 *
 * The key lives in this worker's memory only while a page of the site has it: the browser stops an idle
 * worker, and a worker without a key asks the open pages of its scope for theirs. With the pages' "remember"
 * a page keeps the key in IndexedDB until it expires, and the worker reads it from there too.
 *
 * A sealed file: a 32-byte header (the magic "qm-seal" 0x01, the chunk size and the plain length big-endian,
 * a 12-byte base nonce), then each chunk's AES-256-GCM ciphertext and tag; chunk i's nonce is the base nonce
 * with i XORed into its last 4 bytes, its additional data the header, i, and the file's path below the scope.
 * A file that does not open gives a network error, never bytes of its own.
 *
 * Plain ASCII; the opened pages load se-aes.js from the scope's top for their Lock control and to answer
 * this worker.
 */
'use strict';

// Split so that this text never holds a script tag of its own.
var DATA_START = '<' + 'script type="application/json" id="quillmoor-aes-data">';
var MAGIC = [0x71, 0x6d, 0x2d, 0x73, 0x65, 0x61, 0x6c, 0x01];
var HEADER_BYTES = 32;
var TAG_BYTES = 16;
var MIN_CHUNK = 1024;
var MAX_CHUNK = 16777216;
// How much of an HTML response is read to tell a protected page: its data block stands in the head, after
// a short style element.
var PAGE_PROBE_BYTES = 65536;
// How long the open pages have to answer a request for the key.
var ASK_PAGES_MS = 1000;
var DB_NAME = 'quillmoor-aes';
var DB_STORE = 'keys';

var held = null; // { key: CryptoKey, remembered: bool }

self.addEventListener('install', function () {
    self.skipWaiting();
});

self.addEventListener('activate', function (event) {
    // A stopped worker starts while the page it is to answer is already on its way.
    var preload = self.registration.navigationPreload ? self.registration.navigationPreload.enable()
                                                      : Promise.resolve();
    event.waitUntil(preload.then(function () {
        return self.clients.claim();
    }, function () {
        return self.clients.claim();
    }));
});

function scope() {
    return self.registration.scope;
}

function inScope(url) {
    return typeof url === 'string' && url.indexOf(scope()) === 0;
}

// --- the key ---------------------------------------------------------------------------------------------

function openDatabase() {
    return new Promise(function (resolve) {
        var request;
        try {
            request = indexedDB.open(DB_NAME, 1);
        } catch (e) {
            return resolve(null);
        }
        request.onupgradeneeded = function () {
            request.result.createObjectStore(DB_STORE);
        };
        request.onsuccess = function () {
            resolve(request.result);
        };
        request.onerror = function () {
            resolve(null);
        };
    });
}

function onStore(mode, use) {
    return openDatabase().then(function (db) {
        if (!db)
            return null;
        return new Promise(function (resolve) {
            var result = null;
            var transaction;
            try {
                transaction = db.transaction(DB_STORE, mode);
                var request = use(transaction.objectStore(DB_STORE));
                request.onsuccess = function () {
                    result = request.result;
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
        });
    });
}

// The key a page remembered for this site, while it has not expired.
function rememberedKey() {
    return onStore('readonly', function (store) {
        return store.get(scope());
    }).then(function (record) {
        if (record && record.key && typeof record.expires === 'number' && record.expires > Date.now())
            return record.key;
        if (record)
            forgetRemembered();
        return null;
    });
}

function forgetRemembered() {
    return onStore('readwrite', function (store) {
        return store.delete(scope());
    });
}

function windowsOfScope() {
    return self.clients.matchAll({ type: 'window', includeUncontrolled: true }).then(function (all) {
        return all.filter(function (client) {
            return inScope(client.url);
        });
    });
}

// A message to one page and its answer over a channel of its own; null when none comes in time.
function ask(target, message) {
    return new Promise(function (resolve) {
        var channel = new MessageChannel();
        var timer = setTimeout(function () {
            resolve(null);
        }, ASK_PAGES_MS);
        channel.port1.onmessage = function (event) {
            clearTimeout(timer);
            resolve(event.data);
        };
        try {
            target.postMessage(message, [channel.port2]);
        } catch (e) {
            clearTimeout(timer);
            resolve(null);
        }
    });
}

// The keys the open pages of the scope hold, as they answer.
function keysOfPages(except) {
    return windowsOfScope().then(function (windows) {
        return Promise.all(windows.filter(function (client) {
            return client.id !== except;
        }).map(function (client) {
            return ask(client, { quillmoor: 'key-request' });
        }));
    }).then(function (answers) {
        return answers.filter(function (answer) {
            return answer && answer.key instanceof CryptoKey;
        }).map(function (answer) {
            return answer.key;
        });
    });
}

// The keys to try ({ key, remembered }), the one held first. A key held from a page (not remembered) is kept
// only while a page of the scope is open: a navigation with none open (the last tab closed, a new one
// opened) forgets it.
function candidateKeys(event) {
    var navigation = event.request.mode === 'navigate';
    var check = held && !held.remembered && navigation ? windowsOfScope() : Promise.resolve(null);
    return check.then(function (windows) {
        if (windows && windows.length === 0)
            held = null;
        if (held)
            return [held];
        return rememberedKey().then(function (key) {
            if (key)
                return [{ key: key, remembered: true }];
            // Not the page a navigation is to make (it has nothing yet); the page asking for a file may well hold it.
            return keysOfPages(event.resultingClientId).then(function (keys) {
                return keys.map(function (key) {
                    return { key: key, remembered: false };
                });
            });
        });
    });
}

// attempt(key, again) with each key there is until one gives a result (again: not the first attempt, so the
// response is fetched anew), and that key is held from then on; null when none does.
function withKeys(event, attempt) {
    return candidateKeys(event).then(function (keys) {
        var index = 0;
        function next() {
            if (index >= keys.length)
                return null;
            var candidate = keys[index];
            return attempt(candidate.key, index++ > 0).catch(function () {
                return null;
            }).then(function (result) {
                if (result === null)
                    return next();
                held = candidate;
                return result;
            });
        }
        return next();
    });
}

self.addEventListener('message', function (event) {
    var message = event.data;
    var port = event.ports && event.ports[0];
    var source = event.source;
    if (!message || typeof message !== 'object' || !port || !source || !inScope(source.url))
        return;
    if (message.quillmoor === 'key' && message.key instanceof CryptoKey) {
        held = { key: message.key, remembered: false };
        port.postMessage({ quillmoor: 'stored' });
    } else if (message.quillmoor === 'hello') {
        port.postMessage({ quillmoor: 'key', key: held ? held.key : null });
    } else if (message.quillmoor === 'lock') {
        held = null;
        event.waitUntil(forgetRemembered().then(windowsOfScope).then(function (windows) {
            windows.forEach(function (client) {
                client.postMessage({ quillmoor: 'locked' });
            });
            port.postMessage({ quillmoor: 'locked' });
        }));
    }
});

// --- bytes -----------------------------------------------------------------------------------------------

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

function concat(parts, total) {
    var out = new Uint8Array(total);
    var at = 0;
    parts.forEach(function (part) {
        out.set(part, at);
        at += part.length;
    });
    return out;
}

// Reads a body's bytes from its reader on demand: take(n) gives exactly n bytes (fewer at the end),
// skip(n) passes over n.
function byteSource(reader) {
    var pending = [];
    var pendingBytes = 0;
    var done = false;

    function fill(n) {
        if (pendingBytes >= n || done)
            return Promise.resolve();
        return reader.read().then(function (step) {
            if (step.done)
                done = true;
            else if (step.value && step.value.length) {
                pending.push(step.value);
                pendingBytes += step.value.length;
            }
            return fill(n);
        });
    }

    function take(n) {
        return fill(n).then(function () {
            var count = Math.min(n, pendingBytes);
            var parts = [];
            var got = 0;
            while (got < count) {
                var head = pending[0];
                var need = count - got;
                if (head.length <= need) {
                    parts.push(head);
                    pending.shift();
                    got += head.length;
                } else {
                    parts.push(head.subarray(0, need));
                    pending[0] = head.subarray(need);
                    got += need;
                }
            }
            pendingBytes -= count;
            return parts.length === 1 ? parts[0] : concat(parts, count);
        });
    }

    function skip(n) {
        if (n <= 0)
            return Promise.resolve(0);
        return take(Math.min(n, 1048576)).then(function (bytes) {
            if (bytes.length === 0)
                return 0;
            return skip(n - bytes.length);
        });
    }

    return {
        take: take,
        skip: skip,
        ended: function () {
            return fill(1).then(function () {
                return pendingBytes === 0 && done;
            });
        },
        cancel: function () {
            try {
                reader.cancel();
            } catch (e) {
                // Nothing to stop.
            }
        }
    };
}

function isSealed(bytes) {
    if (bytes.length < MAGIC.length)
        return false;
    for (var i = 0; i < MAGIC.length; i++) {
        if (bytes[i] !== MAGIC[i])
            return false;
    }
    return true;
}

// The header's fields, or null for a header no writer makes.
function readHeader(bytes) {
    if (bytes.length < HEADER_BYTES || !isSealed(bytes))
        return null;
    var view = new DataView(bytes.buffer, bytes.byteOffset, HEADER_BYTES);
    var chunk = view.getUint32(8);
    var high = view.getUint32(12);
    var low = view.getUint32(16);
    // Lengths past 2^53 cannot be counted exactly here, and no browser serves such a file.
    if (chunk < MIN_CHUNK || chunk > MAX_CHUNK || high >= 0x200000)
        return null;
    var length = high * 4294967296 + low;
    var chunks = Math.max(1, Math.ceil(length / chunk));
    if (chunks >= 4294967296)
        return null;
    return {
        bytes: bytes.slice(0, HEADER_BYTES),
        chunk: chunk,
        length: length,
        chunks: chunks,
        nonce: bytes.slice(20, 32),
        fileSize: HEADER_BYTES + length + TAG_BYTES * chunks
    };
}

// The file's path below the scope as bytes: the URL's percent escapes decoded to bytes, not to text.
function pathBytes(url) {
    var path = new URL(url).pathname.slice(new URL(scope()).pathname.length);
    var out = [];
    for (var i = 0; i < path.length; i++) {
        var c = path.charCodeAt(i);
        if (c === 0x25 && /^[0-9A-Fa-f]{2}$/.test(path.substr(i + 1, 2))) {
            out.push(parseInt(path.substr(i + 1, 2), 16));
            i += 2;
        } else {
            // What remains of a URL's path after its parsing is ASCII.
            out.push(c & 0xff);
        }
    }
    return new Uint8Array(out);
}

function plainSize(header, index) {
    return Math.min(header.chunk, header.length - index * header.chunk);
}

function openChunk(key, header, path, index, sealed) {
    var nonce = header.nonce.slice();
    var view = new DataView(nonce.buffer);
    view.setUint32(8, (view.getUint32(8) ^ index) >>> 0);
    var additional = new Uint8Array(HEADER_BYTES + 4 + path.length);
    additional.set(header.bytes, 0);
    new DataView(additional.buffer).setUint32(HEADER_BYTES, index);
    additional.set(path, HEADER_BYTES + 4);
    return crypto.subtle.decrypt({ name: 'AES-GCM', iv: nonce, additionalData: additional, tagLength: 128 }, key,
                                 sealed).then(function (plain) {
        return new Uint8Array(plain);
    });
}

// The plain bytes [from, to) of chunks first..last, read from source (positioned at chunk first), as a
// stream. Chunk first is opened before the stream is made: a file that is not this one fails at once.
// The source must end right after the last chunk when wholeFile is true.
function plainStream(key, header, path, source, first, last, from, to, wholeFile) {
    var index = first;

    function next() {
        var size = plainSize(header, index);
        return source.take(size + TAG_BYTES).then(function (sealed) {
            if (sealed.length !== size + TAG_BYTES)
                throw new Error('cut short');
            return openChunk(key, header, path, index, sealed);
        }).then(function (plain) {
            var start = index * header.chunk;
            var slice = plain.subarray(Math.max(0, from - start), Math.min(plain.length, to - start));
            ++index;
            return slice;
        });
    }

    function atEnd() {
        if (!wholeFile)
            return Promise.resolve(true);
        return source.ended();
    }

    return next().then(function (firstSlice) {
        var pendingFirst = firstSlice;
        // One slice handed on; after the last chunk the file must end there.
        function deliver(controller, slice) {
            if (slice.length)
                controller.enqueue(slice);
            if (index <= last)
                return undefined;
            return atEnd().then(function (ended) {
                if (!ended)
                    throw new Error('longer than its header says');
                source.cancel();
                controller.close();
            });
        }
        return new ReadableStream({
            pull: function (controller) {
                if (pendingFirst) {
                    var bytes = pendingFirst;
                    pendingFirst = null;
                    return deliver(controller, bytes);
                }
                return next().then(function (slice) {
                    return deliver(controller, slice);
                });
            },
            cancel: function () {
                source.cancel();
            }
        });
    });
}

// --- responses -------------------------------------------------------------------------------------------

var DROPPED_HEADERS = ['content-length', 'content-encoding', 'content-range', 'accept-ranges', 'etag',
                       'content-md5', 'digest', 'last-modified'];

function headersFrom(response, type, extra) {
    var headers = new Headers();
    response.headers.forEach(function (value, name) {
        if (DROPPED_HEADERS.indexOf(name.toLowerCase()) < 0)
            headers.append(name, value);
    });
    if (type)
        headers.set('Content-Type', type);
    Object.keys(extra || {}).forEach(function (name) {
        headers.set(name, extra[name]);
    });
    return headers;
}

function plainType(response) {
    return response.headers.get('Content-Type') || 'application/octet-stream';
}

// The server's total size from a Content-Range header, or -1.
function totalOf(response) {
    var match = /\/(\d+)\s*$/.exec(response.headers.get('Content-Range') || '');
    return match ? Number(match[1]) : -1;
}

// A Range header's one range within length as [from, to), null for none or several (the whole file is
// answered then), or 'unsatisfiable'.
function parseRange(value, length) {
    var match = /^\s*bytes\s*=\s*(\d*)\s*-\s*(\d*)\s*$/i.exec(value || '');
    if (!match || (match[1] === '' && match[2] === ''))
        return null;
    var from, to;
    if (match[1] === '') {
        var suffix = Number(match[2]);
        if (suffix === 0)
            return 'unsatisfiable';
        from = Math.max(0, length - suffix);
        to = length;
    } else {
        from = Number(match[1]);
        to = match[2] === '' ? length : Math.min(length, Number(match[2]) + 1);
        if (match[2] !== '' && Number(match[2]) < from)
            return null;
    }
    if (from >= length)
        return 'unsatisfiable';
    return [from, to];
}

function fetchRange(request, from, to) {
    return fetch(request.url, {
        headers: { Range: 'bytes=' + from + '-' + (to - 1) },
        credentials: request.credentials,
        cache: 'no-store',
        redirect: 'follow'
    });
}

// A sealed file's whole response from the server's whole, sealed response.
function sealedWhole(request, response, key, source, header) {
    var declared = Number(response.headers.get('Content-Length'));
    if (response.headers.get('Content-Length') !== null && !response.headers.get('Content-Encoding') &&
        declared !== header.fileSize)
        return Promise.resolve(null);
    var path = pathBytes(response.url || request.url);
    return plainStream(key, header, path, source, 0, header.chunks - 1, 0, header.length, true)
        .then(function (stream) {
            return new Response(stream, {
                status: response.status,
                statusText: response.statusText,
                headers: headersFrom(response, plainType(response),
                                     { 'Content-Length': String(header.length), 'Accept-Ranges': 'bytes' })
            });
        });
}

function unsatisfiable(response, header) {
    return new Response('', {
        status: 416,
        statusText: 'Range Not Satisfiable',
        headers: headersFrom(response, plainType(response), { 'Content-Range': 'bytes */' + header.length })
    });
}

// The response to a Range request for a sealed file, given its header: the chunks the range needs, fetched by
// a Range request of their own; from a server that answered the header's Range request with the whole file
// (first, a source at the first chunk), read on to the range's end.
function rangeOfSealed(request, first, firstSource, header, key) {
    var path = pathBytes(first.url || request.url);
    var range = parseRange(request.headers.get('Range'), header.length);
    if (range === 'unsatisfiable')
        return Promise.resolve(unsatisfiable(first, header));
    if (range === null && first.status === 200 && firstSource)
        return sealedWhole(request, first, key, firstSource, header);
    if (range === null) {
        // Several ranges, or none this worker reads: the whole file, as a server that ignores Range gives it.
        if (firstSource)
            firstSource.cancel();
        return fetch(request.url, { credentials: request.credentials, cache: 'no-store' }).then(function (whole) {
            if (!whole.body || whole.status !== 200)
                throw new Error('status ' + whole.status);
            var source = byteSource(whole.body.getReader());
            return source.take(HEADER_BYTES).then(function (bytes) {
                var again = readHeader(bytes);
                if (!again)
                    throw new Error('not a sealed file');
                return sealedWhole(request, whole, key, source, again);
            });
        });
    }
    var from = range[0];
    var to = range[1];
    var firstChunk = Math.floor(from / header.chunk);
    var lastChunk = Math.max(firstChunk, Math.floor((to - 1) / header.chunk));
    var start = HEADER_BYTES + firstChunk * (header.chunk + TAG_BYTES);
    var end = HEADER_BYTES + lastChunk * (header.chunk + TAG_BYTES) + plainSize(header, lastChunk) + TAG_BYTES;
    var chunks;
    if (first.status === 200 && firstSource) {
        // The whole file comes anyway: pass over what the range does not need.
        chunks = firstSource.skip(start - HEADER_BYTES).then(function () {
            return firstSource;
        });
    } else {
        if (firstSource)
            firstSource.cancel();
        chunks = fetchRange(request, start, end).then(function (part) {
            if (!part.body || (part.status !== 206 && part.status !== 200))
                throw new Error('status ' + part.status);
            var partSource = byteSource(part.body.getReader());
            if (part.status === 206)
                return partSource;
            return partSource.skip(start).then(function () {
                return partSource;
            });
        });
    }
    return chunks.then(function (chunkSource) {
        return plainStream(key, header, path, chunkSource, firstChunk, lastChunk, from, to, false);
    }).then(function (stream) {
        return new Response(stream, {
            status: 206,
            statusText: 'Partial Content',
            headers: headersFrom(first, plainType(first), {
                'Content-Range': 'bytes ' + from + '-' + (to - 1) + '/' + header.length,
                'Content-Length': String(to - from),
                'Accept-Ranges': 'bytes'
            })
        });
    });
}

// A Range request: the file's header first. Anything but a sealed file is fetched again as asked.
function answerRange(event) {
    var request = event.request;
    return fetchRange(request, 0, HEADER_BYTES).then(function (first) {
        if (first.type !== 'basic' || !first.body || (first.status !== 206 && first.status !== 200))
            return fetch(request);
        var source = byteSource(first.body.getReader());
        return source.take(HEADER_BYTES).then(function (bytes) {
            if (!isSealed(bytes)) {
                source.cancel();
                return fetch(request);
            }
            var header = readHeader(bytes);
            var total = first.status === 206 ? totalOf(first) : Number(first.headers.get('Content-Length') || -1);
            if (!header || (total >= 0 && total !== header.fileSize && !first.headers.get('Content-Encoding'))) {
                source.cancel();
                return Response.error();
            }
            return withKeys(event, function (key, again) {
                if (!again)
                    return rangeOfSealed(request, first, source, header, key);
                return rangeOfSealed(request, first, null, header, key);
            }).then(function (result) {
                source.cancel();
                return result || Response.error();
            });
        });
    });
}

// Where the opened page's own script goes: right after the body start tag (passing over comments and the
// text of raw text elements), else after the head's end tag, else in front.
function bodyStart(text) {
    var commentOpen = '<' + '!--';
    var raw = /^(script|style|textarea|title|xmp|iframe|noembed|noframes|noscript|plaintext)$/i;
    var tag = /<(\/?)([A-Za-z][^\s\/>]*)(?:[^>"']|"[^"]*"|'[^']*')*>/g;
    var afterHead = -1;
    var at = 0;
    while (at < text.length) {
        var lt = text.indexOf('<', at);
        if (lt < 0)
            break;
        if (text.substr(lt, 4) === commentOpen) {
            var close = text.indexOf('-->', lt + 4);
            if (close < 0)
                break;
            at = close + 3;
            continue;
        }
        tag.lastIndex = lt;
        var match = tag.exec(text);
        if (!match || match.index !== lt) {
            at = lt + 1;
            continue;
        }
        at = tag.lastIndex;
        var name = match[2].toLowerCase();
        if (match[1]) {
            if (name === 'head' && afterHead < 0)
                afterHead = at;
            continue;
        }
        if (name === 'body')
            return at;
        if (raw.test(name)) {
            var end = text.toLowerCase().indexOf('</' + name, at);
            if (end < 0)
                break;
            at = end;
        }
    }
    return Math.max(afterHead, 0);
}

// The page's data block, parsed, or null when the text is not a protected page.
function pageData(text) {
    var start = text.indexOf(DATA_START);
    if (start < 0)
        return null;
    var end = text.indexOf('<', start + DATA_START.length);
    try {
        var data = JSON.parse(text.slice(start + DATA_START.length, end));
        return data && typeof data === 'object' && data.format === 'quillmoor-aes-gcm' ? data : null;
    } catch (e) {
        return null;
    }
}

// The opened page: the decrypted text with our script after its body start tag, under the server's status
// and headers.
function openedPage(response, data, plain) {
    var text = new TextDecoder('utf-8').decode(plain);
    var at = bodyStart(text);
    var script = '<' + 'script src="' + scope() + 'se-aes.js" async data-quillmoor-opened' +
                 (data.lock === 1 ? ' data-quillmoor-lock' : '') + '><' + '/script>';
    return new Response(text.slice(0, at) + script + text.slice(at), {
        status: response.status,
        statusText: response.statusText,
        headers: headersFrom(response, 'text/html; charset=utf-8')
    });
}

function answerPage(event, response, text) {
    var data = pageData(text);
    var iv = data && fromBase64(data.iv);
    var sealed = data && fromBase64(data.data);
    if (!iv || !sealed)
        return Promise.resolve(null);
    return withKeys(event, function (key) {
        return crypto.subtle.decrypt({ name: 'AES-GCM', iv: iv, tagLength: 128 }, key, sealed)
            .then(function (plain) {
                return openedPage(response, data, plain);
            });
    });
}

// The first bytes of a body, up to n, without taking them from the response itself.
function probe(response, n) {
    var source = byteSource(response.clone().body.getReader());
    return source.take(n).then(function (bytes) {
        source.cancel();
        return bytes;
    });
}

function looksLikeHtml(response, request) {
    var type = (response.headers.get('Content-Type') || '').toLowerCase();
    return type.indexOf('html') >= 0 || request.mode === 'navigate';
}

// A sealed file's plain bytes: the response at hand for the first key, fetched again for any other.
function answerSealed(event, response) {
    var request = event.request;
    return withKeys(event, function (key, again) {
        var next = again ? fetch(request) : Promise.resolve(response);
        return next.then(function (sealed) {
            if (!sealed.body || sealed.status !== 200)
                throw new Error('status ' + sealed.status);
            var source = byteSource(sealed.body.getReader());
            return source.take(HEADER_BYTES).then(function (bytes) {
                var header = readHeader(bytes);
                if (!header) {
                    source.cancel();
                    return Response.error();
                }
                return sealedWhole(request, sealed, key, source, header).then(function (result) {
                    if (!result) {
                        source.cancel();
                        return Response.error();
                    }
                    return result;
                });
            });
        });
    }).then(function (result) {
        return result || Response.error();
    });
}

function served(event) {
    var preload = event.preloadResponse;
    if (!preload)
        return fetch(event.request);
    return preload.then(function (response) {
        return response || fetch(event.request);
    }, function () {
        return fetch(event.request);
    });
}

// A protected page is read whole (it is decrypted whole); any other HTML as far as its head. A sealed file
// the server calls HTML, or one opened in a tab of its own, is a sealed file all the same.
function answerHtml(event, response) {
    return probe(response, PAGE_PROBE_BYTES).then(function (start) {
        if (isSealed(start))
            return answerSealed(event, response);
        var text = new TextDecoder('utf-8').decode(start);
        var data = text.indexOf(DATA_START);
        var body = text.search(/<body/i);
        if (data < 0 || (body >= 0 && body < data))
            return response;
        return response.clone().text().then(function (whole) {
            return answerPage(event, response, whole);
        }).then(function (opened) {
            return opened || response;
        });
    });
}

function answer(event) {
    var request = event.request;
    return served(event).then(function (response) {
        if (response.type !== 'basic' || response.status !== 200 || !response.body)
            return response;
        if (looksLikeHtml(response, request))
            return answerHtml(event, response);
        return probe(response, MAGIC.length).then(function (first) {
            return isSealed(first) ? answerSealed(event, response) : response;
        });
    });
}

self.addEventListener('fetch', function (event) {
    var request = event.request;
    if (request.method !== 'GET' || !inScope(request.url) ||
        (request.cache === 'only-if-cached' && request.mode !== 'same-origin'))
        return;
    // The decoder's own files are public: the browser fetches them itself.
    if (/^(se-aes\.js|se-aes-worker\.js)$/.test(request.url.slice(scope().length).split(/[?#]/)[0]))
        return;
    var ranged = request.headers.get('Range') && request.mode !== 'navigate';
    event.respondWith((ranged ? answerRange(event) : answer(event)).catch(function () {
        return Response.error();
    }));
});
