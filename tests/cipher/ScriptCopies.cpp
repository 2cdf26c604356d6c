// SPDX-License-Identifier: MIT
#include "ScriptCopies.h"

#include "cipher/Scripts.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Added after the other scripts, so test_pristine copies the constant tables as loaded and before
// any keying. Keying writes into the const_bf_ arrays themselves, so test_fresh hands out new
// copies of the snapshots, empties the working tables and resets the globals a loaded script
// starts with. Without it, a second encryption would start from tables keyed by the first.
// test_decode sets the globals decodeblowfish reads and returns outdata.
const char* const freshCopyHelpers = R"(
var test_pristine = [const_bf_P.slice(), const_bf_S0.slice(), const_bf_S1.slice(),
                     const_bf_S2.slice(), const_bf_S3.slice()];
function test_fresh() {
    const_bf_P = test_pristine[0].slice();
    const_bf_S0 = test_pristine[1].slice();
    const_bf_S1 = test_pristine[2].slice();
    const_bf_S2 = test_pristine[3].slice();
    const_bf_S3 = test_pristine[4].slice();
    bf_P = []; bf_S0 = []; bf_S1 = []; bf_S2 = []; bf_S3 = [];
    inpdata = undefined; passwd = undefined; outstr = undefined; outdata = "";
    bf_Init = 0; xl_par = 0; xr_par = 0;
}
function test_encode(text, password) {
    test_fresh();
    return pre_encodeblowfish(text, password);
}
function test_decode(ciphertext, password) {
    test_fresh();
    inpdata = ciphertext;
    passwd = password;
    decodeblowfish();
    return outdata;
}
)";

// A resource that cannot be opened gives an empty string, which the constructor reports as a test
// failure.
QString literalScript()
{
    QFile file(QStringLiteral(":/test/literal_encode.js"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

cipher::ScriptResult encryptInFreshHost(const QString& text, const QString& password)
{
    cipher::ScriptHost host;
    const cipher::ScriptResult loaded = host.addCode(cipher::encoding_script());
    // A script that fails to load returns its own result, error included, and nothing is called.
    if (!loaded.ok) {
        return loaded;
    }
    cipher::ScriptResult result = host.call(QStringLiteral("pre_encodeblowfish"), {text, password});
    host.reset();
    return result;
}

ScriptCopies::ScriptCopies(Route route)
{
    // The literal script is added after the fast one so that its functions are the ones in use.
    // The helpers are added last so that their snapshot holds the tables as loaded.
    const cipher::ScriptResult fast = m_host.addCode(cipher::encoding_script());
    EXPECT_TRUE(fast.ok) << fast.error.toStdString();
    if (route == Route::Literal) {
        const QString literal = literalScript();
        EXPECT_FALSE(literal.isEmpty());
        const cipher::ScriptResult loaded = m_host.addCode(literal);
        EXPECT_TRUE(loaded.ok) << loaded.error.toStdString();
    }
    const cipher::ScriptResult helpers = m_host.addCode(QString::fromLatin1(freshCopyHelpers));
    EXPECT_TRUE(helpers.ok) << helpers.error.toStdString();
}

QString ScriptCopies::encrypt(const QString& text, const QString& password)
{
    const cipher::ScriptResult result = m_host.call(QStringLiteral("test_encode"), {text, password});
    EXPECT_TRUE(result.ok) << result.error.toStdString();
    // An empty password gives no value and fails here, so tests of that case use call instead.
    EXPECT_TRUE(result.hasValue);
    return result.value;
}

QString ScriptCopies::decrypt(const QString& ciphertext, const QString& password)
{
    const cipher::ScriptResult result = m_host.call(QStringLiteral("test_decode"), {ciphertext, password});
    EXPECT_TRUE(result.ok) << result.error.toStdString();
    return result.value;
}

// eval and call skip test_fresh, so they see the globals the last call left.
cipher::ScriptResult ScriptCopies::eval(const QString& expression)
{
    return m_host.eval(expression);
}

cipher::ScriptResult ScriptCopies::call(const QString& function, const QStringList& arguments)
{
    return m_host.call(function, arguments);
}

// Upper-case hex with two digits per byte: the bytes 0x0A and 0xFF give "0AFF", the same form the
// script writes.
QString latin1Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}
