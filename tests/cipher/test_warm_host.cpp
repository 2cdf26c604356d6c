// SPDX-License-Identifier: MIT
// The warm script host: one engine serves page after page, and every page still
// starts from exactly the state of a freshly loaded script.

#include "ScriptCopies.h"
#include "cipher/ScriptHost.h"
#include "cipher/Scripts.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

using Backend = cipher::ScriptHost::Backend;
using Engine = cipher::ScriptHost::Engine;

std::string backendLabel(Backend backend)
{
    return cipher::ScriptHost::backendName(backend).toStdString();
}

// Keeps a counter, keys itself with the first password it sees, grows its tables,
// and then leaves behind everything a script can without reshaping the global
// object: new values for built-in functions, an attempt to extend a built-in, a
// RegExp match over the password, a promise job that would write a global.
const char* const kStatefulScript = R"(
var counter = 0;
var keyedWith = null;
var table = [1, 2, 3];
var seenTexts = {};
function page(text, password) {
    counter = counter + 1;
    if (keyedWith === null)
        keyedWith = password;
    table.push(text.length);
    seenTexts[password] = text;
    var seen = [counter, keyedWith, table.join("-"), Object.keys(seenTexts).join(","),
                typeof fromJob, typeof Array.prototype.extra, typeof [].extra, Math.floor(2.5),
                "  x ".trim(), JSON.stringify({a: 1}), RegExp.lastMatch, RegExp.$1, RegExp.input,
                [].concat.name, typeof Object.prototype.leak].join("|");
    Array.prototype.extra = text;
    try { Object.prototype.leak = password; } catch (e) {}
    Math.floor = function () { return 42; };
    String.prototype.trim = function () { return password; };
    JSON.stringify = function () { return password; };
    /pass(word)/.exec("the password " + password);
    Promise.resolve().then(function () { fromJob = password; Array.prototype.concat = null; });
    return seen;
}
)";

struct Page
{
    QString text;
    QString password;
};

const Page kPages[] = {
    {QStringLiteral("first page"), QStringLiteral("FirstPass1")},
    {QStringLiteral("a second, longer page"), QStringLiteral("o'Neil\\Two")},
    {QString(), QStringLiteral("third")},
    {QStringLiteral("first page"), QStringLiteral("FirstPass1")},
};

// One page as the protection driver runs it; two calls, so the copy's own state shows.
QStringList runPage(cipher::ScriptHost& host, const char* script, const Page& page)
{
    QStringList seen;
    const cipher::ScriptResult loaded = host.addCode(QString::fromUtf8(script));
    EXPECT_TRUE(loaded.ok) << loaded.error.toStdString();
    for (int call = 0; call < 2; ++call) {
        const cipher::ScriptResult result = host.call(QStringLiteral("page"), {page.text, page.password});
        EXPECT_TRUE(result.ok) << result.error.toStdString();
        seen.append(result.value);
    }
    host.reset();
    // A fresh engine is gone before any event loop runs its promise jobs; so must they be here.
    QCoreApplication::processEvents();
    return seen;
}

class WarmHost : public ::testing::TestWithParam<Backend>
{};

TEST_P(WarmHost, everyPageSeesAFreshCopyOfAStatefulScript)
{
    cipher::ScriptHost warm(Engine::Warm, GetParam());
    for (const Page& page : kPages) {
        SCOPED_TRACE(page.password.toStdString());
        cipher::ScriptHost fresh(Engine::FreshPerReset, GetParam());
        const QStringList expected = runPage(fresh, kStatefulScript, page);
        const QStringList seen = runPage(warm, kStatefulScript, page);
        const QString length = QString::number(page.text.size());
        // The page starts where a freshly loaded copy starts.
        ASSERT_EQ(seen.size(), 2);
        EXPECT_EQ(seen[0], expected.value(0));
        EXPECT_EQ(seen[0], QStringLiteral("1|%1|1-2-3-%2|%1|undefined|undefined|undefined|2|x|{\"a\":1}"
                                          "||||concat|undefined")
                               .arg(page.password, length));
        // Within the page the copy keeps its state and the values it gave built-ins;
        // only extending a built-in fails, as the built-ins are sealed.
        EXPECT_EQ(seen[1],
                  QStringLiteral("2|%1|1-2-3-%2-%2|%1|undefined|undefined|undefined|42|%1|%1|password|word|"
                                 "the password %1|concat|undefined")
                      .arg(page.password, length));
        EXPECT_EQ(expected.value(1),
                  QString(seen[1])
                      .replace(QLatin1String("undefined|undefined|undefined|42"),
                               QLatin1String("undefined|string|string|42"))
                      .replace(QLatin1String("|concat|undefined"), QLatin1String("|concat|string")));
    }
    EXPECT_EQ(warm.enginesMade(), 1);
}

