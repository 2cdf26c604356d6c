// SPDX-License-Identifier: MIT
#pragma once

#include "base/Result.h"
#include "fileio/CopyFile.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

// A sealed file: any file of a site encrypted under the run's content key in chunks, so that it is written
// and read back (here, and by the site's service worker in the browser) with little memory whatever its size.
//
//   header, 32 bytes: "qm-seal" 0x01 | chunk size, uint32 big-endian | plain length, uint64 big-endian |
//                     base nonce, 12 random bytes
//   then n = max(1, ceil(length / chunk)) chunks, chunk i = AES-256-GCM(key, nonce_i, plain_i, ad_i)
//   with its 16-byte tag, where nonce_i is the base nonce with i (uint32 big-endian) XORed into its last 4
//   bytes and ad_i = header || i (uint32 big-endian) || the file's path below the mirror's top as bytes.
//
// The file's size is therefore fixed by its header: a file cut short or grown is damaged. The path in every
// chunk's associated data makes a sealed file moved to another path of the site fail to open.
namespace protect {

inline constexpr int kSealHeaderBytes = 32;
inline constexpr int kSealMagicBytes = 8;
inline constexpr quint32 kSealChunkBytes = 65536; // what the writer writes
inline constexpr quint32 kSealMinChunkBytes = 1024;
inline constexpr quint32 kSealMaxChunkBytes = 16777216;

// "qm-seal" and the version byte 1.
QByteArray sealed_file_magic();

// A path below the mirror's top ('/' between its parts) as the bytes the associated data holds: the file
// name's own bytes as on disk.
QByteArray sealed_path_bytes(const QString& pathBelowTop);

// The size a sealed file of length plain bytes has with that chunk size.
qint64 sealed_file_size(qint64 length, quint32 chunkBytes = kSealChunkBytes);

// A file sealed or opened; a failure names the file at fault and the reason.
struct Sealed
{
    bool unchanged = false; // the file there already held the source's bytes under this key: left alone
};
using SealResult = base::Result<Sealed>;

// Seals the regular file source into target under key (32 bytes), for pathBelowTop, with the source's
// permission bits (mode & 0777), atomically: through a temporary file that takes target's name, replacing a
// link there rather than writing through it; a failure leaves target as it was. The source is read a chunk
// at a time. A sealed file already at target that opens with key for that path, holds exactly the source's
// bytes and has its permission bits is left alone, bytes and time. A link at source is refused unless
// sourceLink follows it. Nothing is flushed. Safe on several threads at once.
[[nodiscard]] SealResult seal_file(const QString& source, const QString& target, const QString& pathBelowTop,
                                   const QByteArray& key,
                                   fileio::SourceLink sourceLink = fileio::SourceLink::Refuse);

// What a file's first bytes say.
enum class SealedKind { NotSealed, Sealed, Newer };
// Reads at most the magic; a file that cannot be read counts as not sealed (copying it then names why).
SealedKind sealed_kind(const QString& path, fileio::SourceLink sourceLink = fileio::SourceLink::Refuse);

// Opens the sealed file at sealed back into target, atomically as seal_file writes, trying each of keys on
// its first chunk; target gets the sealed file's permission bits narrowed by umask. Every chunk's tag is
// checked before target takes its name: a damaged, cut, grown, moved or foreign file is an error naming it
// and why, and nothing is written.
[[nodiscard]] SealResult open_sealed_file(const QString& sealed, const QString& target,
                                          const QString& pathBelowTop, const QList<QByteArray>& keys,
                                          unsigned umask,
                                          fileio::SourceLink sourceLink = fileio::SourceLink::Refuse);

} // namespace protect
