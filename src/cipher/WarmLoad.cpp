// SPDX-License-Identifier: MIT
#include "cipher/WarmLoad.h"

#include "cipher/ScriptBackend.h"

#include <QFile>
#include <QHash>

#include <mutex>
#include <utility>

namespace cipher::detail {

namespace {

// The names the dispatch function of a factory can bind: not the ones it cannot
// assign, nor its own parameters.
bool bindable(const QString& name)
{
    // Names starting with __quillmoor_ would be shadowed by the dispatch function's own
    // parameters, so a case for them would read the parameter instead of the script's binding.
    return name != QLatin1String("arguments") && name != QLatin1String("eval") &&
           !name.startsWith(QLatin1String("__quillmoor_"));
}

} // namespace

QString kernelSource()
{
    // Read once per process in a static initialiser; an unreadable resource gives an empty string.
    static const QString source = [] {
        QFile file(QStringLiteral(":/cipher/warm_kernel.js"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    return source;
}

QString callerSource()
{
    // Turns a throw into a value: the result is [true, returned value] or [false, thrown value],
    // so the host can tell the two apart without catching an engine exception.
    return QStringLiteral("(function (f, args) {"
                          " try { return [true, f.apply(null, args)]; }"
                          " catch (e) { return [false, e]; } })");
}

QString declaredNamesSource()
{
    // With 'throw 0;' in front, indirect eval creates the script's global var and function
    // bindings and then throws 0 before any statement runs. Any other thrown value, such as a
    // SyntaxError, is a failure. The names are the new string keys of the global object; symbol
    // keys are skipped.
    return QStringLiteral(
        "(function (global, code) {"
        " var before = Object.create(null), keys = Reflect.ownKeys(global), names = [], i;"
        " for (i = 0; i < keys.length; i++) before[keys[i]] = true;"
        " try { (0, eval)('throw 0;' + code); } catch (e) { if (e !== 0) return [false, e]; }"
        " keys = Reflect.ownKeys(global);"
        " for (i = 0; i < keys.length; i++)"
        "  if (before[keys[i]] !== true && typeof keys[i] === 'string') names.push(keys[i]);"
        " return [true, names]; })");
}

ScriptResult declaredNames(ScriptBackend& engine, ScriptEngine kind, const QString& code, QStringList& names)
{
    static std::mutex mutex;
    // One cache per engine kind, keyed by the full code text: index 0 for QJSEngine, 1 for every
    // other kind.
    static QHash<QString, QStringList> known[2];
    QHash<QString, QStringList>& forKind = known[kind == ScriptEngine::QJSEngine ? 0 : 1];
    {
        // The mutex covers only the lookup and the insert. Two threads may scan the same code at
        // once; both insert the same list.
        std::lock_guard lock(mutex);
        const auto found = forKind.constFind(code);
        if (found != forKind.cend()) {
            // On a hit, names is replaced; on a scan below, the bindable names are appended to
            // whatever names already holds.
            names = *found;
            return {true, false, {}, {}};
        }
    }
    QStringList all;
    const ScriptResult scanned = engine.declaredNames(code, all);
    if (!scanned.ok)
        return scanned;
    for (const QString& name : std::as_const(all)) {
        if (bindable(name))
            names.append(name);
    }
    std::lock_guard lock(mutex);
    // At 8 entries the whole table is dropped before inserting, which bounds the memory held by
    // cached script texts.
    if (forKind.size() >= 8)
        forKind.clear();
    forKind.insert(code, names);
    return scanned;
}

QString factorySource(const QString& code, const QStringList& names)
{
    // For names ["a", "b"] this builds "(() => {CODE\n;return function (op, index, value) { switch
    // (index) { case 0: if (op) a = value; return a; case 1: ... } }; })". The "\n;" ends a
    // trailing line comment or an unfinished last statement, and each index is the name's position
    // in names.
    QString source =
        QStringLiteral("(() => {") + code +
        QStringLiteral("\n;return function (__quillmoor_op, __quillmoor_index, __quillmoor_value) {"
                       " switch (__quillmoor_index) {");
    for (qsizetype i = 0; i < names.size(); ++i) {
        source += QStringLiteral(" case %1: if (__quillmoor_op) %2 = __quillmoor_value; return %2;")
                      .arg(i)
                      .arg(names.at(i));
    }
    source += QStringLiteral(" } }; })");
    return source;
}

} // namespace cipher::detail
