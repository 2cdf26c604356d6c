// SPDX-License-Identifier: MIT
#pragma once

#include "protect/PageAction.h"
#include "protect/formats/PageFormat.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// --decrypt: protected pages back to what their reader sees after the password, in any page format.
namespace protect {

class KekCache;

// Tries every password, as the page's reader would try the one typed, in the format that made the page
// (each format opens its own: PageFormat::open).
[[nodiscard]] OpenedPage decrypt_page(const QString& page, const QStringList& passwords);
// The same with the passwords of keys, whose AES-GCM keys are derived once for every page of a salt.
[[nodiscard]] OpenedPage decrypt_page(const QString& page, const KekCache& keys);

// The largest protected page --decrypt reads: a Blowfish page holds two hexadecimal digits for each
// character of its (escaped) text, so the largest page protected is some three times its source's limit.
inline constexpr qint64 kMaxDecryptPageBytes = qint64(1) << 30;

// What a --decrypt run does to each page: opens it and writes its text (as UTF-8 bytes) alone, no decoder
// file beside it, with the page's permissions narrowed by the umask (read when it is made). Its workers share
// the keys: pages that share a salt cost one derivation per password.
class OpenAction final : public PageAction
{
public:
    explicit OpenAction(const QStringList& passwords);
    ~OpenAction() override;

    ProtectResult apply(QString source, const PagePlace& place) const override;
    QString verb() const override { return QStringLiteral("decrypt"); }
    QString passed_over(const QString& text) const override;
    QString overwrite_refusal(const QString& path, const QString& text) const override;
    std::optional<DecoderFile> decoder() const override { return std::nullopt; }
    qint64 max_page_bytes() const override { return kMaxDecryptPageBytes; }
    std::optional<unsigned> written_mode(unsigned sourceMode) const override;
    // Decrypted text is never compared: its file's mode is narrowed each time it is written.
    bool compares_output() const override { return false; }

    // The keys of the aes-gcm pages opened so far, each once: the files sealed beside them open under one of
    // these.
    QList<QByteArray> opened_keys() const;

private:
    struct Shared;
    std::unique_ptr<Shared> m_shared;
};

// The process's umask, read without changing it.
unsigned current_umask();

} // namespace protect
