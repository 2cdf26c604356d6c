// SPDX-License-Identifier: MIT
#include "cipher/Secret.h"

#include <cstring>

#if defined(Q_OS_LINUX)
#include <sys/prctl.h>
#endif
#if defined(Q_OS_UNIX)
#include <sys/resource.h>
#endif

namespace cipher {

namespace {

// Zeros that the compiler may not drop as stores to memory about to be freed.
void zero(void* data, std::size_t size)
{
#if defined(__GLIBC__)
    ::explicit_bzero(data, size);
#else
    auto* volatile bytes = static_cast<volatile unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = 0;
#endif
}

} // namespace

void forbid_core_dumps()
{
#if defined(Q_OS_LINUX)
    // A process that is not dumpable writes no core whatever the core size limit or the core pattern says,
    // and its /proc files are closed to processes without CAP_SYS_PTRACE. Unlike a core size limit of 0,
    // it is not handed down to the browser the window starts.
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0)
        return;
#endif
#if defined(Q_OS_UNIX)
    const rlimit none{0, 0};
    (void)::setrlimit(RLIMIT_CORE, &none); // nothing better is left to do when even this is refused
#endif
}

void wipe(QString& secret)
{
    // data() on a shared string would copy it first, and only the copy would be wiped.
    if (secret.isDetached())
        zero(secret.data(), std::size_t(secret.capacity()) * sizeof(QChar));
    secret = QString();
}

void wipe(QByteArray& secret)
{
    if (secret.isDetached())
        zero(secret.data(), std::size_t(secret.capacity()));
    secret = QByteArray();
}

} // namespace cipher
