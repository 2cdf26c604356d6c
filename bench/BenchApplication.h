#pragma once

#include <QCoreApplication>

namespace bench {

// The script engine needs an application object; the benchmark main makes none.
inline void ensure_application()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "quillmoor_bench";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
}

} // namespace bench
