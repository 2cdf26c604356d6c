// SPDX-License-Identifier: MIT
// The second format's primitives against published vectors: AES-256-GCM from the GCM paper's test
// cases 13 to 18 (McGrew and Viega; also NIST SP 800-38D's examples), PBKDF2-HMAC-SHA-256 from RFC 7914
// section 11 and the widely used RFC 6070-style set, HMAC-SHA-256 from RFC 4231.

#include "cipher/AesGcm.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <string>

namespace {

// Spaces are removed first, so grouped hex such as the PBKDF2 keys parses the same as unbroken
// hex.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// ---- AES-256-GCM ----

struct GcmCase
{
    // Every field is hex, and an empty string means empty input, as in case 13, where the output
    // is the 16-byte tag alone.
    const char* name;
    const char* key;
    const char* iv;
    const char* plaintext;
    const char* aad;
    const char* ciphertext;
    const char* tag;
};

// Shared by cases 15 to 18. Each of its two literal pieces is 32 bytes.
const char* const kKey15 = "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308";
const char* const kPlain15 = "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                             "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255";
// kPlain15 cut to 60 bytes, so the last block is 12 bytes long.
const char* const kPlain16 = "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                             "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39";
// 20 bytes, so the associated data also ends in a partial block.
const char* const kAad16 = "feedfacedeadbeeffeedfacedeadbeefabaddad2";

class Gcm : public ::testing::TestWithParam<GcmCase>
{};

TEST_P(Gcm, sealGivesThePublishedCiphertextAndTag_openGivesThePlaintextBack)
{
    const GcmCase& c = GetParam();
    // seal returns the ciphertext followed by the tag, and open takes that same concatenation.
    // Comparing the hex forms gives readable failure messages.
    const QByteArray expected = hex(c.ciphertext) + hex(c.tag);

    const cipher::BytesResult sealed =
        cipher::aes256gcm_seal(hex(c.key), hex(c.iv), hex(c.plaintext), hex(c.aad));
    ASSERT_TRUE(sealed.ok()) << sealed.error().toStdString();
    EXPECT_EQ(sealed.value().toHex(), expected.toHex());

    const cipher::BytesResult opened = cipher::aes256gcm_open(hex(c.key), hex(c.iv), expected, hex(c.aad));
    ASSERT_TRUE(opened.ok()) << opened.error().toStdString();
    EXPECT_EQ(opened.value().toHex(), hex(c.plaintext).toHex());
}

// One object for many chunks: each seal and open under the key set up once gives the published bytes, also
// after another chunk went through it, and a changed associated data or tag fails.
TEST_P(Gcm, chunksUnderOneKey_giveThePublishedBytes_chunkAfterChunk)
{
    const GcmCase& c = GetParam();
    const QByteArray plain = hex(c.plaintext);
    const QByteArray expected = hex(c.ciphertext) + hex(c.tag);
    // The key is set up once here and ok() is checked before any chunk is processed.
    cipher::AesGcmChunks chunks(hex(c.key));
    ASSERT_TRUE(chunks.ok()) << chunks.error().toStdString();
    // Two rounds show that a finished chunk leaves nothing in the object that changes the next
    // one.
    for (int round = 0; round < 2; ++round) {
        // The caller's buffer needs room for the ciphertext plus kGcmTagBytes of tag. seal and
        // open report success with an empty error string.
        QByteArray sealed(plain.size() + cipher::kGcmTagBytes, '\0');
        ASSERT_TRUE(
            chunks.seal(hex(c.iv), hex(c.aad), plain.constData(), plain.size(), sealed.data()).isEmpty());
        EXPECT_EQ(sealed.toHex(), expected.toHex()) << "round " << round;

        QByteArray opened(plain.size(), '\0');
        // The length passed is that of the plaintext, and open reads the tag from the bytes after
        // it.
        ASSERT_TRUE(
            chunks.open(hex(c.iv), hex(c.aad), expected.constData(), plain.size(), opened.data()).isEmpty());
        EXPECT_EQ(opened.toHex(), plain.toHex());
        EXPECT_FALSE(
            chunks.open(hex(c.iv), hex(c.aad) + 'x', expected.constData(), plain.size(), opened.data())
                .isEmpty());
        // Flipping the low bit of the last byte changes only the tag.
        QByteArray changed = expected;
        changed[changed.size() - 1] = char(changed[changed.size() - 1] ^ 1);
        EXPECT_FALSE(
            chunks.open(hex(c.iv), hex(c.aad), changed.constData(), plain.size(), opened.data()).isEmpty());
    }
    // A 16-byte key is refused when the object is built.
    EXPECT_FALSE(cipher::AesGcmChunks(QByteArray(16, 'k')).ok());
}

// The test names come from the case names, so a failure names its vector. Cases 17 and 18 use
// 8-byte and 60-byte IVs, so IVs other than 12 bytes must work too.
INSTANTIATE_TEST_SUITE_P(
    PublishedVectors, Gcm,
    ::testing::Values(
        GcmCase{"case13_emptyText", "0000000000000000000000000000000000000000000000000000000000000000",
                "000000000000000000000000", "", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
        GcmCase{"case14_oneZeroBlock", "0000000000000000000000000000000000000000000000000000000000000000",
                "000000000000000000000000", "00000000000000000000000000000000", "",
                "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
        GcmCase{"case15_fourBlocks", kKey15, "cafebabefacedbaddecaf888", kPlain15, "",
                "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
                "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad",
                "b094dac5d93471bdec1a502270e3cc6c"},
        GcmCase{"case16_partialBlockWithAad", kKey15, "cafebabefacedbaddecaf888", kPlain16, kAad16,
                "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
                "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662",
                "76fc6ece0f4e1768cddf8853bb2d551b"},
        GcmCase{"case17_eightByteIv", kKey15, "cafebabefacedbad", kPlain16, kAad16,
                "c3762df1ca787d32ae47c13bf19844cbaf1ae14d0b976afac52ff7d79bba9de0"
                "feb582d33934a4f0954cc2363bc73f7862ac430e64abe499f47c9b1f",
                "3a337dbf46a792c45e454913fe2ea8f2"},
        GcmCase{"case18_sixtyByteIv", kKey15,
                "9313225df88406e555909c5aff5269aa6a7a9538534f7da1e4c303d2a318a728"
                "c3c0c95156809539fcf0e2429a6b525416aedbf5a0de6a57a637b39b",
                kPlain16, kAad16,
                "5a8def2f0c9e53f1f75d7853659e2a20eeb2b22aafde6419a058ab4f6f746bf4"
                "0fc0c3b780f244452da3ebf1c5d82cdea2418997200ef82e44ae7e3f",
                "a44a8266ee1c8eb0c8b5d4cf5ae9f19a"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every way the sealed text of case 16 can be wrong is caught by the tag.
TEST(GcmOpen, anyChangedByteKeyIvOrAad_failsTheTagCheck)
{
    // The inputs of case 16, with a partial last block and associated data.
    const QByteArray key = hex(kKey15);
    const QByteArray iv = hex("cafebabefacedbaddecaf888");
    const QByteArray aad = hex(kAad16);
    const cipher::BytesResult sealed = cipher::aes256gcm_seal(key, iv, hex(kPlain16), aad);
    ASSERT_TRUE(sealed.ok());

    // Each of the 76 bytes of the ciphertext and tag is flipped in turn, and every change must
    // fail to open.
    for (qsizetype at = 0; at < sealed.value().size(); ++at) {
        QByteArray changed = sealed.value();
        changed[at] = char(changed[at] ^ 0x01);
        EXPECT_FALSE(cipher::aes256gcm_open(key, iv, changed, aad).ok()) << "byte " << at;
    }
    QByteArray otherKey = key;
    // Flips the top bit of the last key byte.
    otherKey[31] = char(otherKey[31] ^ 0x80);
    QByteArray otherIv = iv;
    otherIv[0] = char(otherIv[0] ^ 0x01);
    EXPECT_FALSE(cipher::aes256gcm_open(otherKey, iv, sealed.value(), aad).ok());
    EXPECT_FALSE(cipher::aes256gcm_open(key, otherIv, sealed.value(), aad).ok());
    EXPECT_FALSE(cipher::aes256gcm_open(key, iv, sealed.value(), aad + 'x').ok());
    // Removing or adding one byte shifts where the tag is taken from, so both must fail.
    EXPECT_FALSE(cipher::aes256gcm_open(key, iv, sealed.value().chopped(1), aad).ok());
    EXPECT_FALSE(cipher::aes256gcm_open(key, iv, sealed.value() + '\0', aad).ok());

    // 15 bytes are fewer than one tag, so the result must be an error with a message rather than
    // an empty success.
    const cipher::BytesResult tooShort = cipher::aes256gcm_open(key, iv, sealed.value().left(15), aad);
    EXPECT_FALSE(tooShort.ok());
    EXPECT_FALSE(tooShort.error().isEmpty());
}

// Large pages are sealed in their own buffer: the same bytes as a separate copy, whatever the size, also
// for a text that shares its buffer with another.
TEST(GcmSealInPlace, givesWhatSealGives)
{
    const QByteArray key = hex(kKey15);
    const QByteArray iv = hex("cafebabefacedbaddecaf888");
    // The sizes run from empty and partial blocks up to 1 MiB and 1 MiB plus 5 bytes.
    for (const qsizetype size :
         {qsizetype(0), qsizetype(1), qsizetype(17), qsizetype(1) << 20, (qsizetype(1) << 20) + 5}) {
        QByteArray text(size, Qt::Uninitialized);
        // A fixed pattern that wraps modulo 256.
        for (qsizetype i = 0; i < size; ++i)
            text[i] = char(i * 7 + 3);
        const cipher::BytesResult sealed = cipher::aes256gcm_seal(key, iv, text, hex(kAad16));
        ASSERT_TRUE(sealed.ok());
        QByteArray data = text; // shared until written: the copy must stay the plain text
        // The checks below show that sealing in place leaves text unchanged, so sealing must not
        // write into the buffer text shares. Its output must also open back to text.
        ASSERT_TRUE(cipher::aes256gcm_seal_in_place(key, iv, data, hex(kAad16)).ok()) << size;
        EXPECT_EQ(data, sealed.value()) << size;
        EXPECT_EQ(text.size(), size);
        EXPECT_EQ(cipher::aes256gcm_open(key, iv, data, hex(kAad16)).value(), text) << size;
    }
    QByteArray data("text");
    // The call without associated data still refuses a 16-byte key.
    EXPECT_FALSE(cipher::aes256gcm_seal_in_place(QByteArray(16, 'k'), iv, data).ok());
}

TEST(GcmArguments, wrongKeyOrIvLengths_areErrorsNotCrashes)
{
    const QByteArray iv(12, '\0');
    // The other AES key sizes (16 and 24) and lengths one off 32 are all refused, each with a
    // message that names 32 bytes.
    for (const int size : {0, 16, 24, 31, 33}) {
        const cipher::BytesResult sealed = cipher::aes256gcm_seal(QByteArray(size, 'k'), iv, "text");
        EXPECT_FALSE(sealed.ok()) << size;
        EXPECT_TRUE(sealed.error().contains(QStringLiteral("32 bytes"))) << sealed.error().toStdString();
        EXPECT_FALSE(cipher::aes256gcm_open(QByteArray(size, 'k'), iv, QByteArray(20, 'x')).ok()) << size;
    }
    // An empty IV is refused even with a correct key.
    EXPECT_FALSE(cipher::aes256gcm_seal(QByteArray(32, 'k'), {}, "text").ok());
}

// ---- PBKDF2-HMAC-SHA-256 ----

struct Pbkdf2Case
{
    const char* name;
    // QByteArray rather than const char*, so that passwords and salts holding NUL keep their full
    // length, as in QByteArray("pass\0word", 9).
    QByteArray password;
    QByteArray salt;
    int iterations;
    const char* key;
};

class Pbkdf2 : public ::testing::TestWithParam<Pbkdf2Case>
{};

TEST_P(Pbkdf2, givesThePublishedKey)
{
    const Pbkdf2Case& c = GetParam();
    const QByteArray expected = hex(c.key);
    const cipher::BytesResult key =
        cipher::pbkdf2_sha256(c.password, c.salt, c.iterations, int(expected.size()));
    ASSERT_TRUE(key.ok()) << key.error().toStdString();
    EXPECT_EQ(key.value().toHex(), expected.toHex());
}

INSTANTIATE_TEST_SUITE_P(
    PublishedVectors, Pbkdf2,
    ::testing::Values(
        Pbkdf2Case{
            "rfc7914_passwd_salt_1", "passwd", "salt", 1,
            "55 ac 04 6e 56 e3 08 9f ec 16 91 c2 25 44 b6 05 f9 41 85 21 6d de 04 65 e6 8b 9d 57 c2 0d ac bc"
            "49 ca 9c cc f1 79 b6 45 99 16 64 b3 9d 77 ef 31 7c 71 b8 45 b1 e3 0b d5 09 11 20 41 d3 a1 97 "
            "83"},
        Pbkdf2Case{
            "rfc7914_Password_NaCl_80000", "Password", "NaCl", 80000,
            "4d dc d8 f6 0b 98 be 21 83 0c ee 5e f2 27 01 f9 64 1a 44 18 d0 4c 04 14 ae ff 08 87 6b 34 ab 56"
            "a1 d4 25 a1 22 58 33 54 9a db 84 1b 51 c9 b3 17 6a 27 2b de bb a1 d0 78 47 8f 62 b3 97 f3 3c "
            "8d"},
        Pbkdf2Case{"password_salt_1", "password", "salt", 1,
                   "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
        Pbkdf2Case{"password_salt_2", "password", "salt", 2,
                   "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
        Pbkdf2Case{"password_salt_4096", "password", "salt", 4096,
                   "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
        Pbkdf2Case{"longPasswordAndSalt_40Bytes", "passwordPASSWORDpassword",
                   "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
                   "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9"},
        Pbkdf2Case{"nulBytes_16Bytes", QByteArray("pass\0word", 9), QByteArray("sa\0lt", 5), 4096,
                   "89b69d0516f829893c696226650a8687"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every length of password around HMAC's block (a longer one is hashed first), of salt and of key (around
// SHA-256's digest, where a second block of the key begins), against OpenSSL's own PBKDF2.
struct Pbkdf2Shape
{
    int passwordBytes;
    int saltBytes;
    int iterations;
    int keyBytes;
};

class Pbkdf2AgainstOpenSsl : public ::testing::TestWithParam<Pbkdf2Shape>
{};

TEST_P(Pbkdf2AgainstOpenSsl, givesOpenSslsKey)
{
    const Pbkdf2Shape& shape = GetParam();
    QByteArray password(shape.passwordBytes, Qt::Uninitialized);
    // Fixed patterns that wrap modulo 256, so every run gets the same bytes.
    for (int i = 0; i < password.size(); ++i)
        password[i] = char(i * 37 + 11);
    QByteArray salt(shape.saltBytes, Qt::Uninitialized);
    for (int i = 0; i < salt.size(); ++i)
        salt[i] = char(i * 91 + 5);
    QByteArray expected(shape.keyBytes, '\0');
    // OpenSSL returns 1 on success, and its output is the reference.
    ASSERT_EQ(PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                                reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()),
                                shape.iterations, EVP_sha256(), shape.keyBytes,
                                reinterpret_cast<unsigned char*>(expected.data())),
              1);
    const cipher::BytesResult key = cipher::pbkdf2_sha256(password, salt, shape.iterations, shape.keyBytes);
    ASSERT_TRUE(key.ok()) << key.error().toStdString();
    EXPECT_EQ(key.value().toHex(), expected.toHex());
}

// The shapes cover an empty password and an empty salt, passwords of 63, 64 and 65 bytes, and keys
// of 1, 31, 32, 33, 64, 65 and 100 bytes. One shape runs 100000 iterations.
INSTANTIATE_TEST_SUITE_P(Shapes, Pbkdf2AgainstOpenSsl,
                         ::testing::Values(Pbkdf2Shape{0, 16, 3, 32}, Pbkdf2Shape{1, 0, 1, 32},
                                           Pbkdf2Shape{15, 16, 1000, 32}, Pbkdf2Shape{63, 16, 2, 31},
                                           Pbkdf2Shape{64, 16, 2, 33}, Pbkdf2Shape{65, 16, 2, 64},
                                           Pbkdf2Shape{200, 100, 5, 100}, Pbkdf2Shape{32, 55, 7, 1},
                                           Pbkdf2Shape{32, 56, 7, 65}, Pbkdf2Shape{16, 16, 100000, 32}),
                         [](const ::testing::TestParamInfo<Pbkdf2Shape>& info) {
                             // For example "password64_salt16_rounds2_key33".
                             const Pbkdf2Shape& s = info.param;
                             return "password" + std::to_string(s.passwordBytes) + "_salt" +
                                    std::to_string(s.saltBytes) + "_rounds" + std::to_string(s.iterations) +
                                    "_key" + std::to_string(s.keyBytes);
                         });

TEST(Pbkdf2Arguments, noIterationsOrNoLength_isAnError)
{
    // Zero iterations and a zero-length key are both errors, not empty results.
    EXPECT_FALSE(cipher::pbkdf2_sha256("password", "salt", 0, 32).ok());
    EXPECT_FALSE(cipher::pbkdf2_sha256("password", "salt", 1, 0).ok());
}

TEST(HmacSha256, rfc4231Case2)
{
    // The key comes first and the message second.
    const cipher::BytesResult mac = cipher::hmac_sha256("Jefe", "what do ya want for nothing?");
    ASSERT_TRUE(mac.ok());
    EXPECT_EQ(mac.value().toHex(),
              QByteArray("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"));
}

TEST(RandomBytes, givesTheCountAsked_andNeverTheSameTwice)
{
    const cipher::BytesResult a = cipher::random_bytes(16);
    const cipher::BytesResult b = cipher::random_bytes(16);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(a.value().size(), 16);
    // Two equal 16-byte draws would have odds of 2^-128, so equality means the generator is not
    // random.
    EXPECT_NE(a.value(), b.value());
    EXPECT_TRUE(cipher::random_bytes(0).ok());
    // Zero bytes is a valid request, but a negative count is an error.
    EXPECT_FALSE(cipher::random_bytes(-1).ok());
}

} // namespace
