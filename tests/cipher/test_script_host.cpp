// SPDX-License-Identifier: MIT
// The script host: time limit, no UI, errors as values, reset, and
// arguments passed as values rather than spliced into source.

#include "ScriptCopies.h"
#include "cipher/ScriptHost.h"
#include "cipher/Scripts.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using Backend = cipher::ScriptHost::Backend;

// Turns a backend into the text the parameterized suites below use as the prefix of each generated
// test name.
std::string backendLabel(Backend backend)
{
    return cipher::ScriptHost::backendName(backend).toStdString();
}

// Every script failure comes back as a value carrying the engine's message.
struct FailureCase
{
    const char* name;
    // If call is null the code is run with eval instead of being added with addCode.
    const char* code;    // added first
    const char* call;    // then called, when set; otherwise the code is evaluated
    const char* message; // a pattern the error text matches (the engines word some errors differently)
};

// Every backend from ScriptHost::backends() is crossed with every FailureCase below, so each
// engine must report each kind of failure.
class Failures : public ::testing::TestWithParam<std::tuple<Backend, FailureCase>>
{};

// Each failure must come back as a result with ok and hasValue both false, and an error text
// matching the case's pattern. The final eval checks that one failure leaves the same host able to
// run more code.
TEST_P(Failures, comeBackAsErrorValues)
{
    const FailureCase& f = std::get<1>(GetParam());
    cipher::ScriptHost host(cipher::ScriptHost::Engine::Warm, std::get<0>(GetParam()));
    cipher::ScriptResult result;
    if (f.call) {
        ASSERT_TRUE(host.addCode(QString::fromLatin1(f.code)).ok);
        // The single argument "argument" is what the thrown messages echo: 'bad ' + s becomes "bad
        // argument", which is why the patterns end in that word.
        result = host.call(QString::fromLatin1(f.call), {QStringLiteral("argument")});
    } else {
        result = host.eval(QString::fromLatin1(f.code));
    }
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.hasValue);
    EXPECT_TRUE(result.error.contains(QRegularExpression(QString::fromLatin1(f.message))))
        << result.error.toStdString();

    // The host stays usable.
    EXPECT_EQ(host.eval(QStringLiteral("6 * 7")).value, QStringLiteral("42"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Failures,
    ::testing::Combine(
        ::testing::ValuesIn(cipher::ScriptHost::backends()),
        ::testing::Values(
            FailureCase{"syntaxError", "var a = 1;\nvar b = (;", nullptr, "^Line 2: SyntaxError"},
            FailureCase{"thrownError", "function f(s) {\n  throw new TypeError('bad ' + s);\n}", "f",
                        "^Line 2: TypeError: bad argument$"},
            FailureCase{"thrownString", "function f(s) { throw 'plain ' + s; }", "f", "plain argument"},
            FailureCase{"referenceError", "nosuchname + 1", nullptr, "ReferenceError"},
            FailureCase{"missingFunction", "var f = 3;", "f", "f is not a function"},
            // The host runs with small stacks: running out must be an error, not a crash.
            FailureCase{"endlessRecursion", "function f(n) { return f(n + 1) + 1; }", "f",
                        "RangeError|InternalError: too much recursion"})),
    [](const auto& info) {
        // Names come out as "<backend>_<case name>".
        return backendLabel(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
    });

// Parameterized over the backend only; it is instantiated as Engines at the end of the file.
class Host : public ::testing::TestWithParam<Backend>
{};

// Both undefined (none) and null (nothing) count as a successful call with no value. A null
// QString argument reaches the script as an empty string, so echo gives "a|" rather than "a|null"
// or "a|undefined".
TEST_P(Host, valuesAndNoValues)
{
    cipher::ScriptHost host(cipher::ScriptHost::Engine::Warm, GetParam());
    ASSERT_TRUE(host.addCode(QStringLiteral("function none() {} function nothing() { return null; }"
                                            " function echo(a, b) { return a + '|' + b; }"))
                    .ok);
    for (const char* name : {"none", "nothing"}) {
        const cipher::ScriptResult result = host.call(QString::fromLatin1(name), {});
        EXPECT_TRUE(result.ok) << name;
        EXPECT_FALSE(result.hasValue) << name;
    }
    const cipher::ScriptResult echoed = host.call(QStringLiteral("echo"), {QStringLiteral("a"), QString()});
    EXPECT_TRUE(echoed.hasValue);
    EXPECT_EQ(echoed.value, QStringLiteral("a|"));
    // addCode reports no value even when the added code is an expression that evaluates to 2.
    const cipher::ScriptResult added = host.addCode(QStringLiteral("1 + 1"));
    EXPECT_TRUE(added.ok);
    EXPECT_FALSE(added.hasValue);
}

// Values appended as UTF-8 where they are kept: one byte a unit up to 127, two for the rest of Latin-1,
// the UTF-8 of larger units; arguments given as Latin-1 bytes reach the script as those units. A call
// without a value or that fails leaves the bytes as they were.
TEST_P(Host, valuesAppendedAsUtf8)
{
    cipher::ScriptHost host(cipher::ScriptHost::Engine::Warm, GetParam());
    ASSERT_TRUE(
        host.addCode(QStringLiteral("function echo(a, b) { return a + b; }"
                                    " function codes(a) { var c = []; for (var i = 0; i < a.length; i++)"
                                    " c.push(a.charCodeAt(i)); return c.join(','); }"
                                    " function none(a) {} function fails(a) { throw new Error('no'); }"))
            .ok);
    // 3 << 20 is 3,145,728 bytes of 'A', and the expected output is that buffer followed by "B".
    const QByteArray big(3 << 20, 'A'); // past the sizes at which the engine collects its garbage
    // Each case gives the function, its arguments as ScriptText, the expected ok and hasValue, and
    // the bytes expected after "head:". In latin1High, é (0xE9) becomes C3 A9 and ÿ (0xFF) becomes
    // C3 BF. In twoByte, U+041F becomes D0 9F and U+1F600 becomes F0 9F 98 80.
    const struct
    {
        const char* name;
        const char* function;
        QList<cipher::ScriptText> arguments;
        bool ok, hasValue;
        QByteArray appended;
    } cases[] = {
        {"ascii",
         "echo",
         {cipher::ScriptText::fromLatin1("0A9F"), cipher::ScriptText::fromText("|")},
         true,
         true,
         "0A9F|"},
        {"latin1High",
         "echo",
         {cipher::ScriptText::fromLatin1("\xE9\xFF"), cipher::ScriptText::fromText("")},
         true,
         true,
         "\xC3\xA9\xC3\xBF"},
        {"latin1Units",
         "codes",
         {cipher::ScriptText::fromLatin1(QByteArray("\x00\x80\xFF", 3))},
         true,
         true,
         "0,128,255"},
        {"twoByte",
         "echo",
         {cipher::ScriptText::fromText(QStringLiteral(u"\u041f")),
          cipher::ScriptText::fromText(QStringLiteral(u"\U0001F600"))},
         true,
         true,
         "\xD0\x9F\xF0\x9F\x98\x80"},
        {"large",
         "echo",
         {cipher::ScriptText::fromLatin1(big), cipher::ScriptText::fromText("B")},
         true,
         true,
         big + "B"},
        {"noValue", "none", {cipher::ScriptText::fromLatin1("x")}, true, false, {}},
        {"throws", "fails", {cipher::ScriptText::fromLatin1("x")}, false, false, {}},
        {"notAFunction", "missing", {}, false, false, {}},
    };
    // One host serves every case, so a failing case must not disturb the next. The "head:" prefix
    // checks that the call appends to the buffer rather than replacing it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray out("head:");
        const cipher::ScriptResult result =
            host.callAppendingUtf8(QString::fromLatin1(c.function), c.arguments, out);
        EXPECT_EQ(result.ok, c.ok) << result.error.toStdString();
        EXPECT_EQ(result.hasValue, c.hasValue);
        // The returned value goes into out, so result.value stays empty even when hasValue is
        // true.
        EXPECT_TRUE(result.value.isEmpty());
        EXPECT_EQ(out, "head:" + c.appended);
    }
}

// filter receives the global object as its thisArg, so this[name] looks each name up globally. The
// join of the names that exist must be empty, meaning none of them is defined.
TEST_P(Host, exposesNothingThatCouldShowADialog)
{
    cipher::ScriptHost host(cipher::ScriptHost::Engine::Warm, GetParam());
    const cipher::ScriptResult result = host.eval(QStringLiteral(
        "['alert', 'prompt', 'confirm', 'print', 'console', 'Qt', 'qsTr', 'XMLHttpRequest', 'window', "
        "'document']"
        ".filter(function (name) { return typeof this[name] !== 'undefined'; }, this).join()"));
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.value, QString());
}

