// SPDX-License-Identifier: MIT
#include "protect/formats/SealedFile.h"

#include "cipher/AesGcm.h"
#include "fileio/Descriptor.h"
#include "fileio/Names.h"

#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace protect {

namespace {

// The GCM nonce length; these 12 bytes fill the header from offset 20 to its end, and every
// chunk's nonce is derived from them.
constexpr int kNonceBytes = 12;

QString readError(const QString& path, const QString& reason)
{
    // readError is used for the source, writeError for the target, and openError for a sealed file
    // that will not decrypt.
    return QStringLiteral("Cannot read \"%1\": %2").arg(fileio::shown(path), reason);
}

QString writeError(const QString& path, const QString& reason)
{
    return QStringLiteral("Cannot write \"%1\": %2").arg(fileio::shown(path), reason);
}

QString openError(const QString& path, const QString& reason)
{
    return QStringLiteral("Cannot decrypt \"%1\": %2").arg(fileio::shown(path), reason);
}

// Reads size bytes at offset; the count read (short only at the file's end), or -errno.
qint64 readAt(int fd, char* into, qint64 size, qint64 offset)
{
    // pread leaves the descriptor's offset alone, so one descriptor can be read at any position
    // without seeking.
    qint64 got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, into + got, size_t(size - got), off_t(offset + got));
        // An interrupted call is retried; any other error comes back as a negative errno, so it
        // cannot be mistaken for a count.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -errno;
        // Zero means end of file: the short count goes back, and the caller decides whether that
        // is damage.
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

quint64 chunkCount(quint64 length, quint32 chunk)
{
    // An empty file still gets one chunk, so it still carries a tag: length 0 gives 1, and length
    // 10 with chunk 4 gives 3.
    return length == 0 ? 1 : (length + chunk - 1) / chunk;
}

// The header's fields, and what follows from them.
struct Header
{
    // The bytes before offset 8 are the magic, then the big-endian chunk size at 8, the big-endian
    // plain length at 12 and the nonce at 20 to 31.
    QByteArray bytes; // all 32
    quint32 chunk = 0;
    quint64 length = 0;
    quint64 count = 0; // chunks

    QByteArray nonce(quint64 index) const
    {
        // Each chunk's nonce is the header's nonce with its last four bytes XORed with the chunk
        // index, so no two chunks of one file share a nonce while the index fits in 32 bits; that
        // is why counts above 0xFFFFFFFF are refused.
        QByteArray nonce = bytes.mid(20, kNonceBytes);
        const quint32 base = qFromBigEndian<quint32>(nonce.constData() + 8);
        qToBigEndian<quint32>(base ^ quint32(index), nonce.data() + 8);
        return nonce;
    }
    QByteArray associated(quint64 index, const QByteArray& path) const
    {
        // The associated data binds each chunk to the whole header, its own big-endian index and
        // the path below the top: a reordered chunk, an edited header or a file moved to another
        // path fails its tag.
        QByteArray ad = bytes;
        char number[4];
        qToBigEndian<quint32>(quint32(index), number);
        ad.append(number, 4);
        return ad + path;
    }
    // Each chunk on disk is its plain bytes followed by a 16-byte tag; with chunk 4, chunk 2
    // starts at 32 + 2 * 20 = 72.
    qint64 chunkStart(quint64 index) const { return kSealHeaderBytes + qint64(index) * (chunk + 16); }
    // Every chunk is full except the last: length 10 with chunk 4 gives 4, 4 and 2, and length 0
    // gives one chunk of 0.
    qint64 plainSize(quint64 index) const { return qint64(std::min<quint64>(chunk, length - index * chunk)); }
};

// The header of a file of fileSize bytes whose first 32 bytes are bytes; empty text, or why it is no
// sealed file this program reads.
QString parseHeader(const QByteArray& bytes, qint64 fileSize, Header& header)
{
    // The magic is compared first without its last byte, the version, so a higher version can be
    // told apart from a foreign file.
    if (bytes.size() < kSealHeaderBytes || !bytes.startsWith(sealed_file_magic().left(kSealMagicBytes - 1)))
        return QStringLiteral("it is not a sealed file");
    if (quint8(bytes.at(kSealMagicBytes - 1)) > 1)
        return QStringLiteral("it was sealed by a newer version of Quillmoor");
    // The full match then also rejects a version byte of zero.
    if (!bytes.startsWith(sealed_file_magic()))
        return QStringLiteral("it is not a sealed file");
    header.bytes = bytes.left(kSealHeaderBytes);
    header.chunk = qFromBigEndian<quint32>(bytes.constData() + 8);
    header.length = qFromBigEndian<quint64>(bytes.constData() + 12);
    // A chunk size outside the range this code writes is refused before it drives any arithmetic
    // or buffer size.
    if (header.chunk < kSealMinChunkBytes || header.chunk > kSealMaxChunkBytes)
        return QStringLiteral("the file is damaged: its chunk size %1 is not one this program writes")
            .arg(header.chunk);
    header.count = chunkCount(header.length, header.chunk);
    // The size follows from the header; anything else was cut short, grown or never written whole.
    const quint64 expected = header.length + quint64(kSealHeaderBytes) + header.count * 16;
    // The length cap keeps the size arithmetic and the read offsets in range; length 10 with chunk
    // 4 must be 10 + 32 + 3 * 16 = 90 bytes.
    if (header.length > quint64(std::numeric_limits<qint64>::max() / 2) || header.count > 0xFFFFFFFFULL ||
        quint64(fileSize) != expected)
        return QStringLiteral("the file is damaged: it has %1 bytes where its header calls for %2")
            .arg(fileSize)
            .arg(header.length > quint64(std::numeric_limits<qint64>::max() / 2) ? QStringLiteral("more")
                                                                                 : QString::number(expected));
    return {};
}

// A sealed file open for reading, chunk by chunk.
class SealedReader
{
public:
    // Empty text, or why the file is no sealed file this program reads.
    QString begin(int fd, qint64 fileSize)
    {
        // The descriptor stays the caller's; the reader only borrows it for later chunk reads and
        // never closes it.
        m_fd = fd;
        QByteArray bytes(kSealHeaderBytes, Qt::Uninitialized);
        const qint64 got = readAt(fd, bytes.data(), kSealHeaderBytes, 0);
        if (got < 0)
            return qt_error_string(int(-got));
        // A short read leaves fewer than 32 bytes, which parseHeader reports as not a sealed file.
        bytes.truncate(got);
        return parseHeader(bytes, fileSize, m_header);
    }
    const Header& header() const { return m_header; }

