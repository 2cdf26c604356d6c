// SPDX-License-Identifier: MIT
// The native Blowfish of --decrypt: Eric Young's ECB vectors (the standard set of 34), OpenSSL's BF as an
// oracle for keys and blocks of every length, and the byte order and key of the page scripts.

#include "BlowfishVectors.h"
#include "ScriptBlowfish.h"
#include "cipher/Blowfish.h"

#include <QRandomGenerator>
#include <QString>

#include <gtest/gtest.h>

namespace {

using cipher::Blowfish;

using Vector = BlowfishVector;
const auto& kEcbVectors = kBlowfishEcbVectors;

std::pair<std::uint32_t, std::uint32_t> halves(const char* hex)
{
    const quint64 block = QByteArray(hex).toULongLong(nullptr, 16);
    return {std::uint32_t(block >> 32), std::uint32_t(block)};
}

class EcbVectors : public ::testing::TestWithParam<Vector>
{};

TEST_P(EcbVectors, encryptGivesTheCipherText_decryptGivesTheClearTextBack)
{
    const Vector& v = GetParam();
    const Blowfish cipher = Blowfish::withKeyBytes(QByteArray::fromHex(v.key));
    auto [left, right] = halves(v.plain);
    cipher.encrypt(left, right);
    EXPECT_EQ(std::make_pair(left, right), halves(v.cipher)) << v.key << ' ' << v.plain;
    cipher.decrypt(left, right);
    EXPECT_EQ(std::make_pair(left, right), halves(v.plain));
}

INSTANTIATE_TEST_SUITE_P(EricYoung, EcbVectors, ::testing::ValuesIn(kEcbVectors));

QByteArray randomBytes(QRandomGenerator& random, qsizetype count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(random.bounded(256));
    return bytes;
}

// Keys of every length OpenSSL takes up to 72 bytes (the standard stops at 56; the schedule reads the
// first 72), each on a few random blocks both ways.
TEST(BlowfishOracle, agreesWithOpenSslForKeysOfEveryLength)
{
    QRandomGenerator random(20261214);
    for (int length = 1; length <= 72; ++length) {
        const QByteArray key = randomBytes(random, length);
        const Blowfish cipher = Blowfish::withKeyBytes(key);
        BF_KEY schedule;
        BF_set_key(&schedule, length, reinterpret_cast<const unsigned char*>(key.constData()));
        for (int block = 0; block < 4; ++block) {
            BF_LONG data[2] = {random.generate(), random.generate()};
            std::uint32_t left = data[0];
            std::uint32_t right = data[1];
            cipher.encrypt(left, right);
            BF_encrypt(data, &schedule);
            ASSERT_EQ(left, data[0]) << "key length " << length;
            ASSERT_EQ(right, data[1]) << "key length " << length;
            cipher.decrypt(left, right);
            BF_decrypt(data, &schedule);
            ASSERT_EQ(left, data[0]);
            ASSERT_EQ(right, data[1]);
        }
    }
}

// The encoding script's ciphertext as OpenSSL makes it in the script's byte order (tests/common), read
// back by decrypt_script_hex: the text with its NUL padding.
TEST(BlowfishScriptOrder, readsTheEncodingScriptsHexBackToTheText)
{
    QRandomGenerator random(7);
    for (const qsizetype size : {1, 7, 8, 9, 64, 1001}) {
        const QByteArray text = randomBytes(random, size);
        const QByteArray key = QByteArrayLiteral("pässwörd1");
        QByteArray hex;
        scriptOrderBlowfish(text, key, [&](const unsigned char* block) {
            hex += QByteArray(reinterpret_cast<const char*>(block), 8).toHex().toUpper();
        });
        QByteArray bytes;
        ASSERT_TRUE(Blowfish::withScriptKey(QString::fromLatin1(key))
                        .decrypt_script_hex(QString::fromLatin1(hex), bytes));
        QByteArray padded = text;
        padded.append(QByteArray((8 - size % 8) % 8, '\0'));
        EXPECT_EQ(bytes, padded) << "size " << size;
    }
}

TEST(BlowfishScriptOrder, refusesHexOfAnotherLengthOrWithOtherCharacters)
{
    const Blowfish cipher = Blowfish::withScriptKey(u"password");
    QByteArray bytes = "untouched";
    for (const QString& hex : {QStringLiteral("0123456789ABCDE"), QStringLiteral("0123456789ABCDEF0"),
                               // se.js reads lower case and other characters as other values: never what
                               // the encoding script wrote.
                               QStringLiteral("0123456789abcdef"), QStringLiteral("0123456789ABCDEG"),
                               QStringLiteral("0123456789ABCD F"), QStringLiteral("0123456789ABCDE\u0660")}) {
        EXPECT_FALSE(cipher.decrypt_script_hex(hex, bytes)) << hex.toStdString();
        EXPECT_EQ(bytes, "untouched");
    }
    EXPECT_TRUE(cipher.decrypt_script_hex(u"", bytes));
    EXPECT_TRUE(bytes.isEmpty());
}

struct ScriptKeyCase
{
    const char16_t* password;
    QByteArray sameAs; // the key bytes the scripts' key words come to
};

class ScriptKey : public ::testing::TestWithParam<ScriptKeyCase>
{};

// A code above 255 carries into the byte before it in its word; what passes the top byte is lost. With 8
// characters every character stays at one byte position of its words.
TEST_P(ScriptKey, isTheKeyOfTheBytesItsWordsComeTo)
{
    std::uint32_t left = 0x01234567;
    std::uint32_t right = 0x89ABCDEF;
    std::uint32_t expectedLeft = left;
    std::uint32_t expectedRight = right;
    Blowfish::withScriptKey(GetParam().password).encrypt(left, right);
    Blowfish::withKeyBytes(GetParam().sameAs).encrypt(expectedLeft, expectedRight);
    EXPECT_EQ(left, expectedLeft);
    EXPECT_EQ(right, expectedRight);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptKey,
    ::testing::Values(ScriptKeyCase{u"password", "password"},
                      ScriptKeyCase{u"p\u00e4ssw\u00f6rd", "p\xe4ssw\xf6rd"},
                      ScriptKeyCase{u"\u0101bcdefgh", "\x01"
                                                      "bcdefgh"},
                      ScriptKeyCase{u"a\u0162cdefgh", "bbcdefgh"},
                      ScriptKeyCase{u"abc\u0130efgh", "abd0efgh"},
                      // Only the first 56 code units count.
                      ScriptKeyCase{u"0123456789012345678901234567890123456789012345678901234567890",
                                    "01234567890123456789012345678901234567890123456789012345"}));

} // namespace
