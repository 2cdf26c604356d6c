// SPDX-License-Identifier: MIT
// Reader time of the AES-GCM page format beside StatiCrypt (not a test): the time from submitting the password to
// the decrypted page being in the document, for one page of about 1 MB made for 1, 2 and 10 passwords, in Chromium
// (or BROWSER=firefox), over loopback http. The password typed is the run's last, so every wrapped key is tried
// before the one that opens. All at 600,000 PBKDF2 iterations: ours in one PBKDF2-HMAC-SHA-256 call per attempt
// however many passwords, StatiCrypt's fixed 1,000 (SHA-1) + 14,000 + 585,000 (SHA-256) for its one password.
//
//   node bench/aes_reader.mjs [BUILD_DIR]       (default: build)
//
// The pages come from BUILD_DIR's quillmoor-cli when it writes version 2 pages (--password-env given once per
// password), otherwise from the tests' own maker of version 2 pages (tests/browser/aes-maker.mjs) with the same
// settings and the program's reader; PAGES=maker chooses the maker. Settings from the environment: RUNS=9 (page
// opens per page, alternating, after one warm-up round), PAGE_KB=1000, STATICRYPT_DIR (a folder where staticrypt
// is installed; otherwise StatiCrypt STATICRYPT_VERSION, default 3.5.4, is installed from npm into a temporary
// folder, never into the project). Prints the medians and the ratios ours / StatiCrypt.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { MARKER, PASSWORD, staticryptIn, writeBenchPage } from './reader_page.mjs';
import { launchBrowser, openTab, serveFolder, BROWSER } from '../tests/browser/harness.mjs';
import { makeRun, writeRun } from '../tests/browser/aes-maker.mjs';

const ROOT = fileURLToPath(new URL('../', import.meta.url));
const build = path.resolve(process.argv[2] ?? path.join(ROOT, 'build'));
const cli = path.join(build, 'bin', 'quillmoor-cli');
const runs = Number(process.env.RUNS ?? 9);
const pageKb = Number(process.env.PAGE_KB ?? 1000);
const ITERATIONS = 600000;
const COUNTS = [1, 2, 10];

const work = mkdtempSync(path.join(tmpdir(), 'quillmoor-aes-reader-'));
const staticrypt = staticryptIn(work);
const page = writeBenchPage(work, pageKb);
const source = path.join(work, 'site', 'page.html');

// The passwords of a run of count: the bench password last.
const passwordsOf = (count) => [...Array.from({ length: count - 1 }, (_, i) => `Other-password-${i + 1}`), PASSWORD];

function dataOf(file) {
    const data = /id="quillmoor-aes-data">([^<]*)<\/script>/.exec(readFileSync(file, 'utf8'));
    return data ? JSON.parse(data[1]) : {};
}

// Writes work/<count>/page.html for a run of count passwords with the program; false when it writes no version 2.
function protectWithCli(count) {
    if (!existsSync(cli))
        return false;
    const env = { ...process.env };
    const options = [];
    passwordsOf(count).forEach((password, i) => {
        env[`QM_BENCH_PASSWORD_${i}`] = password;
        options.push(`--password-env=QM_BENCH_PASSWORD_${i}`);
    });
    const out = path.join(work, String(count), 'page.html');
    mkdirSync(path.dirname(out));
    execFileSync(cli, ['--format=aes-gcm', '--quiet', `--kdf-iterations=${ITERATIONS}`, '--decoder=inline', ...options,
                       '-o', out, source], { env, stdio: ['ignore', 'ignore', 'pipe'] });
    const data = dataOf(out);
    return data.version === 2 && data.keys.length === count;
}

// Who made each count's page: quillmoor-cli where it can, else the maker.
const madeBy = {};
for (const count of COUNTS) {
    let made = false;
    if (process.env.PAGES !== 'maker') {
        try {
            made = protectWithCli(count);
        } catch (error) {
            console.error(`quillmoor-cli did not make the page of ${count} passwords: ${error.stderr ?? error.message}`);
            made = false;
        }
    }
    madeBy[count] = made ? 'quillmoor-cli' : 'tests\' maker';
    if (!made)
        writeRun(path.join(work, String(count)), makeRun({ passwords: passwordsOf(count), iterations: ITERATIONS }),
                 { 'page.html': page });
}
execFileSync(staticrypt, [source, '-p', PASSWORD, '--short', '--config', 'false', '--remember', 'false',
                          '-d', path.join(work, 'staticrypt-out')], { cwd: work, stdio: 'ignore' });

const tools = { staticrypt: { url: 'staticrypt-out/page.html', field: '#staticrypt-password', form: '#staticrypt-form' } };
for (const count of COUNTS)
    tools[`quillmoor-${count}`] = { url: `${count}/page.html`, field: '#quillmoor-aes-password',
                                    form: '#quillmoor-aes-form' };

const server = await serveFolder(work);
const browser = await launchBrowser();
const times = Object.fromEntries(Object.keys(tools).map((name) => [name, []]));
try {
    for (let run = 0; run < runs + 1; run++) {
        const names = Object.keys(tools);
        const order = run % 2 ? names.reverse() : names;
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
const theirs = median(times.staticrypt);
const list = (values) => `[${values.map((t) => t.toFixed(0)).join(' ')}]`;
console.log(`${BROWSER}, ${(page.length / 1e6).toFixed(2)} MB page, ${runs} opens each, median from submit to page ` +
            'shown:');
for (const count of COUNTS) {
    const ours = median(times[`quillmoor-${count}`]);
    console.log(`  AES-GCM, ${String(count).padStart(2)} password${count > 1 ? 's' : ' '} (${ITERATIONS} iterations): ` +
                `${ours.toFixed(0).padStart(5)} ms  ratio to StatiCrypt ${(ours / theirs).toFixed(2)}  ` +
                `${list(times[`quillmoor-${count}`])}  (page by ${madeBy[count]})`);
}
console.log(`  StatiCrypt, 1 password (600000 iterations in all): ${theirs.toFixed(0).padStart(5)} ms  ` +
            list(times.staticrypt));
