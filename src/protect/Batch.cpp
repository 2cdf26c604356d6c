#include "protect/Batch.h"

namespace protect {
ProtectResult protect_page(const QString&, const QString&, const PageOptions&, const QString&, QString&,
                           QString&, const QString&, const BusyHook&)
{
    return {};
}
QString write_protected_page(const QString&, const QString&, bool, const QString&) { return {}; }
QStringList batch_paths(const QString&, const QString&) { return {}; }
int BatchReport::failures() const { return 0; }
BatchReport run_batch(const BatchRequest&, QString&, QString&, const BusyHook&,
                      const std::function<void(const BatchPage&)>&)
{
    return {};
}
} // namespace protect
