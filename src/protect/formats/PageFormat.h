// SPDX-License-Identifier: MIT
#pragma once

#include "protect/Driver.h"
#include "protect/PageTypes.h"

#include <QString>
#include <QtGlobal>

// What a page format is to the rest of the program. The formats themselves stand beside this file; the
// one list of them is Formats.h.
namespace protect {

// The format a run chooses by name, and the options only some formats take.
struct FormatChoice
{
    QString name = QStringLiteral("blowfish");
    int kdf_iterations = 0; // aes-gcm: the PBKDF2 iterations; 0 for its default
};

// What every format of a run is made with.
struct RunSettings
{
    QString password;
    PageOptions options;
    QString enc_script;   // blowfish: the encoding script
    QString templatePath; // empty: the default template
    BusyHook busy = {};   // told while the script host works (blowfish)
};

// One page format, made for one run: its key, options and template are fixed when it is made.
class PageFormat
{
public:
    explicit PageFormat(const PageOptions& options) : m_options(options) {}
    virtual ~PageFormat() = default;
    PageFormat(const PageFormat&) = delete;
    PageFormat& operator=(const PageFormat&) = delete;

    // Page text to the protected page, as text or as the file's bytes. May be called from several threads
    // at once. A source handed over with std::move is let go early.
    [[nodiscard]] virtual ProtectResult protect(QString source) const = 0;
    // True for a page this format made.
    virtual bool recognises(const QString& text) const = 0;
    // The decoder file written beside pages that load it (never replaced), and what it holds.
    virtual QString decoder_file_name() const = 0;
    virtual QString decoder_script() const = 0;
    // A larger page file is refused before any work.
    virtual qint64 max_page_bytes() const = 0;
    // What the user should know about the password in this format; empty when nothing.
    virtual QString password_warning(const QString& password) const
    {
        Q_UNUSED(password);
        return {};
    }

    const PageOptions& options() const { return m_options; }

private:
    PageOptions m_options;
};

} // namespace protect
