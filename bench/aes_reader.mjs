// SPDX-License-Identifier: MIT
// Reader time of the AES-GCM page format beside StatiCrypt (not a test): the time from submitting the password to
// the decrypted page being in the document, for one page of about 1 MB, in Chromium (or BROWSER=firefox), over
// loopback http. Both at 600,000 PBKDF2 iterations: ours in one PBKDF2-HMAC-SHA-256 call, StatiCrypt's fixed
// 1,000 (SHA-1) + 14,000 + 585,000 (SHA-256).
//
//   node bench/aes_reader.mjs [BUILD_DIR]       (default: build)
//
// Settings from the environment: RUNS=9 (page opens per tool, alternating), PAGE_KB=1000, STATICRYPT_DIR (a
// folder where staticrypt is installed; otherwise StatiCrypt STATICRYPT_VERSION, default 3.5.4, is installed
// from npm into a temporary folder, never into the project). Prints the median and the ratio ours / StatiCrypt.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { MARKER, PASSWORD, staticryptIn, writeBenchPage } from './reader_page.mjs';
import { launchBrowser, openTab, serveFolder, BROWSER } from '../tests/browser/harness.mjs';

const ROOT = fileURLToPath(new URL('../', import.meta.url));
const build = path.resolve(process.argv[2] ?? path.join(ROOT, 'build'));
const cli = path.join(build, 'bin', 'quillmoor-cli');
const runs = Number(process.env.RUNS ?? 9);
const pageKb = Number(process.env.PAGE_KB ?? 1000);

const work = mkdtempSync(path.join(tmpdir(), 'quillmoor-aes-reader-'));
const staticrypt = staticryptIn(work);
writeBenchPage(work, pageKb);

execFileSync(cli, ['--format=aes-gcm', '--quiet', '--password-env=QM_BENCH_PASSWORD', path.join(work, 'site', 'page.html')],
             { env: { ...process.env, QM_BENCH_PASSWORD: PASSWORD } });
execFileSync(staticrypt, [path.join(work, 'site', 'page.html'), '-p', PASSWORD, '--short', '--config', 'false',
                          '--remember', 'false', '-d', path.join(work, 'staticrypt-out')], { cwd: work, stdio: 'ignore' });

const tools = {
    quillmoor: { url: 'site/SE/page.html', field: '#quillmoor-aes-password', form: '#quillmoor-aes-form' },
    staticrypt: { url: 'staticrypt-out/page.html', field: '#staticrypt-password', form: '#staticrypt-form' },
};

const server = await serveFolder(work);
const browser = await launchBrowser();
const times = { quillmoor: [], staticrypt: [] };
try {
    for (let run = 0; run < runs + 1; run++) {
        const order = run % 2 ? ['staticrypt', 'quillmoor'] : ['quillmoor', 'staticrypt'];
        for (const name of order) {
            const tool = tools[name];
            const tab = await openTab(browser);
            await tab.page.goto(server.url(tool.url), { waitUntil: 'load' });
            await tab.page.waitForSelector(tool.field, { visible: true });
            await tab.page.$eval(tool.field, (field, password) => { field.value = password; }, PASSWORD);
            // Both clocks are the page's own: the Window, and so performance.now(), outlive document.open().
            await tab.page.$eval(tool.form, (form) => {
                window.benchStart = performance.now();
                form.requestSubmit();
            });
            const elapsed = await tab.page.waitForFunction((marker) => {
                return document.getElementById(marker) ? performance.now() - window.benchStart : false;
            }, { polling: 'raf', timeout: 60000 }, MARKER);
            const ms = await elapsed.jsonValue();
            await tab.page.close();
            if (run > 0) // the first round warms up
                times[name].push(ms);
        }
    }
} finally {
    await browser.close();
    await server.close();
    rmSync(work, { recursive: true, force: true });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ours = median(times.quillmoor);
const theirs = median(times.staticrypt);
console.log(`${BROWSER}, ${(page.length / 1e6).toFixed(2)} MB page, ${runs} opens each, median from submit to page shown:`);
console.log(`  quillmoor-cli --format=aes-gcm (600000 iterations): ${ours.toFixed(0)} ms  ` +
            `[${times.quillmoor.map((t) => t.toFixed(0)).join(' ')}]`);
console.log(`  StatiCrypt (600000 iterations in all):             ${theirs.toFixed(0)} ms  ` +
            `[${times.staticrypt.map((t) => t.toFixed(0)).join(' ')}]`);
console.log(`  ratio quillmoor / StatiCrypt: ${(ours / theirs).toFixed(2)}`);
