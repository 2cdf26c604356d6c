// SPDX-License-Identifier: MIT
// Drives Debian's Chromium or Firefox ESR headless with puppeteer-core (BROWSER=chromium|firefox), serves
// pages from loopback, answers password prompts or fills the password form, and reads what the page shows.
import { execFileSync } from 'node:child_process';
import { accessSync, constants, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

export const BROWSER = process.env.BROWSER || 'chromium';
export const TIMEOUT_MS = 20000;
// A stuck suite fails instead of holding up the run.
export const SUITE_TIMEOUT_MS = 150000;

const EXECUTABLES = { chromium: '/usr/bin/chromium', firefox: '/usr/bin/firefox-esr' };

// profile: a folder kept between launches (the caller removes it), for what a browser keeps across a restart.
export async function launchBrowser({ profile } = {}) {
    const executablePath = EXECUTABLES[BROWSER];
    if (!executablePath)
        throw new Error(`BROWSER must be chromium or firefox, not "${BROWSER}"`);
    if (BROWSER === 'firefox')
        return puppeteer.launch({ browser: 'firefox', executablePath, headless: true, timeout: TIMEOUT_MS,
                                  ...(profile ? { userDataDir: profile } : {}) });

    const userDataDir = profile ?? mkdtempSync(path.join(tmpdir(), 'quillmoor-chromium-'));
    const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                  '--disable-component-update', '--disable-sync', '--disable-dev-shm-usage'];
    if (process.getuid?.() === 0)
        args.push('--no-sandbox');
    const browser = await puppeteer.launch({ executablePath, headless: true, userDataDir, args, timeout: TIMEOUT_MS });
    const close = browser.close.bind(browser);
    browser.close = async () => {
        await close();
        if (!profile)
            rmSync(userDataDir, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    };
    return browser;
}

// Test files run in one process share one browser: launching Firefox costs seconds.
let shared = null;
let users = 0;

export async function acquireBrowser() {
    ++users;
    shared ??= launchBrowser();
    return shared;
}

export async function releaseBrowser() {
    if (--users > 0 || !shared)
        return;
    const launched = shared;
    shared = null;
    const browser = await launched.catch(() => null);
    await browser?.close();
}

const TYPES = { '.htm': 'text/html', '.html': 'text/html', '.js': 'text/javascript' };

// A static server for one folder on 127.0.0.1 (a free port). Two servers are two origins. Another host
// address (one of this machine's own) serves pages from an origin that is not a secure context.
export async function serveFolder(root, host = '127.0.0.1') {
    const server = createServer((request, response) => {
        const urlPath = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
        const file = path.join(root, path.normalize(urlPath));
        let body;
        try {
            if (!file.startsWith(root) || !statSync(file).isFile())
                throw new Error('not a file');
            body = readFileSync(file);
        } catch {
            response.writeHead(404, { 'Content-Type': 'text/plain' });
            response.end('not found');
            return;
        }
        response.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
                                  'Cache-Control': 'no-store' });
        response.end(body);
    });
    await new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(0, host, resolve);
    });
    const origin = `http://${host.includes(':') ? `[${host}]` : host}:${server.address().port}`;
    return {
        origin,
        url: (name) => `${origin}/${name}`,
        close: () => new Promise((resolve) => {
            server.closeAllConnections();
            server.close(resolve);
        }),
    };
}

// One tab: answers prompts from a queue (a string is typed and accepted, null cancels; with the queue empty
// every prompt is cancelled), and collects the prompts seen and the script errors raised.
export async function openTab(browser) {
    return watchTab(await browser.newPage());
}

// The same for a page that the browser opened itself (a window opened by a script).
export function watchTab(page) {
    page.setDefaultTimeout(TIMEOUT_MS);
    page.setDefaultNavigationTimeout(TIMEOUT_MS);
    const tab = { page, answers: [], prompts: [], errors: [] };
    page.on('pageerror', (error) => tab.errors.push(error));
    page.on('dialog', async (dialog) => {
        tab.prompts.push(dialog.message());
        const answer = tab.answers.length ? tab.answers.shift() : null;
        try {
            if (answer === null || dialog.type() !== 'prompt')
                await dialog.dismiss();
            else
                await dialog.accept(answer);
        } catch (error) {
            tab.errors.push(error);
        }
    });
    return tab;
}

// Hands a fresh tab (with a window name of its own) to check(), and always closes it.
export async function withTab(browser, check) {
    const tab = await openTab(browser);
    try {
        await check(tab);
    } finally {
        await tab.page.close();
    }
}

export async function visit(tab, url, ...answers) {
    tab.answers.push(...answers);
    await tab.page.goto(url, { waitUntil: 'load' });
}

export async function shownText(tab) {
    return tab.page.evaluate(() => (document.body ? document.body.innerText : ''));
}

export async function windowName(tab) {
    return tab.page.evaluate(() => window.name);
}

export async function hasPasswordForm(tab) {
    return tab.page.evaluate(() => !!document.querySelector('form input[type=password]'));
}

// Types the password into the page's password form (or a frame's) and submits it with Enter; waits until
// the decrypted text has replaced the form.
export async function submitPassword(tab, password, frame = tab.page.mainFrame()) {
    const field = await frame.waitForSelector('form input[type=password]');
    await field.type(password);
    await field.press('Enter');
    await frame.waitForFunction(() => !document.querySelector('form input[type=password]'));
}

export function fileUrl(file) {
    return 'file://' + file.split(path.sep).map(encodeURIComponent).join('/');
}

// Why the suites that drive the command line at `cli` cannot run, or false when they can.
export function cliMissing(cli) {
    if (!cli)
        return 'QUILLMOOR_CLI is not set (ctest sets it to the built quillmoor-cli)';
    try {
        accessSync(cli, constants.X_OK);
        execFileSync(cli, ['--version'], { stdio: 'ignore', timeout: 10000 });
        return false;
    } catch (error) {
        return `quillmoor-cli at ${cli} does not run: ${error.message}`;
    }
}

// Takes the banner off the shown page and returns its text, the text of the rest, and the links of the rest.
export async function readShownPage(tab) {
    return tab.page.evaluate(() => {
        // The modern format's whole pages hold the banner in a bar of its own, with the style that keeps room.
        const bar = document.body.firstElementChild?.id === 'quillmoor-notice' ? document.body.firstElementChild
                                                                                 : null;
        const banner = bar ? bar.firstElementChild : document.body.firstElementChild;
        const result = {
            bannerIsFirst: banner?.tagName === 'TABLE',
            banner: banner ? banner.innerText : '',
            site: banner?.querySelector('a')?.href,
            title: document.title,
        };
        if (bar?.nextElementSibling?.tagName === 'STYLE')
            bar.nextElementSibling.remove();
        (bar ?? banner)?.remove();
        result.text = document.body.innerText;
        result.links = [...document.querySelectorAll('a')].map((a) => [a.href, a.textContent]);
        return result;
    });
}
