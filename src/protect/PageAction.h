// SPDX-License-Identifier: MIT
#pragma once

#include "protect/PageTypes.h"
#include "protect/formats/PageFormat.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

// What a run does to each of its pages: protect it in the run's format, or (--decrypt) open a protected page
// back to its text. The page step reads a page, hands its text to the action and writes what comes back.
namespace protect {

// The decoder file a run's pages load.
struct DecoderFile
{
    QString name;       // "se.js"
    QString script;     // what it holds
    bool atTop = false; // a mirror's pages share one at its top instead of one per folder
    QByteArray bytes;   // the file as written (text_file_bytes of script), made once for a run's pages
};

class PageAction
{
public:
    virtual ~PageAction() = default;

    // The page's new file from its text. May be called from several threads at once.
    [[nodiscard]] virtual ProtectResult apply(QString source, const PagePlace& place) const = 0;
    // The verb of the messages about a page: "Cannot decrypt "a.htm": ...".
    virtual QString verb() const = 0;
    // Why a page found by walking is passed over ("is already a protected page"), to follow its name; empty
    // when the action takes it.
    virtual QString passed_over(const QString& text) const = 0;
    // Why a page may not be written over itself (Backup & Overwrite), naming it; empty when it may.
    virtual QString overwrite_refusal(const QString& path, const QString& text) const = 0;
    // The decoder file the written pages load; none when a page is written alone.
    virtual std::optional<DecoderFile> decoder() const = 0;
    // A larger page file is refused before any work.
    virtual qint64 max_page_bytes() const = 0;
    // The permission bits of a page written from a source of sourceMode; none: those of a new file (or of
    // the file it replaces).
    virtual std::optional<unsigned> written_mode(unsigned sourceMode) const = 0;
    // Whether an output already holding exactly the page is read and left alone.
    virtual bool compares_output() const = 0;
    // The format's fingerprint of the page made from source's bytes at place (PageFormat::fingerprint);
    // skipProtected: as the page is handled when it is itself a protected page. Empty: none.
    virtual QByteArray fingerprint(QByteArrayView source, const PagePlace& place, bool skipProtected) const
    {
        Q_UNUSED(source);
        Q_UNUSED(place);
        Q_UNUSED(skipProtected);
        return {};
    }
};

// Protecting every page in format, made once for the run.
[[nodiscard]] std::shared_ptr<const PageAction> protect_action(std::shared_ptr<const PageFormat> format);

} // namespace protect
