// SPDX-License-Identifier: MIT
// The round trip through the script host: strong_encrypt's ciphertext, decrypted by
// a native Blowfish (OpenSSL), gives back exactly the escaped text with the banner
// script in front, padded with NULs to whole blocks.

#include "FuzzCheck.h"
#include "cipher/ScriptHost.h"
#include "cipher/Scripts.h"
#include "protect/Driver.h"
#include "protect/Spans.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <openssl/blowfish.h>

namespace {

QString g_templatePath; // a file that does not exist: no template

// The key schedule the encoding script runs: the password's first 56 code units,
// used cyclically, four to a word, first unit most significant, each unit's
// value added in full (so codes above 255 carry into the next byte up). Written
// as a 72-byte key, OpenSSL XORs exactly these 18 words into its P-array.
QByteArray scriptKey(const QString& password)
{
    const QString key = password.left(56);
    const qsizetype length = key.size();
    QByteArray bytes;
    qsizetype j = 0;
    for (int i = 0; i < 18; ++i) {
        quint64 word = 0;
        for (int k = 0; k < 4; ++k)
            word = word * 256 + key.at((j + k) % length).unicode();
        const quint32 w = quint32(word); // mod 2^32
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.append(char((w >> shift) & 0xFF));
        j = (j + 4) % length;
    }
    return bytes;
}

// The script's blocks are standard Blowfish blocks with their bytes reversed.
QByteArray nativeDecrypt(const QString& ciphertext, const QString& password)
{
    const QByteArray key = scriptKey(password);
    BF_KEY schedule;
    BF_set_key(&schedule, int(key.size()), reinterpret_cast<const unsigned char*>(key.constData()));
    const QByteArray cipherBytes = QByteArray::fromHex(ciphertext.toLatin1());
    QByteArray plain;
    for (qsizetype at = 0; at + 8 <= cipherBytes.size(); at += 8) {
        unsigned char block[8];
        for (int i = 0; i < 8; ++i)
            block[7 - i] = static_cast<unsigned char>(cipherBytes[at + i]);
        unsigned char out[8];
        BF_ecb_encrypt(block, out, &schedule, BF_DECRYPT);
        for (int i = 7; i >= 0; --i)
            plain.append(char(out[i]));
    }
    return plain;
}

bool upperHex(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(),
                       [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'); });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // The script engine needs an application object; it lives as long as the run.
    static QCoreApplication* app = new QCoreApplication(*argc, *argv);
    static QTemporaryDir* dir = new QTemporaryDir;
    g_templatePath = dir->filePath(QStringLiteral("no-template.htm"));
    (void)app;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Byte 0: the password is Latin-1 characters (bit 0 clear) or whole code units; byte 1: how
    // many bytes make the password (up to 140: past the 56 characters the key uses); the rest: the page.
    if (size < 2)
        return 0;
    const bool wideUnits = data[0] & 1;
    const std::size_t passwordLength = std::min<std::size_t>(data[1] % 141, size - 2);
    const char* passwordBytes = reinterpret_cast<const char*>(data + 2);
    const char* pageBytes = passwordBytes + passwordLength;
    const QString password = wideUnits ? unitsOf(passwordBytes, passwordLength)
                                       : QString::fromLatin1(passwordBytes, qsizetype(passwordLength));
    const QString page = QString::fromUtf8(pageBytes, qsizetype(size - 2 - passwordLength));

    QString template_body;
    const protect::EncryptResult result =
        protect::strong_encrypt(page, password, cipher::encoding_script(), template_body, g_templatePath);
    // The same page again on the now warm host: nothing of the first run may reach it.
    const protect::EncryptResult again =
        protect::strong_encrypt(page, password, cipher::encoding_script(), template_body, g_templatePath);
    // The leak checker cannot see into the engine's garbage-collected heap, which is not
    // malloc'd, so what the engine keeps there looks leaked: each input ends with its engine.
    cipher::ScriptHost::releaseForThisThread();
    FUZZ_CHECK(result.ok());
    FUZZ_CHECK(again.ok() && again->ciphertext == result->ciphertext);
    FUZZ_CHECK(template_body.isEmpty());
    if (password.isEmpty()) {
        FUZZ_CHECK(result->ciphertext.isEmpty()); // the script keys nothing and gives no value
        return 0;
    }

    const QString escaped = protect::escape_for_script(protect::banner_script() +
                                                       protect::encode_char_refs(protect::prepare(page)));
    QByteArray expected = escaped.toLatin1();
    expected.append(QByteArray((8 - expected.size() % 8) % 8, '\0'));
    FUZZ_CHECK(upperHex(result->ciphertext));
    FUZZ_CHECK(result->ciphertext.size() == 2 * expected.size());
    FUZZ_CHECK(nativeDecrypt(result->ciphertext, password) == expected);
    return 0;
}
