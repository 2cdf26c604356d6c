// SPDX-License-Identifier: MIT
// Opens a saved protected page in headless Chromium over loopback, answers its password
// prompt, and prints the text the page then shows as JSON on standard output.
// Usage: node open_saved_page.mjs FOLDER PAGE PASSWORD
import { launchBrowser, openTab, serveFolder, shownText, visit } from '../browser/harness.mjs';

const [folder, page, password] = process.argv.slice(2);
const server = await serveFolder(folder);
const browser = await launchBrowser();
try {
    const tab = await openTab(browser);
    await visit(tab, server.url(page), password);
    const text = await shownText(tab);
    process.stdout.write(JSON.stringify({ text, prompts: tab.prompts, errors: tab.errors.map(String) }) + '\n');
} finally {
    await browser.close();
    await server.close();
}
