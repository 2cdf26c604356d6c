// SPDX-License-Identifier: MIT
#pragma once

// OpenSSL's standard Blowfish (first key byte most significant, left half from the first four
// bytes) applied as the encoding script's blocks require: each NUL-padded block of 8 bytes is
// reversed, encrypted and reversed back. The oracle of the cipher tests and the native floor of
// the benchmarks.

#include <QByteArray>

#include <algorithm>
#include <iterator>
#include <openssl/blowfish.h>

// Gives each encrypted block of 8 bytes to sink, in order.
template<typename Sink> void scriptOrderBlowfish(const QByteArray& text, const QByteArray& key, Sink&& sink)
{
    BF_KEY schedule;
    BF_set_key(&schedule, int(key.size()), reinterpret_cast<const unsigned char*>(key.constData()));
    for (qsizetype at = 0; at < text.size(); at += 8) {
        unsigned char block[8] = {};
        for (int i = 0; i < 8 && at + i < text.size(); ++i) {
            block[7 - i] = static_cast<unsigned char>(text[at + i]);
        }
        unsigned char encrypted[8];
        BF_ecb_encrypt(block, encrypted, &schedule, BF_ENCRYPT);
        std::reverse(std::begin(encrypted), std::end(encrypted));
        sink(static_cast<const unsigned char*>(encrypted));
    }
}
