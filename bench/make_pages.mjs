// SPDX-License-Identifier: MIT
// Realistic pages for the batch figures (links, scripts, tables, non-ASCII text), the same
// every time: bench/cli_batch.sh and bench/page_floor.sh time their commands over them.
//
//   node bench/make_pages.mjs DIR COUNT KB
import fs from 'fs';
import path from 'path';

const [dir, count, kb] = [process.argv[2], Number(process.argv[3]), Number(process.argv[4])];
fs.mkdirSync(dir, { recursive: true });
const words = ('the quick brown fox jumps over lazy dog members club newsletter archive report ' +
    'meeting minutes budget garden café naïve résumé Zürich København Привет мир').split(' ');
let seed = 42;
const random = (n) => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
const sentence = () => Array.from({ length: 8 + random(12) }, () => words[random(words.length)]).join(' ');
for (let i = 0; i < count; i++) {
    const head = `<!DOCTYPE html>\r\n<html lang="en"><head><meta charset="utf-8"><title>Page ${i}</title>\r\n` +
        `<link rel="stylesheet" href="site.css">\r\n<script src="analytics.js"></script>\r\n` +
        `<script>window.dataLayer = window.dataLayer || []; function track(e) { dataLayer.push({ "event": e }); }</script>\r\n` +
        `</head>\r\n<body>\r\n<nav>` +
        Array.from({ length: 12 }, (_, k) => `<a href="page${k}.html">Section ${k}</a>`).join(' | ') + '</nav>\r\n';
    let body = '';
    while (head.length + body.length < kb * 1024 - 400) {
        switch (random(6)) {
        case 0: body += `<h2>${sentence()}</h2>\r\n`; break;
        case 1: body += `<p>${sentence()} <a href="https://example.org/${random(1000)}">${sentence()}</a> ${sentence()}.</p>\r\n`; break;
        case 2: body += `<table><tr><td>${sentence()}</td><td>${random(100000) / 100}%</td></tr></table>\r\n`; break;
        case 3: body += `<SCRIPT type="text/javascript">document.getElementById('c${random(99)}') && track('view');</SCRIPT>\r\n`; break;
        default: body += `<p>${sentence()} (${sentence()}) "${sentence()}" it's C:\\docs\\${random(50)}.</p>\r\n`;
        }
    }
    fs.writeFileSync(path.join(dir, `page${String(i).padStart(3, '0')}.html`),
        head + body + '<footer><a href="index.html">Home</a></footer>\r\n</body></html>\r\n');
}
