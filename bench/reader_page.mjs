// SPDX-License-Identifier: MIT
// What the reader benchmarks share: StatiCrypt installed beside them (never into the project) and one
// page of realistic text, with non-ASCII letters, ending in a marker paragraph.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

export const PASSWORD = 'Bench4Quillmoor';
export const MARKER = 'end-of-the-bench-page';

// The staticrypt program of STATICRYPT_DIR, or of a fresh npm install into work.
export function staticryptIn(work) {
    let dir = process.env.STATICRYPT_DIR;
    if (!dir) {
        dir = path.join(work, 'staticrypt');
        execFileSync('npm', ['install', '--no-audit', '--no-fund', '--loglevel=error', '--prefix', dir,
                             `staticrypt@${process.env.STATICRYPT_VERSION ?? '3.5.4'}`], { stdio: 'ignore' });
    }
    const program = path.join(dir, 'node_modules', '.bin', 'staticrypt');
    if (!existsSync(program))
        throw new Error(`no staticrypt in ${dir}`);
    return program;
}

// Writes work/site/page.html of about pageKb kilobytes and returns its text.
export function writeBenchPage(work, pageKb) {
    const paragraph = '<p>Minutes of the garden club: caf\u00e9, na\u00efve, Z\u00fcrich, ' +
                      '\u041f\u0440\u0438\u0432\u0435\u0442 the budget (2024) and "the report" were agreed; 100% ' +
                      'of members it\'s said.</p>\r\n';
    let body = '';
    while (body.length < pageKb * 1000)
        body += paragraph;
    const page = `<!DOCTYPE html><html><head><meta charset="utf-8"><title>Bench</title></head><body>\r\n${body}` +
                 `<p id="${MARKER}">${MARKER}</p></body></html>\r\n`;
    mkdirSync(path.join(work, 'site'));
    writeFileSync(path.join(work, 'site', 'page.html'), page);
    return page;
}