    // Opens chunk index under cipher for path into plain (resized to the chunk's plain size). Empty text,
    // or the reason; tagFailed says the tag did not hold (rather than the file failing to be read).
    QString chunk(cipher::AesGcmChunks& cipher, const QByteArray& path, quint64 index, QByteArray& plain,
                  bool& tagFailed)
    {
        tagFailed = false;
        const qint64 size = m_header.plainSize(index);
        // One buffer is reused across chunks, so a file is read through a single buffer of at most
        // one chunk and its tag.
        m_sealed.resize(size + cipher::kGcmTagBytes);
        const qint64 got = readAt(m_fd, m_sealed.data(), m_sealed.size(), m_header.chunkStart(index));
        if (got < 0)
            return qt_error_string(int(-got));
        // The size was matched against the header, so a short read here means the file shrank
        // after that check.
        if (got != m_sealed.size())
            return QStringLiteral("the file is damaged: it ends inside chunk %1").arg(index);
        plain.resize(size);
        const QString failed = cipher.open(m_header.nonce(index), m_header.associated(index, path),
                                           m_sealed.constData(), size, plain.data());
        // Any failure from cipher.open counts as a tag failure, which callers treat as a wrong key
        // or damage rather than a read error.
        tagFailed = !failed.isEmpty();
        return failed;
    }

private:
    int m_fd = -1;
    Header m_header;
    QByteArray m_sealed;
};

// Whether the regular file at target, as lstat found it, is a sealed file of source's bytes under key for
// path, with the permission bits a new one would get.
bool alreadySealed(const QString& target, const struct stat& there, const fileio::OpenedFile& source,
                   const QByteArray& key, const QByteArray& path)
{
    // Only a regular file with exactly the source's permission bits counts; anything else is
    // written anew.
    if (!S_ISREG(there.st_mode) || (there.st_mode & 07777) != source.mode)
        return false;
    // O_NOFOLLOW refuses a symbolic link put there after the lstat, and O_NONBLOCK keeps a FIFO
    // from blocking the open; fstat then confirms a regular file.
    const fileio::Descriptor fd(
        ::open(fileio::native(target).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat opened
    {};
    if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode))
        return false;
    SealedReader reader;
    // The header must parse and record the source's length; the caller has already matched the
    // file size.
    if (!reader.begin(fd.get(), qint64(opened.st_size)).isEmpty() ||
        reader.header().length != quint64(source.size))
        return false;
    cipher::AesGcmChunks cipher(key);
    QByteArray plain;
    QByteArray original;
    // Every chunk is decrypted and compared with the source's bytes at the same offset; the first
    // failed tag or difference means the file is written anew.
    for (quint64 i = 0; i < reader.header().count; ++i) {
        bool tagFailed = false;
        if (!reader.chunk(cipher, path, i, plain, tagFailed).isEmpty())
            return false;
        original.resize(plain.size());
        if (readAt(source.fd.get(), original.data(), original.size(), qint64(i) * reader.header().chunk) !=
                original.size() ||
            original != plain)
            return false;
    }
    return true;
}

} // namespace

