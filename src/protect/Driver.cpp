#include "protect/Driver.h"

#include "cipher/ScriptHost.h"
#include "fileio/Paths.h"
#include "fileio/TextFile.h"
#include "protect/Site.h"
#include "protect/Spans.h"

namespace protect {

namespace {

// Tells the busy hook that the host is working, and that it stopped on every way out.
class BusyScope
{
public:
    explicit BusyScope(const BusyHook& hook) : m_hook(hook)
    {
        if (m_hook)
            m_hook(true);
    }
    ~BusyScope()
    {
        if (m_hook)
            m_hook(false);
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    const BusyHook& m_hook;
};

// Nothing that was loaded for one page may reach the next.
class ResetScope
{
public:
    explicit ResetScope(cipher::ScriptHost& host) : m_host(host) {}
    ~ResetScope() { m_host.reset(); }
    ResetScope(const ResetScope&) = delete;
    ResetScope& operator=(const ResetScope&) = delete;

private:
    cipher::ScriptHost& m_host;
};

void appendReference(QString& out, char32_t code)
{
    out.append(QLatin1String("&#"));
    out.append(QString::number(code));
    out.append(u';');
}

} // namespace

QString encode_char_refs(const QString& text)
{
    QString out;
    out.reserve(text.size());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text.at(i).unicode();
        if (unit <= 255) {
            out.append(QChar(unit));
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            // One reference for the whole character: browsers show references to
            // the two halves as two replacement marks.
            appendReference(out, QChar::surrogateToUcs4(unit, text.at(i + 1).unicode()));
            ++i;
        } else {
            appendReference(out, unit);
        }
    }
    return out;
}

QString escape_for_script(const QString& text)
{
    // The page passes the decrypted text through unescape, so a percent sign of the
    // page itself is escaped too; otherwise "%41" in a page would be shown as "A".
    QString out;
    out.reserve(text.size() + text.size() / 16);
    for (const QChar ch : text) {
        switch (ch.unicode()) {
        case u'%':
            out.append(QLatin1String("%25"));
            break;
        case u'\r':
            out.append(QLatin1String("%0D"));
            break;
        case u'\n':
            out.append(QLatin1String("%0A"));
            break;
        case u'(':
            out.append(QLatin1String("%28"));
            break;
        case u')':
            out.append(QLatin1String("%29"));
            break;
        case u'\'':
            out.append(QLatin1String("%27"));
            break;
        case u'"':
            out.append(QLatin1String("%22"));
            break;
        case u'\\':
            out.append(QLatin1String("%5C"));
            break;
        default:
            out.append(ch);
        }
    }
    return out;
}

QString notice_banner()
{
    return QStringLiteral("<table width='100%' border='0' cellspacing='0' cellpadding='4' bgcolor='red'><tr>"
                          "<td align = 'center'><font style ='font-family: Verdana, Arial, Helvetica, "
                          "sans-serif; font-size: 12px; color: #FFFFFF; background-color: red'>This page is "
                          "protected by Quillmoor&nbsp;</font><a href='") +
           site_address() +
           QStringLiteral("' target='_blank'> <b><font style ='font-family: Verdana, Arial, Helvetica, "
                          "sans-serif; font-size: 12px; color: #FFFFFF; background-color:red'>") +
           site_host() + QStringLiteral("</font></b></a></td></tr></table>");
}

QString banner_script()
{
    return QStringLiteral("<script>document.write(\"") + notice_banner() + QStringLiteral("\")</script>");
}

QString template_body_of(const QString& templateText)
{
    // Lowered one code unit at a time, so positions in the copy are those of the text.
    QString lowered(templateText.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < templateText.size(); ++i)
        lowered[i] = templateText.at(i).toLower();

    constexpr qsizetype kSearchFrom = 300 - 1; // position 300, counted from 1
    const qsizetype at = lowered.indexOf(QLatin1String("<body"), kSearchFrom);
    if (at < 0)
        return {};
    qsizetype first = at;
    qsizetype last = templateText.size();
    while (first < last && templateText.at(first) == u' ')
        ++first;
    while (last > first && templateText.at(last - 1) == u' ')
        --last;
    return templateText.mid(first, last - first);
}

QString default_template_path()
{
    return fileio::program_file(QStringLiteral("se_template.htm"));
}

EncryptResult strong_encrypt(const QString& page, const QString& password, const QString& enc_script,
                             QString& template_body, const QString& templatePath, const BusyHook& busy)
{
    SpansLeft spansLeft;
    QString text = prepare(page, &spansLeft);
    text = encode_char_refs(text);

    const fileio::ReadResult templ =
        fileio::read_text_file(templatePath.isEmpty() ? default_template_path() : templatePath);
    if (!templ.ok)
        return {false, {}, templ.error, {}};
    template_body = template_body_of(templ.text);

    text = banner_script() + text;

    BusyScope busyScope(busy);
    cipher::ScriptHost host;
    ResetScope resetScope(host);
    if (!host.setLanguage(QStringLiteral("JScript")))
        return {false, {}, QStringLiteral("The script host does not run JScript"), {}};
    host.setTimeout(-1);
    host.setAllowUI(false);
    const cipher::ScriptResult loaded = host.addCode(enc_script);
    if (!loaded.ok)
        return {false, {}, QStringLiteral("The encoding script did not load: ") + loaded.error, {}};

    text = escape_for_script(text);

    // The text and the password go in as values: no character of either can change the code that runs.
    const cipher::ScriptResult result = host.call(QStringLiteral("pre_encodeblowfish"), {text, password});
    if (!result.ok)
        return {false, {}, QStringLiteral("The encoding script failed: ") + result.error, {}};
    return {true, result.hasValue ? result.value : QString(), {}, spansLeft};
}

} // namespace protect
