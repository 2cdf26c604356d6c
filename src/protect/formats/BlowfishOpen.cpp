// SPDX-License-Identifier: MIT
#include "protect/formats/BlowfishOpen.h"

#include "cipher/Blowfish.h"
#include "protect/Driver.h"
#include "protect/formats/AesOpen.h"

#include <QStringView>

#include <algorithm>

namespace protect {

namespace {

const QString& damagedBeginning()
{
    static const QString text = QStringLiteral("the page is damaged: ");
    return text;
}

OpenedPage failed(const QString& reason)
{
    return base::failure(reason);
}

OpenedPage damaged(const QString& why)
{
    return failed(damagedBeginning() + why);
}

int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// The value of count hexadecimal digits at from, or -1 when one is not a digit or the text ends first.
int hexAt(QStringView text, qsizetype from, int count)
{
    if (from + count > text.size())
        return -1;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const int digit = hexValue(text.at(from + i).unicode());
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

// JavaScript's unescape: %XX and %uXXXX are the code units they name, any other "%" stays.
QString unescaped(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'%') {
            if (text.mid(i + 1, 1) == u"u") {
                if (const int unit = hexAt(text, i + 2, 4); unit >= 0) {
                    out.append(QChar(char16_t(unit)));
                    i += 5;
                    continue;
                }
            } else if (const int byte = hexAt(text, i + 1, 2); byte >= 0) {
                out.append(QChar(char16_t(byte)));
                i += 2;
                continue;
            }
        }
        out.append(c);
    }
    return out;
}

// "&#N;" as encode_char_refs writes it (decimal, no leading zero, above 255) back to the character; a
// reference to a surrogate stays as it is, as no UTF-8 text can hold that code unit alone.
QString referencesUndone(QStringView text)
{
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype at = text.indexOf(QLatin1String("&#"), i);
        if (at < 0)
            break;
        out.append(text.mid(i, at - i));
        qsizetype end = at + 2;
        char32_t code = 0;
        while (end < text.size() && end - at - 2 < 8 && text.at(end).isDigit() &&
               text.at(end).unicode() < 128) {
            code = code * 10 + char32_t(text.at(end).unicode() - u'0');
            ++end;
        }
        const bool written = end > at + 2 && end < text.size() && text.at(end) == u';' &&
                             text.at(at + 2) != u'0' && code > 255 && code <= 0x10FFFF &&
                             !(code >= 0xD800 && code <= 0xDFFF);
        if (written) {
            out.append(QString::fromUcs4(&code, 1));
            i = end + 1;
        } else {
            out.append(text.mid(at, 2));
            i = at + 2;
        }
    }
    out.append(text.mid(i));
    return out;
}

// The encrypted text of a page of the first format: what the page sets OO00O0O to.
struct Ciphertext
{
    bool found = false;
    QStringView hex;
};

Ciphertext ciphertextOf(const QString& page)
{
    const QLatin1String start("OO00O0O='");
    const qsizetype from = page.indexOf(start);
    if (from < 0)
        return {};
    const qsizetype begin = from + start.size();
    const qsizetype end = page.indexOf(u'\'', begin);
    if (end < 0)
        return {};
    return {true, QStringView(page).mid(begin, end - begin)};
}

// Every page this program writes in the first format begins with the banner's script, escaped: a
// password that does not give it back is not the page's.
const QByteArray& bannerBeginning()
{
    static const QByteArray beginning = escape_for_script(banner_script()).toLatin1();
    return beginning;
}

} // namespace

OpenedPage open_blowfish_page(const QString& page, const QStringList& passwords)
{
    const Ciphertext ciphertext = ciphertextOf(page);
    if (!ciphertext.found)
        return damaged(QStringLiteral("its encrypted text has no end"));
    const QStringView hex = ciphertext.hex;
    const auto notDigit = [](QChar c) { return !((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')); };
    if (std::any_of(hex.begin(), hex.end(), notDigit))
        return damaged(QStringLiteral("its encrypted text holds characters other than hexadecimal digits"));
    const QByteArray& banner = bannerBeginning();
    const qsizetype checkDigits = (banner.size() + 7) / 8 * 16;
    if (hex.size() < checkDigits)
        return damaged(QStringLiteral("its encrypted text has been cut short"));

    // The banner's blocks tell the password; only that password decrypts the whole text.
    for (const QString& password : passwords) {
        if (password.isEmpty())
            continue; // the page decrypts nothing with an empty password
        const cipher::Blowfish key = cipher::Blowfish::withScriptKey(password);
        QByteArray bytes;
        if (!key.decrypt_script_hex(hex.left(checkDigits), bytes) || !bytes.startsWith(banner))
            continue;
        if (hex.size() % 16 != 0 || !key.decrypt_script_hex(hex, bytes))
            return damaged(QStringLiteral("its encrypted text has been cut short"));
        // The encoding script pads the last block with NULs.
        qsizetype size = bytes.size();
        for (int pad = 0; pad < 7 && size > 0 && bytes.at(size - 1) == '\0'; ++pad)
            --size;
        bytes.truncate(size);
        return OpenedText{blowfish_page_text(bytes), {}};
    }
    return failed(aes_problem_text(AesProblem::Wrong));
}

QString blowfish_page_text(const QByteArray& decrypted)
{
    return referencesUndone(unescaped(QString::fromLatin1(decrypted)));
}

} // namespace protect