QByteArray sealed_file_magic()
{
    return QByteArray("qm-seal\x01", kSealMagicBytes);
}

QByteArray sealed_path_bytes(const QString& pathBelowTop)
{
    return fileio::encode_name(pathBelowTop);
}

qint64 sealed_file_size(qint64 length, quint32 chunkBytes)
{
    return kSealHeaderBytes + length + qint64(chunkCount(quint64(length), chunkBytes)) * cipher::kGcmTagBytes;
}

SealResult seal_file(const QString& source, const QString& target, const QString& pathBelowTop,
                     const QByteArray& key, fileio::SourceLink sourceLink)
{
    const fileio::OpenedFile from = fileio::open_regular_file(source, sourceLink);
    if (!from.error.isEmpty())
        return base::failure(from.error);
    const QByteArray path = sealed_path_bytes(pathBelowTop);
    struct stat there
    {};
    // A new seal draws a random nonce, so sealing unchanged input again would change every byte;
    // instead, a target that already decrypts to the source under this key and path is kept.
    if (::lstat(fileio::native(target).constData(), &there) == 0 &&
        there.st_size == sealed_file_size(from.size) && alreadySealed(target, there, from, key, path))
        return Sealed{true};

    cipher::AesGcmChunks cipher(key);
    // A key the cipher rejects fails before anything is written.
    if (!cipher.ok())
        return base::failure(writeError(target, cipher.error()));
    const cipher::BytesResult nonce = cipher::random_bytes(kNonceBytes);
    if (!nonce.ok())
        return base::failure(writeError(target, nonce.error()));
    Header header;
    header.chunk = kSealChunkBytes;
    header.length = quint64(from.size);
    header.count = chunkCount(header.length, header.chunk);
    header.bytes = sealed_file_magic();
    header.bytes.resize(kSealHeaderBytes);
    qToBigEndian<quint32>(header.chunk, header.bytes.data() + 8);
    qToBigEndian<quint64>(header.length, header.bytes.data() + 12);
    std::copy(nonce.value().cbegin(), nonce.value().cend(), header.bytes.begin() + 20);
    // This is checked before write_new_file, so a source that is too large leaves the target
    // untouched.
    if (header.count > 0xFFFFFFFFULL)
        return base::failure(readError(source, QStringLiteral("it is too large to be sealed")));

    // The callback writes through the descriptor it is given, and any non-empty text it returns is
    // the failure.
    const fileio::CloneResult written = fileio::write_new_file(target, [&](int to) {
        if (const int error = fileio::write_all(to, header.bytes.constData(), header.bytes.size()))
            return writeError(target, qt_error_string(error));
        // One buffer holds a chunk and its tag, and it is reused for every chunk.
        QByteArray buffer(qint64(header.chunk) + cipher::kGcmTagBytes, Qt::Uninitialized);
        for (quint64 i = 0; i < header.count; ++i) {
            const qint64 size = header.plainSize(i);
            const qint64 got = readAt(from.fd.get(), buffer.data(), size, qint64(i) * header.chunk);
            if (got < 0)
                return readError(source, qt_error_string(int(-got)));
            // The size was taken when the source was opened; fewer bytes now means the file
            // changed, and a shorter sealed file would not match its own header.
            if (got != size)
                return readError(source, QStringLiteral("it became shorter while it was read"));
            // Sealed in place: the ciphertext takes the text's bytes and the tag follows.
            if (const QString failed = cipher.seal(header.nonce(i), header.associated(i, path),
                                                   buffer.constData(), size, buffer.data());
                !failed.isEmpty())
                return writeError(target, failed);
            // Writes the ciphertext together with the tag that seal put right after it.
            if (const int error = fileio::write_all(to, buffer.constData(), size + cipher::kGcmTagBytes))
                return writeError(target, qt_error_string(error));
        }
        // The sealed copy gets the source's permission bits, which alreadySealed later expects to
        // find.
        if (::fchmod(to, from.mode) != 0)
            return writeError(target, qt_error_string(errno));
        return QString();
    });
    if (!written.ok())
        return base::failure(written.error());
    return Sealed{};
}

