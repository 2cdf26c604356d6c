// SPDX-License-Identifier: MIT
#include "protect/DecoderCheck.h"

#include "fileio/Descriptor.h"
#include "fileio/TextFile.h"
#include "protect/formats/Formats.h"

#include <QByteArray>
#include <QDir>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace protect {

namespace {

// Far above any decoding script this program ever wrote; the check reads no further.
constexpr qsizetype kMaxDecoderBytes = qsizetype(1) << 20;

// The globals and element names the pages of any format rely on: those the shipped script holds must be
// in the kept one too.
QStringList calledNames()
{
    QStringList names;
    for (const FormatInfo& format : page_formats())
        names << format.decoderNames;
    return names;
}

struct Read
{
    QByteArray bytes;
    QString problem;
};

// Opened without blocking, so a pipe named like the decoder cannot stall the run.
Read readBounded(const QString& path)
{
    const int fd = ::open(fileio::native(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {{},
                QStringLiteral("it cannot be read (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)))};
    const fileio::Descriptor closer(fd);
    struct stat st
    {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return {{}, QStringLiteral("it is not a regular file")};
    if (st.st_size > kMaxDecoderBytes)
        return {{}, QStringLiteral("it is far larger than any decoding script")};
    QByteArray bytes(qsizetype(st.st_size) + 1, Qt::Uninitialized);
    const qsizetype got = fileio::read_up_to(fd, bytes.data(), bytes.size());
    if (got < 0)
        return {{},
                QStringLiteral("it cannot be read (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)))};
    bytes.truncate(got);
    return {bytes, {}};
}

QString withLineFeeds(QString text)
{
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n")).trimmed();
}

// The line of the shipped script's opening comment that names it ("Quillmoor page decoding script."):
// a file holding it is a copy of this program's script, of this version or an earlier one.
QString namingLine(const QString& script)
{
    const QStringList lines = script.split(u'\n');
    for (const QString& line : lines) {
        if (line.contains(QLatin1String("Quillmoor")))
            return line.trimmed();
    }
    return {};
}

// The last statement of a script: a copy cut short (an interrupted upload) lacks it.
QString lastLine(const QString& script)
{
    const QString trimmed = script.trimmed();
    return trimmed.mid(trimmed.lastIndexOf(u'\n') + 1).trimmed();
}

QString whyUnusable(const Read& read, const QString& decode_script)
{
    if (!read.problem.isEmpty())
        return read.problem;
    if (read.bytes == fileio::text_file_bytes(decode_script))
        return {};
    const QString text = withLineFeeds(fileio::decode_text(read.bytes));
    if (text.isEmpty())
        return QStringLiteral("it is empty");
    const QString shipped = withLineFeeds(decode_script);
    if (text.size() < shipped.size() && shipped.startsWith(text))
        return QStringLiteral("it is cut short");
    QStringList missing;
    for (const QString& called : calledNames()) {
        if (shipped.contains(called) && !text.contains(called))
            missing << called;
    }
    if (!missing.isEmpty())
        return QStringLiteral("it lacks %1, which the pages call").arg(missing.join(QStringLiteral(" and ")));
    // A copy of an earlier version of this program's script must still end as each of them did. Other
    // decoders that define what the pages call are the site's own affair.
    const QString naming = namingLine(shipped);
    if (!naming.isEmpty() && text.contains(naming) && !text.endsWith(lastLine(shipped)))
        return QStringLiteral("it is cut short");
    return {};
}

} // namespace

QString kept_decoder_warning(const QString& path, const QString& decode_script)
{
    const QString why = whyUnusable(readBounded(path), decode_script);
    if (why.isEmpty())
        return {};
    return QStringLiteral("\"%1\" is not a decoding script of this program (%2): it was kept, as an existing "
                          "one always is, so the pages beside it will not open until it is deleted and a "
                          "page is protected there again")
        .arg(QDir::toNativeSeparators(path), why);
}

} // namespace protect