TEST_P(WarmHost, builtInsAreSealed)
{
    // Everything a script can reach from the global object (the published names are
    // accessors, whose functions it can reach but not their values).
    const char* const walker = R"js(
function unsealed() {
    function prototypeOf(source) {
        try { return Object.getPrototypeOf((0, eval)(source)); } catch (e) { return null; }
    }
    var seeds = [this, prototypeOf("[][Symbol.iterator]()"), prototypeOf("new Map()[Symbol.iterator]()"),
                 prototypeOf("new Set()[Symbol.iterator]()"), prototypeOf("''[Symbol.iterator]()"),
                 prototypeOf("''.matchAll(/x/g)"), prototypeOf("(function* () {})"),
                 prototypeOf("(function* () {}).prototype"), prototypeOf("(async function () {})"),
                 prototypeOf("(async function* () {})"), prototypeOf("(async function* () {}).prototype"),
                 Object.getOwnPropertyDescriptor((function () { "use strict"; return arguments; })(), "callee").get];
    var seen = new Set(), stack = seeds.slice(), found = [], o, keys, d, i;
    while (stack.length) {
        o = stack.pop();
        if (o === null || (typeof o !== "object" && typeof o !== "function") || seen.has(o))
            continue;
        seen.add(o);
        stack.push(Object.getPrototypeOf(o));
        keys = Reflect.ownKeys(o);
        for (i = 0; i < keys.length; i++) {
            d = Object.getOwnPropertyDescriptor(o, keys[i]);
            if ("value" in d) stack.push(d.value); else stack.push(d.get, d.set);
        }
        if (o !== this && Object.isExtensible(o))
            found.push(typeof o === "function" ? o.name : Object.prototype.toString.call(o) + "{" + Reflect.ownKeys(o).map(String).join(" ") + "}");
    }
    return found.length + (found.length ? ": " + found.slice(0, 10).join(", ") : "") + " of " + seen.size;
}
)js";
    cipher::ScriptHost host(Engine::Warm, GetParam());
    const cipher::ScriptResult loaded = host.addCode(QString::fromUtf8(walker));
    ASSERT_TRUE(loaded.ok) << loaded.error.toStdString();
    const cipher::ScriptResult result = host.call(QStringLiteral("unsealed"), {});
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_TRUE(result.value.startsWith(QLatin1String("0 of "))) << result.value.toStdString();
}

// Changes to the global object's shape are not mended in place: the page after one
// gets a new engine, and so a fresh copy all the same.
struct ShapeChange
{
    const char* name;
    const char* action; // run by the first page, with password in scope
    int engines;        // engines made once the second page has run
};

class ShapeChanges : public ::testing::TestWithParam<std::tuple<Backend, ShapeChange>>
{};