// Both a global variable and a change to a built-in prototype must be gone after reset, so reset
// replaces the whole global environment rather than only deleting added names.
TEST_P(Host, resetDiscardsCodeAndGlobalState)
{
    cipher::ScriptHost host(cipher::ScriptHost::Engine::Warm, GetParam());
    ASSERT_TRUE(host.addCode(QStringLiteral("var kept = 1; String.prototype.extra = 2;")).ok);
    host.reset();
    EXPECT_EQ(host.eval(QStringLiteral("typeof kept + ' ' + typeof ''.extra")).value,
              QStringLiteral("undefined undefined"));
}

// A time limit interrupts a runaway script, even one that catches what it can.
struct RunawayCase
{
    const char* name;
    const char* code;
    // When true the code is added and then the function spin is called; otherwise the code itself
    // is evaluated.
    bool viaCall;
};

class TimeLimit : public ::testing::TestWithParam<std::tuple<Backend, RunawayCase>>
{};

// The error text must mention "timed out", and the closing eval shows the host still runs code
// after the interruption. In catchingLoop, an interruption delivered as an ordinary catchable
// exception would be swallowed and the outer loop would spin again, so the limit must end the
// script regardless.
TEST_P(TimeLimit, interruptsRunawayScriptWithTimeoutError)
{
    const RunawayCase& runaway = std::get<1>(GetParam());
    cipher::ScriptHost host(cipher::ScriptHost::Engine::Warm, std::get<0>(GetParam()));
    host.setTimeout(100);
    ASSERT_EQ(host.timeout(), 100);
    cipher::ScriptResult result;
    if (runaway.viaCall) {
        ASSERT_TRUE(host.addCode(QString::fromLatin1(runaway.code)).ok);
        result = host.call(QStringLiteral("spin"), {});
    } else {
        result = host.eval(QString::fromLatin1(runaway.code));
    }
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.contains(QLatin1String("timed out"))) << result.error.toStdString();
    EXPECT_EQ(host.eval(QStringLiteral("'alive'")).value, QStringLiteral("alive"));
}

