// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace cipher {

// The two scripts the program carries as resources.
QString encoding_script(); // run in the script host to encrypt a page
QString decoding_script(); // written into protected pages or as se.js
// The decoder of the second page format (AES-GCM under a PBKDF2 key, read with the browser's WebCrypto):
// written into its pages or as se-aes.js.
QString aes_decoding_script();
// The service worker of a sealed mirror, written at its top as se-aes-worker.js: it serves the mirror's pages
// and files decrypted once a page has handed it the key.
QString aes_worker_script();

} // namespace cipher
