#include "cipher/ScriptHost.h"

namespace cipher {

struct ScriptHost::Private
{
};

ScriptHost::ScriptHost() : d(std::make_unique<Private>()) {}
ScriptHost::~ScriptHost() = default;
bool ScriptHost::setLanguage(const QString&) { return false; }
QString ScriptHost::language() const { return {}; }
void ScriptHost::setTimeout(int) {}
int ScriptHost::timeout() const { return -1; }
void ScriptHost::setAllowUI(bool) {}
bool ScriptHost::allowUI() const { return false; }
ScriptResult ScriptHost::addCode(const QString&) { return {}; }
ScriptResult ScriptHost::eval(const QString&) { return {}; }
ScriptResult ScriptHost::call(const QString&, const QStringList&) { return {}; }
void ScriptHost::reset() {}

} // namespace cipher
