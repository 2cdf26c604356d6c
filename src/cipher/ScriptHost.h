#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace cipher {

// What one host operation gave back. Script failures (syntax errors, exceptions,
// time-outs) are values here, never exceptions.
struct ScriptResult
{
    bool ok = false;
    bool hasValue = false; // false when the script gave undefined or null
    QString value;         // the value as text, when hasValue
    QString error;         // the engine's message, when !ok
};

// A small script host over an embedded ECMAScript engine: set the language, a
// time limit and whether UI is allowed, add code, evaluate, reset. Nothing
// outside this class sees the engine. Use it on one thread, after a
// QCoreApplication exists; without one every operation gives an error.
class ScriptHost
{
public:
    ScriptHost();
    ~ScriptHost();
    ScriptHost(const ScriptHost&) = delete;
    ScriptHost& operator=(const ScriptHost&) = delete;

    // "JScript" (the default) or "JavaScript"; anything else is refused and leaves
    // the language unchanged. Both run the same ECMAScript engine.
    [[nodiscard]] bool setLanguage(const QString& language);
    QString language() const;

    // Milliseconds; -1 (the default) means no limit. A script still running when
    // the limit passes is interrupted and its operation gives a time-out error.
    void setTimeout(int milliseconds);
    int timeout() const;

    // False (the default): nothing that could show a dialog is exposed to scripts.
    // No host objects are exposed either way.
    void setAllowUI(bool allow);
    bool allowUI() const;

    [[nodiscard]] ScriptResult addCode(const QString& code);
    [[nodiscard]] ScriptResult eval(const QString& expression);
    // Calls a global function with string arguments passed as values, so no
    // argument can change what code runs.
    [[nodiscard]] ScriptResult call(const QString& function, const QStringList& arguments);

    // Discards all code and globals; the next operation gets a fresh engine.
    // Language, time limit and AllowUI stay as set.
    void reset();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace cipher
