// SPDX-License-Identifier: MIT
// Each page format's size limit against the longest string this browser holds. A page of the largest size the
// command line protects must still open: the longest string its reader's scripts hold for it (the Blowfish
// page's ciphertext, the AES-GCM page's data block) must fit in one string of the browser. The limits are the
// ones quillmoor-cli names when it refuses a larger page; what a page of that size puts into its strings is
// measured on two pages the command line makes and taken on in a straight line (both formats grow by a fixed
// number of characters per page byte).
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync, truncateSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { acquireBrowser, BROWSER, cliMissing, releaseBrowser, SUITE_TIMEOUT_MS } from './harness.mjs';

const CLI = process.env.QUILLMOOR_CLI;
const PASSWORD_VARIABLE = 'QM_LIMITS_PASSWORD';
const FORMATS = { blowfish: [], 'aes-gcm': ['--format=aes-gcm', '--kdf-iterations=100000'] };

// The longest string the page's engine makes: 'x'.repeat(n) throws a RangeError above it.
async function longestString(browser) {
    const page = await browser.newPage();
    try {
        await page.goto('about:blank');
        return await page.evaluate(() => {
            let fits = 0;
            let fails = 2 ** 33;
            while (fails - fits > 1) {
                const n = Math.floor((fits + fails) / 2);
                try {
                    if ('x'.repeat(n).length !== n)
                        throw new Error('short');
                    fits = n;
                } catch {
                    fails = n;
                }
            }
            return fits;
        });
    } finally {
        await page.close();
    }
}

function run(folder, format, args) {
    return spawnSync(CLI, [`--password-env=${PASSWORD_VARIABLE}`, ...FORMATS[format], ...args],
                     { cwd: folder, env: { ...process.env, [PASSWORD_VARIABLE]: 'Limit7Password' },
                       encoding: 'utf8', timeout: 60000 });
}

// The format's limit, as the command line names it when it refuses a larger page (a sparse file of 4 GiB).
function pageLimit(folder, format) {
    const big = path.join(folder, 'big.htm');
    writeFileSync(big, '');
    truncateSync(big, 2 ** 32);
    const refused = run(folder, format, ['-o', path.join(folder, 'big-out.htm'), big]);
    rmSync(big);
    assert.equal(refused.status, 1, refused.stderr);
    const limit = /above the limit of [^(]*\(([\d,]+) bytes\)/.exec(refused.stderr);
    assert.ok(limit, refused.stderr);
    return Number(limit[1].replaceAll(',', ''));
}

// The longest script element's text of the page protected from an ASCII page of about `size` bytes, and the
// size of that page.
function longestScript(folder, format, size) {
    const source = path.join(folder, `page-${size}.htm`);
    const out = path.join(folder, `out-${size}.htm`);
    writeFileSync(source, '<html><body><p>' + 'abcdefghij'.repeat(size / 10) + '</p></body></html>');
    execFileSync(CLI, [`--password-env=${PASSWORD_VARIABLE}`, ...FORMATS[format], '-q', '-o', out, source],
                 { env: { ...process.env, [PASSWORD_VARIABLE]: 'Limit7Password' } });
    const page = readFileSync(out, 'utf8');
    let longest = 0;
    for (const script of page.matchAll(/<script\b[^>]*>([\s\S]*?)<\/script>/gi))
        longest = Math.max(longest, script[1].length);
    return { bytes: statSync(source).size, longest };
}

describe(`page limits against the longest string of ${BROWSER}`, { skip: cliMissing(CLI), timeout: SUITE_TIMEOUT_MS },
         () => {
    let browser, folder, maximum;

    before(async () => {
        browser = await acquireBrowser();
        folder = mkdtempSync(path.join(tmpdir(), 'quillmoor-limits-'));
        maximum = await longestString(browser);
    });
    after(async () => {
        rmSync(folder, { recursive: true, force: true });
        await releaseBrowser();
    });

    for (const format of Object.keys(FORMATS)) {
        test(`a ${format} page at the limit opens: its longest string fits`, (t) => {
            const limit = pageLimit(folder, format);
            const small = longestScript(folder, format, 10000);
            const large = longestScript(folder, format, 1010000);
            const perByte = (large.longest - small.longest) / (large.bytes - small.bytes);
            const atLimit = Math.ceil(small.longest + perByte * (limit - small.bytes));
            t.diagnostic(`${BROWSER}: longest string ${maximum}; ${format}: limit ${limit} bytes, ` +
                         `${perByte.toFixed(4)} characters per byte, ${atLimit} at the limit`);
            assert.ok(maximum >= 2 ** 28, `the search found ${maximum}`);
            assert.ok(atLimit <= maximum,
                      `a ${format} page of ${limit} bytes holds a string of ${atLimit} characters; ${BROWSER} ` +
                      `holds at most ${maximum}`);
        });
    }
});
