// SPDX-License-Identifier: MIT
// The native Blowfish of --decrypt: Eric Young's ECB vectors (the standard set of 34), OpenSSL's BF as an
// oracle for keys and blocks of every length, and the byte order and key of the page scripts.

#include "ScriptBlowfish.h"
#include "cipher/Blowfish.h"

#include <QRandomGenerator>
#include <QString>

#include <gtest/gtest.h>

namespace {

using cipher::Blowfish;

struct Vector
{
    const char* key;
    const char* plain;
    const char* cipher;
};

// Key, clear text and cipher text as big-endian hexadecimal: the left half is the first word.
const Vector kEcbVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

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