SealedKind sealed_kind(const QString& path, fileio::SourceLink sourceLink)
{
    const fileio::OpenedFile file = fileio::open_regular_file(path, sourceLink);
    // A path that cannot be opened as a regular file counts as not sealed, not as an error.
    if (!file.error.isEmpty())
        return SealedKind::NotSealed;
    QByteArray magic(kSealMagicBytes, Qt::Uninitialized);
    if (readAt(file.fd.get(), magic.data(), kSealMagicBytes, 0) != kSealMagicBytes ||
        !magic.startsWith(sealed_file_magic().left(kSealMagicBytes - 1)))
        return SealedKind::NotSealed;
    const quint8 version = quint8(magic.at(kSealMagicBytes - 1));
    // A version byte of 1 is readable here, one above 1 is reported as newer, and 0 means no
    // sealed file.
    return version == 1 ? SealedKind::Sealed : version > 1 ? SealedKind::Newer : SealedKind::NotSealed;
}

SealResult open_sealed_file(const QString& sealed, const QString& target, const QString& pathBelowTop,
                            const QList<QByteArray>& keys, unsigned umask, fileio::SourceLink sourceLink)
{
    const fileio::OpenedFile from = fileio::open_regular_file(sealed, sourceLink);
    if (!from.error.isEmpty())
        return base::failure(from.error);
    SealedReader reader;
    // The header check also matches the file's size, so a cut-short file shows up before any key
    // is tried.
    if (const QString why = reader.begin(from.fd.get(), from.size); !why.isEmpty())
        return base::failure(openError(sealed, why));
    const QByteArray path = sealed_path_bytes(pathBelowTop);

    // The first chunk tells the key; every other chunk must then open under it too.
    QByteArray plain;
    qsizetype found = -1;
    // Keys are tried on chunk 0 only: a failed tag moves on to the next key, while a read error
    // stops at once because no key would help.
    for (qsizetype k = 0; k < keys.size() && found < 0; ++k) {
        cipher::AesGcmChunks cipher(keys.at(k));
        bool tagFailed = false;
        const QString failed = reader.chunk(cipher, path, 0, plain, tagFailed);
        if (failed.isEmpty())
            found = k;
        else if (!tagFailed)
            return base::failure(openError(sealed, failed));
    }
    if (found < 0)
        return base::failure(openError(
            sealed, keys.isEmpty()
                        ? QStringLiteral("no page of the run opened with the passwords given, so the "
                                         "site's key is unknown")
                        : QStringLiteral("the site's key does not open it: it was changed, moved from "
                                         "another path (it was sealed for another one), or sealed by "
                                         "another run")));

    // A new cipher for the key that opened chunk 0; chunk 0 is decrypted again inside the write,
    // so the output comes from a single pass.
    cipher::AesGcmChunks cipher(keys.at(found));
    const fileio::CloneResult written = fileio::write_new_file(target, [&](int to) {
        for (quint64 i = 0; i < reader.header().count; ++i) {
            bool tagFailed = false;
            // A later chunk that fails under the key that opened chunk 0 is damage, reported with
            // its 1-based number out of the count.
            if (const QString failed = reader.chunk(cipher, path, i, plain, tagFailed); !failed.isEmpty())
                return openError(sealed, tagFailed ? QStringLiteral("the file is damaged: chunk %1 of %2 "
                                                                    "fails its check")
                                                         .arg(i + 1)
                                                         .arg(reader.header().count)
                                                   : failed);
            if (const int error = fileio::write_all(to, plain.constData(), plain.size()))
                return writeError(target, qt_error_string(error));
        }
        // The source's mode is masked by umask and limited to the rwx bits, so setuid, setgid and
        // sticky bits are never carried over.
        if (::fchmod(to, from.mode & ~umask & 0777U) != 0)
            return writeError(target, qt_error_string(errno));
        return QString();
    });
    if (!written.ok())
        return base::failure(written.error());
    return Sealed{};
}

} // namespace protect
