// SPDX-License-Identifier: MIT
#pragma once

#include "base/Result.h"
#include "protect/Driver.h"
#include "protect/PageTypes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>
#include <optional>

// What a page format is to the rest of the program. The formats themselves stand beside this file; the
// one list of them is Formats.h.
namespace protect {

class KekCache;

// The words of the page a reader sees before the password (aes-gcm). An empty field keeps the default.
// Taken as plain text: the format escapes each where it goes. lang and the colours are checked by
// check_reader_texts before a run.
struct ReaderTexts
{
    QString title;        // the page's title before it is opened ("Protected page")
    QString instructions; // the field's label ("Enter password")
    QString button;       // the button ("Open page")
    QString wrong;        // a wrong password
    QString damaged;      // a damaged page
    QString lang;         // the page's language, a BCP 47 tag ("en")
    QString accent;       // a CSS colour: the button and the focus ring
    QString background;   // a CSS colour: the page behind the form
};

// The format a run chooses by name, and the options only some formats take.
struct FormatChoice
{
    QString name = QStringLiteral("blowfish");
    int kdf_iterations = 0; // aes-gcm: the PBKDF2 iterations; 0 for its default
    bool clean = false;     // aes-gcm: clean the page as the first format does (scripts out, links replaced)
    bool banner = true;     // aes-gcm: the notice banner in front of the opened page
    bool newSalt = false;   // aes-gcm: never reuse the salt of pages already in the output
    int rememberDays = 0;   // aes-gcm: days the reader's browser keeps the site's key; 0: while a page has it
    bool lockButton = false; // aes-gcm: the Lock control on every opened page
    ReaderTexts texts;       // aes-gcm: the reader's words
};

// What every format of a run is made with.
struct RunSettings
{
    QString password;      // the first password of the run
    QStringList passwords; // aes-gcm: every password of the run, the first one first (empty: password)
    QByteArray salt;       // aes-gcm: the salt to reuse (find_reusable_aes_salt); empty for a fresh one
    // aes-gcm: the content key and wrapped keys of pages already made under salt, kept when the run's
    // passwords are exactly those that open them; empty: a fresh content key
    QByteArray content = {};
    QList<QByteArray> wrapped = {};
    // aes-gcm: the KEKs of passwords, some perhaps derived already by the search for the salt; none: made
    // here
    std::shared_ptr<const KekCache> keks = {};
    PageOptions options;
    QString enc_script;   // blowfish: the encoding script
    QString templatePath; // empty: the default template
    BusyHook busy = {};   // told while the script host works (blowfish)
};

// Where one page of a run goes, as far as its format needs to know.
struct PagePlace
{
    // A mirror's page whose decoder file is at the mirror's top: the relative way there from the page's
    // folder ("../../", "./" at the top). Empty: the decoder file is beside the page.
    QString site;
    // The bytes already at the page's output (empty: none). A format that finds there exactly the page it
    // would write says so (ProtectResult::unchanged) instead of making another.
    QByteArray existing;
};

// A protected page opened back to the text its reader sees after the password.
struct OpenedText
{
    QString text;   // the page the reader sees, to be written as UTF-8
    QByteArray key; // aes-gcm: the key the page's text was under, which the files sealed beside it share
};

// The opened page, or why not (a wrong password, a damaged page, not a page of this format).
using OpenedPage = base::Result<OpenedText>;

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
    // The same for a page at a place; the formats that need no place protect as above.
    [[nodiscard]] virtual ProtectResult protect_at(QString source, const PagePlace& place) const
    {
        Q_UNUSED(place);
        return protect(std::move(source));
    }
    // True for a page this format made.
    virtual bool recognises(const QString& text) const = 0;
    // A page of this format back to its reader's text, with the first of passwords that opens it. Needs
    // nothing the run was made with: any page of the format opens, whatever key or options made it.
    [[nodiscard]] virtual OpenedPage open(const QString& text, const KekCache& passwords) const = 0;
    // The decoder file written beside pages that load it (never replaced), and what it holds.
    virtual QString decoder_file_name() const = 0;
    virtual QString decoder_script() const = 0;
    // True when a mirror's pages share one decoder file at its top (PagePlace::site) instead of one per
    // folder.
    virtual bool decoder_at_top() const { return false; }
    // A larger page file is refused before any work.
    virtual qint64 max_page_bytes() const = 0;
    // What the user should know about the password in this format; empty when nothing.
    virtual QString password_warning(const QString& password) const
    {
        Q_UNUSED(password);
        return {};
    }

    // The permission bits of a page written from a source of sourceMode; none: those of a new file (or of
    // the file it replaces).
    virtual std::optional<unsigned> written_mode(unsigned sourceMode) const
    {
        Q_UNUSED(sourceMode);
        return std::nullopt;
    }

    // aes-gcm: what follows '#' in a link that opens this run's pages without asking; empty when the
    // format has none.
    virtual QString share_fragment() const { return {}; }

    // The key a deployable copy's other files are sealed under (SealedFile); empty when the format leaves
    // them as they are.
    virtual QByteArray file_key() const { return {}; }

    // A digest, keyed by this run's secret, of everything the page made from source's bytes at place depends
    // on (context: what the caller's handling adds), so that an output written for the same digest and not
    // touched since is that page without being opened; empty when the format keeps none. Equal digests
    // come only from the same key: a list that publishes them confirms no guessed page.
    virtual QByteArray fingerprint(QByteArrayView source, const PagePlace& place,
                                   QByteArrayView context) const
    {
        Q_UNUSED(source);
        Q_UNUSED(place);
        Q_UNUSED(context);
        return {};
    }

    const PageOptions& options() const { return m_options; }

private:
    PageOptions m_options;
};

} // namespace protect
