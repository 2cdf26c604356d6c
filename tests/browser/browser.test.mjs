// SPDX-License-Identifier: MIT
// Every browser test in one process, so that they share one browser (BROWSER=chromium|firefox).
import './pages.browser.mjs';
import './e2e.browser.mjs';
import './aes.browser.mjs';
import './aes-site.browser.mjs';
import './aes-worker.browser.mjs';
import './encodings.browser.mjs';
import './limits.browser.mjs';
import './layout.browser.mjs';
