// SPDX-License-Identifier: MIT
// A tab on an AES-GCM page, for the suites that open such pages: the reader's elements, console errors
// collected, and waiting for the page to open.
import { openTab, TIMEOUT_MS } from './harness.mjs';

export const FORM = '#quillmoor-aes-form';
export const FIELD = '#quillmoor-aes-password';
export const MESSAGE = '#quillmoor-aes-message';

// A tab that also collects console errors; a missing favicon is the server's answer, not the page's.
export async function openAesTab(browser) {
    const tab = await openTab(browser);
    tab.page.on('console', (message) => {
        if (message.type() === 'error' && !/Failed to load resource/.test(message.text()))
            tab.errors.push(new Error(message.text()));
    });
    return tab;
}

export const visit = (tab, url) => tab.page.goto(url, { waitUntil: 'load' });

// What the tab's session storage holds, by name.
export async function storedKeys(tab) {
    return tab.page.evaluate(() => {
        const entries = {};
        for (let i = 0; i < sessionStorage.length; i++)
            entries[sessionStorage.key(i)] = sessionStorage.getItem(sessionStorage.key(i));
        return entries;
    });
}

// Polled by time, not by animation frame: a tab in the background gets no frames.
export async function waitForOpened(tab) {
    try {
        await tab.page.waitForFunction((form) => !document.querySelector(form), { polling: 50, timeout: TIMEOUT_MS },
                                       FORM);
    } catch (error) {
        const state = await tab.page.evaluate((message) => ({
            url: location.href, message: document.querySelector(message)?.textContent,
            stored: Object.keys(sessionStorage), visibility: document.visibilityState,
        }), MESSAGE).catch((e) => e.message);
        throw new Error(`the page did not open: ${JSON.stringify(state)}`, { cause: error });
    }
}
