// SPDX-License-Identifier: MIT
// A static server for a whole site on loopback, as a web server serves one: a folder's address without its
// slash is redirected, a folder's address gives its index.html, the type follows the name, and a request for
// one byte range is answered 206 (unless ranges: false). It notes the Range headers each path was asked with.
import { readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';

const TYPES = {
    '.htm': 'text/html', '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png',
    '.json': 'application/json', '.webm': 'video/webm', '.bin': 'application/octet-stream', '.txt': 'text/plain',
};

export async function serveSite(root, { ranges = true } = {}) {
    const asked = new Map();
    const server = createServer((request, response) => {
        const url = new URL(request.url, 'http://127.0.0.1');
        let urlPath;
        try {
            urlPath = decodeURIComponent(url.pathname);
        } catch {
            urlPath = '';
        }
        let file = path.join(root, path.normalize(urlPath));
        const notFound = () => {
            response.writeHead(404, { 'Content-Type': 'text/plain' });
            response.end('not found');
        };
        if (!file.startsWith(root))
            return notFound();
        let info;
        try {
            info = statSync(file);
            if (info.isDirectory()) {
                if (!url.pathname.endsWith('/')) {
                    response.writeHead(301, { Location: url.pathname + '/' + url.search });
                    return response.end();
                }
                file = path.join(file, 'index.html');
                info = statSync(file);
            }
        } catch {
            return notFound();
        }
        const body = readFileSync(file);
        const headers = { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
                          'Cache-Control': 'no-cache', 'X-Site-Header': 'kept' };
        const range = request.headers.range;
        if (range)
            asked.set(url.pathname, [...(asked.get(url.pathname) ?? []), range]);
        const match = ranges && range ? /^bytes=(\d*)-(\d*)$/.exec(range) : null;
        if (match && (match[1] !== '' || match[2] !== '')) {
            let from = match[1] === '' ? Math.max(0, body.length - Number(match[2])) : Number(match[1]);
            let to = match[1] === '' || match[2] === '' ? body.length - 1 : Math.min(Number(match[2]), body.length - 1);
            if (from >= body.length || to < from) {
                response.writeHead(416, { 'Content-Range': `bytes */${body.length}` });
                return response.end();
            }
            response.writeHead(206, { ...headers, 'Accept-Ranges': 'bytes', 'Content-Length': to - from + 1,
                                      'Content-Range': `bytes ${from}-${to}/${body.length}` });
            return response.end(body.subarray(from, to + 1));
        }
        response.writeHead(200, { ...headers, 'Content-Length': body.length,
                                  ...(ranges ? { 'Accept-Ranges': 'bytes' } : {}) });
        response.end(body);
    });
    await new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(0, '127.0.0.1', resolve);
    });
    const origin = `http://127.0.0.1:${server.address().port}`;
    return {
        origin,
        asked,
        url: (name) => `${origin}/${name}`,
        close: () => new Promise((resolve) => {
            server.closeAllConnections();
            server.close(resolve);
        }),
    };
}