// Every backend is crossed with each runaway shape: a top-level eval loop, a called loop, and a
// loop that catches.
INSTANTIATE_TEST_SUITE_P(
    Scripts, TimeLimit,
    ::testing::Combine(
        ::testing::ValuesIn(cipher::ScriptHost::backends()),
        ::testing::Values(RunawayCase{"evalLoop", "for (;;) {}", false},
                          RunawayCase{"callLoop", "function spin() { while (true) {} }", true},
                          RunawayCase{"catchingLoop",
                                      "function spin() { for (;;) { try { for (;;) {} } catch (e) {} } }",
                                      true})),
    [](const auto& info) {
        return backendLabel(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
    });

TEST_P(Host, noLimitLetsWorkFinish)
{
    cipher::ScriptHost host(cipher::ScriptHost::Engine::Warm, GetParam());
    // A timeout of -1 turns the limit off, and timeout() reports it back unchanged.
    host.setTimeout(-1);
    EXPECT_EQ(host.timeout(), -1);
    const cipher::ScriptResult result =
        host.eval(QStringLiteral("var s = 0; for (var i = 0; i < 2e6; i++) s += i; s"));
    EXPECT_TRUE(result.ok);
    // The sum of 0 through 1999999 is 1999999 × 2000000 / 2 = 1999999000000. It exceeds 32 bits
    // and must still print as a plain integer.
    EXPECT_EQ(result.value, QStringLiteral("1999999000000"));
}

// ---------------------------------------------------------------------------
// Passing the page text and the password as call arguments gives exactly what the
// quoted call expression "pre_encodeblowfish('<text>','<password>')" gives.

QString scriptStringBody(const QString& text)
{
    QString body;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            body += QLatin1String("\\\\");
            break;
        case '\'':
            body += QLatin1String("\\'");
            break;
        case '\r':
            body += QLatin1String("\\r");
            break;
        case '\n':
            body += QLatin1String("\\n");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x2028 || c.unicode() == 0x2029) {
                body += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            } else {
                body += c;
            }
        }
    }
    return body;
}