TEST_P(ShapeChanges, nextPageIsFreshAllTheSame)
{
    const ShapeChange& change = std::get<1>(GetParam());
    const QString script =
        QStringLiteral(
            "var mine = 'initial';\n"
            "function act(password) { mine = password; %1; }\n"
            "function probe() { return [mine, typeof leaked, typeof pinned, typeof JSON, typeof leak,"
            " typeof Math, Object.getPrototypeOf(this) === Object.prototype, Object.isExtensible(this)]"
            ".join(); }")
            .arg(QString::fromUtf8(change.action));
    cipher::ScriptHost host(Engine::Warm, std::get<0>(GetParam()));
    ASSERT_TRUE(host.addCode(script).ok);
    const cipher::ScriptResult acted = host.call(QStringLiteral("act"), {QStringLiteral("Secret99")});
    ASSERT_TRUE(acted.ok) << acted.error.toStdString();
    host.reset();

    ASSERT_TRUE(host.addCode(script).ok);
    const cipher::ScriptResult probed = host.call(QStringLiteral("probe"), {});
    ASSERT_TRUE(probed.ok) << probed.error.toStdString();
    EXPECT_EQ(probed.value, QStringLiteral("initial,undefined,undefined,object,undefined,object,true,true"));
    EXPECT_EQ(host.enginesMade(), change.engines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShapeChanges,
    ::testing::Combine(
        ::testing::ValuesIn(cipher::ScriptHost::backends()),
        ::testing::Values(
            ShapeChange{"undeclaredGlobal", "leaked = password", 2},
            ShapeChange{"nonConfigurableGlobal",
                        "Object.defineProperty(this, 'pinned', {value: password, enumerable: true})", 2},
            ShapeChange{"deletedBuiltIn", "delete this.JSON", 2},
            ShapeChange{"replacedPrototype", "Object.setPrototypeOf(this, {leak: password})", 2},
            ShapeChange{"notExtensible", "Object.preventExtensions(this)", 2},
            ShapeChange{"deletedOwnName", "delete this.mine", 2},
            ShapeChange{"accessorOverOwnName", "Object.defineProperty(this, 'mine', {get: function () {}})",
                        2},
            // A new value for a global that is there from the start keeps the shape: assigned back.
            ShapeChange{"newValueForBuiltIn", "Math = password", 1})),
    [](const auto& info) {
        return backendLabel(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
    });

TEST_P(WarmHost, anotherScriptGetsAnEngineOfItsOwn)
{
    cipher::ScriptHost host(Engine::Warm, GetParam());
    const QString first = QStringLiteral("var n = 0; function f() { n += 1; return 'first ' + n; }");
    const QString second = QStringLiteral("function f() { return 'second ' + typeof n; }");
    for (const auto& [script, expected] :
         {std::pair{first, "first 1"}, std::pair{second, "second undefined"},
          std::pair{second, "second undefined"}, std::pair{first, "first 1"}}) {
        ASSERT_TRUE(host.addCode(script).ok);
        EXPECT_EQ(host.call(QStringLiteral("f"), {}).value, QString::fromLatin1(expected));
        host.reset();
    }
    EXPECT_EQ(host.enginesMade(), 3);
}

TEST_P(WarmHost, pageAfterATimeOutStartsFresh)
{
    cipher::ScriptHost host(Engine::Warm, GetParam());
    host.setTimeout(100);
    const QString script =
        QStringLiteral("var calls = 0; function f(spin) { calls += 1; while (spin === 'yes') {}"
                       " return 'calls ' + calls; }");
    ASSERT_TRUE(host.addCode(script).ok);
    const cipher::ScriptResult stopped = host.call(QStringLiteral("f"), {QStringLiteral("yes")});
    EXPECT_FALSE(stopped.ok);
    EXPECT_TRUE(stopped.error.contains(QLatin1String("timed out"))) << stopped.error.toStdString();
    host.reset();
    ASSERT_TRUE(host.addCode(script).ok);
    EXPECT_EQ(host.call(QStringLiteral("f"), {QStringLiteral("no")}).value, QStringLiteral("calls 1"));
}

// The encoding script itself, page after page: what a fresh engine per page gives.
TEST_P(WarmHost, encodingScriptMatchesFreshEnginePageAfterPage)
{
    const QString script = cipher::encoding_script();
    cipher::ScriptHost warm(Engine::Warm, GetParam());
    const Page pages[] = {
        {QStringLiteral("<p>One page</p>"), QStringLiteral("FirstPass1")},
        {QString(1000, QChar(0x00E9)), QStringLiteral("second!")},
        {QStringLiteral("<p>One page</p>"), QStringLiteral("FirstPass1")},
        {QStringLiteral("x"), QString()},
        {QStringLiteral("<p>One page</p>"), QStringLiteral("o'Neil\\Two")},
        // Many of the script's runs of blocks, and a partial block.
        {QString::fromLatin1("<p>Caf\xe9 na\xefve &#1055; %20 links</p>").repeated(700) +
             QStringLiteral("tail!"),
         QStringLiteral("Longer page 1")},
    };
    for (const Page& page : pages) {
        ASSERT_TRUE(warm.addCode(script).ok);
        const cipher::ScriptResult result =
            warm.call(QStringLiteral("pre_encodeblowfish"), {page.text, page.password});
        warm.reset();
        const cipher::ScriptResult reference = encryptInFreshHost(page.text, page.password);
        EXPECT_EQ(result.ok, reference.ok);
        EXPECT_EQ(result.hasValue, reference.hasValue);
        EXPECT_EQ(result.value, reference.value);
    }
    EXPECT_EQ(warm.enginesMade(), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, WarmHost, ::testing::ValuesIn(cipher::ScriptHost::backends()),
                         [](const auto& info) { return backendLabel(info.param); });

} // namespace
