// SPDX-License-Identifier: MIT
// The encoding script: published Blowfish vectors, OpenSSL as an oracle, the
// literal step-by-step route as a reference for the fast one, and the edge cases
// of padding, passwords and codes above 255.

#include "BlowfishVectors.h"
#include "ScriptBlowfish.h"
#include "ScriptCopies.h"
#include "cipher/Scripts.h"

#include <QRegularExpression>

#include <algorithm>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <vector>

namespace {

// The script's ciphertext as OpenSSL computes it, written as hex.
QString opensslCiphertext(const QByteArray& text, const QByteArray& key)
{
    // scriptOrderBlowfish calls the lambda once for each 8-byte block. The blocks are joined and
    // written as upper-case hex, the form the script returns.
    QByteArray out;
    scriptOrderBlowfish(
        text, key, [&](const unsigned char* block) { out.append(reinterpret_cast<const char*>(block), 8); });
    return latin1Hex(out);
}

// For example "0123456789ABCDEF" gives the bytes EF CD AB 89 67 45 23 01. The vector tests expect
// the script's block to be the cipher of the reversed bytes, read back reversed.
QByteArray reversedBytes(const char* hex)
{
    QByteArray bytes = QByteArray::fromHex(hex);
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

QString randomText(std::mt19937& random, int length, char16_t maxCode)
{
    // The range includes 0, so texts can hold NUL. With a maximum of 0xFFFF they can also hold
    // lone surrogate code units.
    std::uniform_int_distribution<int> code(0, maxCode);
    QString text(length, Qt::Uninitialized);
    for (QChar& c : text) {
        c = QChar(char16_t(code(random)));
    }
    return text;
}

QString padded(const QString& text)
{
    // Adds NULs up to a whole number of 8-character blocks: 9 characters get (8 - 1) % 8 = 7 NULs,
    // 8 characters get none and 0 characters stay empty.
    return text + QString((8 - text.size() % 8) % 8, QChar(0));
}

// ---------------------------------------------------------------------------
// Published vectors: Eric Young's ECB set, his variable-key set (prefixes of one
// 24-byte key, same plaintext) and the text key "abcdefghijklmnopqrstuvwxyz".
// Key bytes become password characters, NUL included.

using Vector = BlowfishVector;

// The ECB set, then the variable-key set and the text key.
const std::vector<Vector> publishedVectors = [] {
    // Built once, before the tests run: the ECB set is copied first and the extra vectors are
    // appended after it.
    std::vector<Vector> all(std::begin(kBlowfishEcbVectors), std::end(kBlowfishEcbVectors));
    const Vector more[] = {
        {"F0", "FEDCBA9876543210", "F9AD597C49DB005E"},
        {"F0E1", "FEDCBA9876543210", "E91D21C1D961A6D6"},
        {"F0E1D2", "FEDCBA9876543210", "E9C2B70A1BC65CF3"},
        {"F0E1D2C3", "FEDCBA9876543210", "BE1E639408640F05"},
        {"F0E1D2C3B4", "FEDCBA9876543210", "B39E44481BDB1E6E"},
        {"F0E1D2C3B4A5", "FEDCBA9876543210", "9457AA83B1928C0D"},
        {"F0E1D2C3B4A596", "FEDCBA9876543210", "8BB77032F960629D"},
        {"F0E1D2C3B4A59687", "FEDCBA9876543210", "E87A244E2CC85E82"},
        {"F0E1D2C3B4A5968778", "FEDCBA9876543210", "15750E7A4F4EC577"},
        {"F0E1D2C3B4A596877869", "FEDCBA9876543210", "122BA70B3AB64AE0"},
        {"F0E1D2C3B4A5968778695A", "FEDCBA9876543210", "3A833C9AFFC537F6"},
        {"F0E1D2C3B4A5968778695A4B", "FEDCBA9876543210", "9409DA87A90F6BF2"},
        {"F0E1D2C3B4A5968778695A4B3C", "FEDCBA9876543210", "884F80625060B8B4"},
        {"F0E1D2C3B4A5968778695A4B3C2D", "FEDCBA9876543210", "1F85031C19E11968"},
        {"F0E1D2C3B4A5968778695A4B3C2D1E", "FEDCBA9876543210", "79D9373A714CA34F"},
        {"F0E1D2C3B4A5968778695A4B3C2D1E0F", "FEDCBA9876543210", "93142887EE3BE15C"},
        {"F0E1D2C3B4A5968778695A4B3C2D1E0F00", "FEDCBA9876543210", "03429E838CE2D14B"},
        {"F0E1D2C3B4A5968778695A4B3C2D1E0F0011", "FEDCBA9876543210", "A4299E27469FF67B"},
        {"F0E1D2C3B4A5968778695A4B3C2D1E0F001122", "FEDCBA9876543210", "AFD5AED1C1BC96A8"},
        {"F0E1D2C3B4A5968778695A4B3C2D1E0F00112233", "FEDCBA9876543210", "10851C0E3858DA9F"},
        {"F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344", "FEDCBA9876543210", "E6F51ED79B9DB21F"},
        {"F0E1D2C3B4A5968778695A4B3C2D1E0F001122334455", "FEDCBA9876543210", "64A6E14AFD36B46F"},
        {"F0E1D2C3B4A5968778695A4B3C2D1E0F00112233445566", "FEDCBA9876543210", "80C7D7D45A5479AD"},
        {"F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677", "FEDCBA9876543210", "05044B62FA52D080"},
        {"6162636465666768696A6B6C6D6E6F707172737475767778797A", "424C4F5746495348", "324ED0FEF413A203"},
    };
    all.insert(all.end(), std::begin(more), std::end(more));
    return all;
}();

class PublishedVector : public ::testing::TestWithParam<Vector>
{};

TEST_P(PublishedVector, blockIsReverseEncryptReverse)
{
    const Vector& v = GetParam();
    // Each key byte becomes one Latin-1 character with code 0 to 255, NUL included, so the script
    // is keyed with exactly those bytes.
    const QString password = QString::fromLatin1(QByteArray::fromHex(v.key));
    const QString text = QString::fromLatin1(reversedBytes(v.plain));

    const cipher::ScriptResult result = encryptInFreshHost(text, password);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    ASSERT_TRUE(result.hasValue);
    EXPECT_EQ(result.value, latin1Hex(reversedBytes(v.cipher)));

    ScriptCopies copies;
    // Each text is exactly one 8-character block, so no padding is added and decryption must
    // return the text unchanged.
    EXPECT_EQ(copies.decrypt(result.value, password), text);
}

INSTANTIATE_TEST_SUITE_P(Blowfish, PublishedVector, ::testing::ValuesIn(publishedVectors));

// ---------------------------------------------------------------------------

TEST(OpenSslOracle, randomTextsAndPasswordsGiveReversedBlowfish)
{
    // A fixed seed makes every run repeat the same 2000 cases. Key lengths stop at 56 because only
    // the first 56 characters count, and start at 1 because an empty password gives no ciphertext.
    std::mt19937 random(20261213);
    std::uniform_int_distribution<int> textLength(0, 70);
    std::uniform_int_distribution<int> keyLength(1, 56);
    std::uniform_int_distribution<int> byte(0, 255);
    // One copy serves all rounds, which depends on test_encode restoring the loaded state before
    // each encryption.
    ScriptCopies copies;
    for (int round = 0; round < 2000; ++round) {
        QByteArray text(textLength(random), Qt::Uninitialized);
        QByteArray key(keyLength(random), Qt::Uninitialized);
        for (char& c : text) {
            c = char(byte(random));
        }
        for (char& c : key) {
            c = char(byte(random));
        }
        // ASSERT stops at the first mismatch, and the message holds the text and key in hex so
        // that the case can be rerun.
        ASSERT_EQ(copies.encrypt(QString::fromLatin1(text), QString::fromLatin1(key)),
                  opensslCiphertext(text, key))
            << "round " << round << ", text " << text.toHex().constData() << ", key "
            << key.toHex().constData();
    }
}

// ---------------------------------------------------------------------------
// Fast route against the literal one, on the inputs where they could part ways:
// codes above 255 in text and password, passwords past 56 characters, and texts
// that cross the fast route's runs of 256 blocks (2048 characters) and the host's
// 4096-character mark for long strings, as one-byte and as two-byte strings.

struct RandomInput
{
    const char* name;
    int cases;
    int minTextLength;
    int maxTextLength;
    char16_t maxTextCode;
    int maxPasswordLength;
    char16_t maxPasswordCode;
};

class FastMatchesLiteral : public ::testing::TestWithParam<RandomInput>
{};

TEST_P(FastMatchesLiteral, sameCiphertextAndDecryption)
{
    const RandomInput& in = GetParam();
    // The seed depends on the parameters, so each set gets its own inputs, and those inputs are
    // the same on every run.
    std::mt19937 random(7919 + in.cases + in.maxTextLength);
    std::uniform_int_distribution<int> textLength(in.minTextLength, in.maxTextLength);
    std::uniform_int_distribution<int> passwordLength(1, in.maxPasswordLength);
    ScriptCopies fast(ScriptCopies::Route::Fast);
    ScriptCopies literal(ScriptCopies::Route::Literal);
    for (int round = 0; round < in.cases; ++round) {
        const QString text = randomText(random, textLength(random), in.maxTextCode);
        const QString password = randomText(random, passwordLength(random), in.maxPasswordCode);
        const QString ciphertext = fast.encrypt(text, password);
        ASSERT_EQ(ciphertext, literal.encrypt(text, password)) << "round " << round;
        ASSERT_EQ(fast.decrypt(ciphertext, password), literal.decrypt(ciphertext, password))
            << "round " << round;

        // A second call in the same loaded copy keeps the first key and appends.
        const QStringList again{text.left(9), QStringLiteral("other password")};
        ASSERT_EQ(fast.call(QStringLiteral("pre_encodeblowfish"), again).value,
                  literal.call(QStringLiteral("pre_encodeblowfish"), again).value)
            << "round " << round;
    }
}

// acrossRuns spans 4090 to 8210 characters, which crosses 4096 and several multiples of 2048. The
// manyRuns sets go past 16384. Passwords stay ASCII so that the differences come from the text
// alone.
INSTANTIATE_TEST_SUITE_P(Random, FastMatchesLiteral,
                         ::testing::Values(RandomInput{"latin1", 60, 0, 40, 255, 56, 255},
                                           RandomInput{"wideCodes", 60, 0, 40, 0xFFFF, 56, 0xFFFF},
                                           RandomInput{"longPasswords", 40, 0, 24, 0x1FF, 90, 0xFFFF},
                                           RandomInput{"acrossRuns", 3, 4090, 8210, 0xFFFF, 20, 0x7F},
                                           RandomInput{"manyRuns", 3, 8185, 16400, 0xFFFF, 20, 0x7F},
                                           RandomInput{"manyRunsLatin1", 3, 8185, 16400, 255, 20, 0x7F}),
                         [](const ::testing::TestParamInfo<RandomInput>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------

struct PaddingCase
{
    int textLength;
    int digits;
};

class Padding : public ::testing::TestWithParam<PaddingCase>
{};

TEST_P(Padding, textIsPaddedWithNulsToWholeBlocks)
{
    const PaddingCase& p = GetParam();
    // The 18-character pattern includes codes 0xE9 and 0xFF, so bytes above 127 are padded too.
    // Taking left(textLength) of three copies covers every length used, up to 17.
    const QString text = QString::fromLatin1("Pad me, please: \xe9\xff").repeated(3).left(p.textLength);
    const cipher::ScriptResult result = encryptInFreshHost(text, QStringLiteral("secret"));
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    ASSERT_TRUE(result.hasValue);
    // Each 8-byte block gives 16 hex digits: 0 characters give 0 digits, 1 to 8 give 16, 9 to 16
    // give 32 and 17 give 48.
    EXPECT_EQ(result.value.size(), p.digits);
    EXPECT_EQ(result.value, opensslCiphertext(text.toLatin1(), "secret"));

    ScriptCopies copies;
    EXPECT_EQ(copies.decrypt(result.value, QStringLiteral("secret")), padded(text));
}

INSTANTIATE_TEST_SUITE_P(Lengths, Padding,
                         ::testing::Values(PaddingCase{0, 0}, PaddingCase{1, 16}, PaddingCase{7, 16},
                                           PaddingCase{8, 16}, PaddingCase{9, 32}, PaddingCase{16, 32},
                                           PaddingCase{17, 48}));

TEST(EncodeScript, emptyPasswordGivesNoValueAndLeavesCopyUnkeyed)
{
    const cipher::ScriptResult fresh = encryptInFreshHost(QStringLiteral("some text"), QString());
    EXPECT_TRUE(fresh.ok) << fresh.error.toStdString();
    EXPECT_FALSE(fresh.hasValue);

    ScriptCopies copies;
    // Called directly because encrypt would fail on the missing value. The eval afterwards shows
    // that bf_Init is still 0, the working table is still empty and the first constant entry is
    // still as loaded.
    const cipher::ScriptResult result =
        copies.call(QStringLiteral("test_encode"), {QStringLiteral("x"), QString()});
    EXPECT_TRUE(result.ok);
    EXPECT_FALSE(result.hasValue);
    EXPECT_EQ(
        copies.eval(QStringLiteral("[bf_Init, bf_P.length, const_bf_P[0] === 0x243F6A88].join()")).value,
        QStringLiteral("0,0,true"));
}

TEST(EncodeScript, singleNulPasswordIsAKey)
{
    const QString text = QStringLiteral("only the empty password is refused");
    // A single NUL character is a one-byte zero key, not an empty password.
    const cipher::ScriptResult result = encryptInFreshHost(text, QString(QChar(0)));
    ASSERT_TRUE(result.hasValue);
    EXPECT_EQ(result.value, opensslCiphertext(text.toLatin1(), QByteArray(1, '\0')));
}

TEST(EncodeScript, equalAlignedGroupsGiveEqualBlocksAndOnlyUppercaseHex)
{
    // The two 8-character "SameSame" blocks are encrypted alone, with no chaining, so their
    // ciphertext blocks must match. The 256 following codes put every Latin-1 value through the
    // hex check.
    QString text = QStringLiteral("SameSameSameSame");
    for (int c = 0; c < 256; ++c) {
        text += QChar(c);
    }
    ScriptCopies copies;
    const QString ciphertext = copies.encrypt(text, QStringLiteral("pa55word"));
    EXPECT_EQ(ciphertext.mid(0, 16), ciphertext.mid(16, 16));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]*$")).match(ciphertext).hasMatch())
        << ciphertext.toStdString();
}

TEST(EncodeScript, wrongPasswordDecryptsToOtherTextOfSameLength)
{
    ScriptCopies copies;
    // 24 characters make three whole blocks, so no padding is added and the lengths can be
    // compared directly.
    const QString text = QStringLiteral("The quick brown fox!!!!!");
    const QString plain =
        copies.decrypt(copies.encrypt(text, QStringLiteral("right one")), QStringLiteral("wrong one"));
    EXPECT_EQ(plain.size(), text.size());
    EXPECT_NE(plain, text);
}

// Password pairs that must key the cipher alike, or must not.
struct PasswordPair
{
    const char* name;
    QString first;
    QString second;
    bool same;
};

class PasswordKeys : public ::testing::TestWithParam<PasswordPair>
{};

TEST_P(PasswordKeys, keyAlikeOrNot)
{
    const PasswordPair& p = GetParam();
    ScriptCopies copies;
    const QString text = QStringLiteral("Every page needs a good password.");
    // Both encryptions go through the same copy, which test_encode resets before each one.
    const QString first = copies.encrypt(text, p.first);
    const QString second = copies.encrypt(text, p.second);
    EXPECT_EQ(first == second, p.same);
}

// 10 digits, 26 lower-case letters and 20 upper-case letters, 56 characters in all.
const QString fiftySix = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRST");

// "x" and "xxxx" match because the key bytes are used cyclically. Likewise "abc" repeated 18 times
// is 54 characters, still a whole repeat within 56. In highPartCarriesUp, code 0x100 adds 1 to the
// 0x01 before it, giving bytes 02 00 05 06. In highPartOfTopByteLost, code 0x101 is first in its
// word, so its high part is dropped and the byte is 0x01.
INSTANTIATE_TEST_SUITE_P(
    Cases, PasswordKeys,
    ::testing::Values(PasswordPair{"oneCharacterRepeats", QStringLiteral("x"), QStringLiteral("xxxx"), true},
                      PasswordPair{"repeatedWithin56", QStringLiteral("abc"),
                                   QStringLiteral("abc").repeated(18), true},
                      PasswordPair{"onlyFirst56Count", fiftySix, fiftySix + QStringLiteral("tail"), true},
                      PasswordPair{"the56thCounts", fiftySix, fiftySix.left(55) + QStringLiteral("!"), false},
                      PasswordPair{"oneLetterDiffers", QStringLiteral("abc"), QStringLiteral("abd"), false},
                      // A code above 255 adds its high part into the byte before it in the word,
                      // and what passes the word's top byte is lost.
                      PasswordPair{"highPartCarriesUp", QString::fromUtf16(u"\x01\x100\x05\x06"),
                                   QString::fromUtf16(u"\x02\x00\x05\x06", 4), true},
                      PasswordPair{"highPartOfTopByteLost", QString::fromUtf16(u"\x101\x02\x03\x04"),
                                   QString::fromUtf16(u"\x01\x02\x03\x04"), true}),
    [](const ::testing::TestParamInfo<PasswordPair>& info) { return std::string(info.param.name); });

TEST(EncodeScript, highPasswordCodesMatchBlowfishOnTheCarriedBytes)
{
    const QString text = QStringLiteral("carry");
    const QString password = QString::fromUtf16(u"\x01\x100\x05\x06");
    // The carried bytes: the 0x01 plus the high part of 0x100 gives 0x02, followed by the low byte
    // 0x00.
    const QByteArray key("\x02\x00\x05\x06", 4);
    EXPECT_EQ(encryptInFreshHost(text, password).value, opensslCiphertext(text.toLatin1(), key));
}

// A text code above 255 adds its high part into the next character of its group
// of four; past the fourth character it is lost.
struct HighTextCode
{
    const char* name;
    QString text;
    QString decrypted;
};

class HighTextCodes : public ::testing::TestWithParam<HighTextCode>
{};

TEST_P(HighTextCodes, decryptAsTheCarriedCharacters)
{
    const HighTextCode& h = GetParam();
    ScriptCopies copies;
    const QString ciphertext = copies.encrypt(h.text, QStringLiteral("secret"));
    EXPECT_EQ(copies.decrypt(ciphertext, QStringLiteral("secret")), h.decrypted);
    // The ciphertext equals OpenSSL's on the carried characters, so the carry is applied before
    // encryption and decryption cannot undo it.
    EXPECT_EQ(ciphertext, opensslCiphertext(h.decrypted.toLatin1(), "secret"));
}

// In firstOfGroup, 0x100 leaves NUL and turns 'b' into 'c'. In fourthOfGroup, the high part is
// lost at the end of the group. In secondHalf, 0x141 at index 5 leaves 'A' and turns 'g' into 'h'.
INSTANTIATE_TEST_SUITE_P(Cases, HighTextCodes,
                         ::testing::Values(HighTextCode{"firstOfGroup",
                                                        QString::fromUtf16(u"\x100"
                                                                           u"bcdefgh"),
                                                        QString::fromUtf16(u"\0ccdefgh", 8)},
                                           HighTextCode{"fourthOfGroup",
                                                        QString::fromUtf16(u"abc\x100"
                                                                           u"efgh"),
                                                        QString::fromUtf16(u"abc\0efgh", 8)},
                                           HighTextCode{"secondHalf", QString::fromUtf16(u"abcde\x141gh"),
                                                        QString::fromUtf16(u"abcdeAhh")}),
                         [](const ::testing::TestParamInfo<HighTextCode>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------

struct ScriptFact
{
    const char* name;
    const char* expression;
    QString expected;
};

class LoadedScript : public ::testing::TestWithParam<ScriptFact>
{};

TEST_P(LoadedScript, holds)
{
    // A bare host holding only the encoding script, with no test helpers, so the facts describe
    // the script exactly as loaded.
    cipher::ScriptHost host;
    ASSERT_TRUE(host.addCode(cipher::encoding_script()).ok);
    const cipher::ScriptResult result = host.eval(QString::fromLatin1(GetParam().expression));
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.value, GetParam().expected);
}

// keyingUsesInitialTablesThemselves shows that initialize_blowfish returns 1 and makes the working
// tables the very same arrays as the constant ones, then changes them. preEncodeKeepsItsValues
// shows that pre_encodeblowfish leaves its inputs and its result in globals.
INSTANTIATE_TEST_SUITE_P(
    Globals, LoadedScript,
    ::testing::Values(
        ScriptFact{"unsetGlobals", "[typeof inpdata, typeof passwd, typeof outstr, outdata === ''].join()",
                   QStringLiteral("undefined,undefined,undefined,true")},
        ScriptFact{"numbers", "[bf_Init, maxKeyBytes, bf_N, xl_par, xr_par].join()",
                   QStringLiteral("0,56,16,0,0")},
        ScriptFact{
            "initialTables",
            "[const_bf_P.length, const_bf_S0.length, const_bf_S1.length, const_bf_S2.length,"
            " const_bf_S3.length, const_bf_P[0] === 0x243F6A88, const_bf_S3[255] === 0x3AC372E6].join()",
            QStringLiteral("18,256,256,256,256,true,true")},
        ScriptFact{"workingTablesEmpty",
                   "[bf_P.length, bf_S0.length, bf_S1.length, bf_S2.length, bf_S3.length].join()",
                   QStringLiteral("0,0,0,0,0")},
        ScriptFact{"functions",
                   "['pre_encodeblowfish', 'encodeblowfish', 'decodeblowfish', 'myescape', 'myunescape',"
                   " 'wordbyte0', 'wordbyte1', 'wordbyte2', 'wordbyte3', 'xor', 'wordescape', 'wordunescape',"
                   " 'bf_Round', 'blowfish_encipher', 'blowfish_decipher', 'initialize_blowfish']"
                   ".every(function (name) { return typeof this[name] === 'function'; }, this)",
                   QStringLiteral("true")},
        ScriptFact{"keyingUsesInitialTablesThemselves",
                   "passwd = 'secret'; [initialize_blowfish(), bf_P === const_bf_P, bf_S0 === const_bf_S0,"
                   " bf_S1 === const_bf_S1, bf_S2 === const_bf_S2, bf_S3 === const_bf_S3,"
                   " const_bf_P[0] !== 0x243F6A88].join()",
                   QStringLiteral("1,true,true,true,true,true,true")},
        ScriptFact{"preEncodeKeepsItsValues",
                   "var r = pre_encodeblowfish('abc', 'secret');"
                   " [inpdata === 'abc', passwd === 'secret', outstr === r, outdata === r].join()",
                   QStringLiteral("true,true,true,true")}),
    [](const ::testing::TestParamInfo<ScriptFact>& info) { return std::string(info.param.name); });

// myescape continues digits past F: 256 has the high digit 16, written G, and 0x1A3 gives Q3.
// myunescape accepts lower case. wordbyte0 is the most significant byte. xor reduces to unsigned
// 32 bits, so -1 gives 4294967295 and 4294967301 becomes 5, and 5 xor 3 is 6. wordescape writes
// the least significant byte first, so 'G0000000' reads back as 256. Values above 2^31 check
// unsigned handling in the cipher, and the last fact rebuilds the 16 rounds from bf_Round.
INSTANTIATE_TEST_SUITE_P(
    Helpers, LoadedScript,
    ::testing::Values(
        ScriptFact{"myescape", "myescape('\\x00\\x09\\x0a\\xff')", QStringLiteral("00090AFF")},
        ScriptFact{"myescapeAbove255", "myescape(String.fromCharCode(256, 0x1A3))", QStringLiteral("G0Q3")},
        ScriptFact{"myunescapeAnyCase", "myunescape('414a4B')", QStringLiteral("AJK")},
        ScriptFact{"wordbytes",
                   "[wordbyte0(0x12345678), wordbyte1(0x12345678), wordbyte2(0x12345678),"
                   " wordbyte3(0x12345678)].join()",
                   QStringLiteral("18,52,86,120")},
        ScriptFact{"xorIsUnsigned", "[xor(0xFFFFFFFF, 0x0F0F0F0F), xor(-1, 0), xor(4294967301, 3)].join()",
                   QStringLiteral("4042322160,4294967295,6")},
        ScriptFact{"wordescapeLeastFirst", "wordescape(0x12345678)", QStringLiteral("78563412")},
        ScriptFact{"wordunescape", "[wordunescape('78563412'), wordunescape('G0000000')].join()",
                   QStringLiteral("305419896,256")},
        ScriptFact{"decipherInvertsEncipher",
                   "passwd = 'secret'; initialize_blowfish(); xl_par = 4000000000; xr_par = 2;"
                   " blowfish_encipher(); var changed = xl_par !== 4000000000;"
                   " blowfish_decipher(); [changed, xl_par, xr_par].join()",
                   QStringLiteral("true,4000000000,2")},
        ScriptFact{"roundMatchesEncipher",
                   "passwd = 'secret'; initialize_blowfish(); xl_par = 123456789; xr_par = 987654321;"
                   " var l = xor(xl_par, bf_P[0]), r = xr_par;"
                   " for (var n = 1; n <= 16; n += 2) { r = bf_Round(r, l, n); l = bf_Round(l, r, n + 1); }"
                   " blowfish_encipher(); [xl_par === xor(r, bf_P[17]), xr_par === l].join()",
                   QStringLiteral("true,true")}),
    [](const ::testing::TestParamInfo<ScriptFact>& info) { return std::string(info.param.name); });

TEST(EncodeScript, textIsPlainAsciiWithoutClosingScriptTag)
{
    // The script must be plain ASCII and must not contain "</script" in any case, since that
    // sequence ends an HTML script element.
    const QString script = cipher::encoding_script();
    ASSERT_FALSE(script.isEmpty());
    for (const QChar c : script) {
        ASSERT_LT(c.unicode(), 128) << "non-ASCII character in the encoding script";
    }
    EXPECT_FALSE(script.contains(QLatin1String("</script"), Qt::CaseInsensitive));
}

} // namespace