// Crosses every backend with each password below.
class SafeForm : public ::testing::TestWithParam<std::tuple<Backend, QString>>
{};

// Two separate hosts keep the call and the evaluated expression from sharing state. Only the
// password is escaped, because the page text is already free of characters that could end the
// literal.
TEST_P(SafeForm, callArgumentsEqualQuotedExpression)
{
    // Already escaped as the driver does it: none of CR, LF, ( ) ' " \ is left.
    const QString text = QString::fromLatin1("<p>Caf\xe9 100%20 sure%28yes%29 &#1055; %27quoted%27</p>");
    const QString password = std::get<1>(GetParam());

    cipher::ScriptHost byValue(cipher::ScriptHost::Engine::Warm, std::get<0>(GetParam()));
    ASSERT_TRUE(byValue.addCode(cipher::encoding_script()).ok);
    const cipher::ScriptResult called = byValue.call(QStringLiteral("pre_encodeblowfish"), {text, password});

    cipher::ScriptHost byExpression(cipher::ScriptHost::Engine::Warm, std::get<0>(GetParam()));
    ASSERT_TRUE(byExpression.addCode(cipher::encoding_script()).ok);
    const cipher::ScriptResult evaluated =
        byExpression.eval(QStringLiteral("pre_encodeblowfish('") + text + QStringLiteral("','") +
                          scriptStringBody(password) + QStringLiteral("')"));
    ASSERT_TRUE(called.ok) << called.error.toStdString();
    ASSERT_TRUE(evaluated.ok) << evaluated.error.toStdString();
    ASSERT_TRUE(called.hasValue);
    EXPECT_EQ(called.value, evaluated.value);
    EXPECT_EQ(byExpression.eval(QStringLiteral("passwd")).value,
              password); // the escaping denotes the password
}

// The passwords cover quotes, backslashes, CR/LF, U+2028/U+2029, units above Latin-1, tab and
// double quotes, and a string that would throw 'injected' if spliced in unescaped.
INSTANTIATE_TEST_SUITE_P(
    Passwords, SafeForm,
    ::testing::Combine(::testing::ValuesIn(cipher::ScriptHost::backends()),
                       ::testing::Values(QStringLiteral("it's o'clock"), QStringLiteral("back\\slash\\"),
                                         QStringLiteral("line\r\nbreak\n"),
                                         QString::fromUtf16(u"para\u2028sep\u2029"),
                                         QString::fromUtf16(u"\u0100\u20ac\u041f\uffff wide"),
                                         QStringLiteral("'); throw 'injected'; ('"),
                                         QStringLiteral("tab\there \"quote\""))),
    [](const auto& info) {
        // The index is used because the passwords contain characters that cannot appear in a test
        // name.
        return backendLabel(std::get<0>(info.param)) + "_" + std::to_string(info.index);
    });

INSTANTIATE_TEST_SUITE_P(Engines, Host, ::testing::ValuesIn(cipher::ScriptHost::backends()),
                         [](const auto& info) { return backendLabel(info.param); });

} // namespace
