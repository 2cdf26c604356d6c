// SPDX-License-Identifier: MIT
#include "protect/PageAction.h"

#include "fileio/Names.h"
#include "fileio/TextFile.h"
#include "protect/formats/Formats.h"

namespace protect {

namespace {

// The only PageAction here: it holds one shared format and forwards the page work to it, adding
// the rule that a page which is already protected is passed over, or refused when it would be
// written over itself.
class ProtectAction final : public PageAction
{
public:
    explicit ProtectAction(std::shared_ptr<const PageFormat> format) : m_format(std::move(format))
    {
        // The decoder file is built only when the format does not decode inline, with its bytes
        // made once for all the run's pages; otherwise m_decoder stays empty, so decoder() returns
        // none and each page is written alone.
        if (!m_format->options().decode_inline) {
            const QString script = m_format->decoder_script();
            m_decoder = DecoderFile{m_format->decoder_file_name(), script, m_format->decoder_at_top(),
                                    fileio::text_file_bytes(script)};
        }
    }

    ProtectResult apply(QString source, const PagePlace& place) const override
    {
        return m_format->protect_at(std::move(source), place);
    }
    QString verb() const override { return QStringLiteral("protect"); }
    QString passed_over(const QString& text) const override
    {
        // Empty text means the action takes the page; any other text follows the page's name in
        // the message.
        return is_protected_page(text) ? QStringLiteral("is already a protected page") : QString();
    }
    // Protecting it over itself would replace its backup, the only copy of the original, with the
    // protected page.
    QString overwrite_refusal(const QString& path, const QString& text) const override
    {
        if (!is_protected_page(text))
            return {};
        return QStringLiteral("\"%1\" is already a protected page; left unchanged so its backup keeps the "
                              "original")
            .arg(fileio::shown(path));
    }
    std::optional<DecoderFile> decoder() const override { return m_decoder; }
    qint64 max_page_bytes() const override { return m_format->max_page_bytes(); }
    std::optional<unsigned> written_mode(unsigned sourceMode) const override
    {
        return m_format->written_mode(sourceMode);
    }
    // Always true here: an output that already holds exactly the protected page is read and left
    // alone.
    bool compares_output() const override { return true; }
    QByteArray fingerprint(QByteArrayView source, const PagePlace& place, bool skipProtected) const override
    {
        // Whether a protected source is passed over or protected again decides what is written.
        return m_format->fingerprint(source, place, skipProtected ? "passes protected pages over" : "");
    }

private:
    std::shared_ptr<const PageFormat> m_format;
    std::optional<DecoderFile> m_decoder;
};

} // namespace

// Made once per run and shared as const, so apply may be called from several threads at once.
std::shared_ptr<const PageAction> protect_action(std::shared_ptr<const PageFormat> format)
{
    return std::make_shared<ProtectAction>(std::move(format));
}

} // namespace protect
