// SPDX-License-Identifier: MIT
// Encoding detection and decoding: whatever the bytes, the text is well-formed
// UTF-16 and every U+FFFD put in is counted and warned about; a byte-order mark
// decides over everything and is not part of the text; valid UTF-8 decodes as Qt's
// own UTF-8 decoder decodes it; a declaration found stays found whatever follows.

#include "FuzzCheck.h"
#include "fileio/Encoding.h"
#include "fileio/TextFile.h"

#include <QStringDecoder>

namespace {

using fileio::EncodingSource;

QString qtUtf8(QByteArrayView bytes)
{
    // Keeps a U+FEFF at the start, as the text after a byte-order mark must.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

bool wellFormedUtf16(const QString& text)
{
    return QStringView(text).isValidUtf16();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const fileio::DecodedPage page = fileio::decode_page(bytes);

    FUZZ_CHECK(wellFormedUtf16(page.text));
    FUZZ_CHECK(page.text.count(QChar(0xFFFD)) >= page.replacements);
    FUZZ_CHECK((page.replacements > 0) <= !page.warning(QStringLiteral("p")).isEmpty());
    FUZZ_CHECK(fileio::decode_text(bytes.toByteArray()) == page.text);
    FUZZ_CHECK(fileio::can_decode(page.encoding) || page.encoding == QLatin1String("replacement"));

    const bool utf8Bom = bytes.startsWith("\xEF\xBB\xBF");
    const bool utf16Bom = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
    FUZZ_CHECK((page.source == EncodingSource::ByteOrderMark) == (utf8Bom || utf16Bom));
    if (utf8Bom) {
        FUZZ_CHECK(page.encoding == QLatin1String("UTF-8"));
        if (page.replacements == 0)
            FUZZ_CHECK(page.text == qtUtf8(bytes.sliced(3)));
    } else if (utf16Bom) {
        const bool little = bytes.startsWith("\xFF\xFE");
        FUZZ_CHECK(page.encoding == QLatin1String(little ? "UTF-16LE" : "UTF-16BE"));
        FUZZ_CHECK(page.text.size() <= (bytes.size() - 2 + 1) / 2);
        if (page.replacements == 0) {
            FUZZ_CHECK(bytes.size() % 2 == 0);
            QStringDecoder decoder(little ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE,
                                   QStringDecoder::Flag::ConvertInitialBom);
            FUZZ_CHECK(page.text == decoder.decode(bytes.sliced(2)));
        }
    } else {
        if (page.source == EncodingSource::ValidUtf8) {
            FUZZ_CHECK(page.replacements == 0 && page.encoding == QLatin1String("UTF-8"));
            FUZZ_CHECK(page.text == qtUtf8(bytes));
        }
        if (page.source == EncodingSource::Fallback) {
            FUZZ_CHECK(page.encoding == QLatin1String("windows-1252") && page.replacements == 0);
            FUZZ_CHECK(page.text.size() == bytes.size());
        }
        // Nothing that follows a declaration the scan found can change it (an XML
        // declaration is looked for only when the scan finds none).
        const bool xml = bytes.startsWith("<?xml") || bytes.startsWith(QByteArrayView("<\0?\0x\0", 6)) ||
                         bytes.startsWith(QByteArrayView("\0<\0?\0x", 6));
        if (page.source == EncodingSource::Declared && !xml) {
            const QString declared = fileio::prescan_encoding(bytes);
            FUZZ_CHECK(!declared.isEmpty());
            FUZZ_CHECK(fileio::prescan_encoding(bytes.toByteArray() + "<meta charset=koi8-r>") == declared);
        }
        // A declaration in front decides, and windows-1251 decodes every byte to one code unit.
        const QByteArray declared = "<meta charset=\"windows-1251\">" + bytes.toByteArray();
        const fileio::DecodedPage cyrillic = fileio::decode_page(declared);
        FUZZ_CHECK(cyrillic.encoding == QLatin1String("windows-1251"));
        FUZZ_CHECK(cyrillic.source == EncodingSource::Declared);
        FUZZ_CHECK(cyrillic.replacements == 0 && cyrillic.text.size() == declared.size());
        // ISO-8859-7 leaves three bytes undefined (as Chromium and Firefox have it); only they become U+FFFD.
        const QByteArray greek = "<meta charset=\"iso-8859-7\">" + bytes.toByteArray();
        const fileio::DecodedPage greekPage = fileio::decode_page(greek);
        FUZZ_CHECK(greekPage.encoding == QLatin1String("ISO-8859-7") &&
                   greekPage.text.size() == greek.size());
        FUZZ_CHECK(greekPage.replacements == bytes.count('\xAE') + bytes.count('\xD2') + bytes.count('\xFF'));
    }

    // The label lookup and the prescan on their own.
    (void)fileio::encoding_for_label(bytes.first(std::min<qsizetype>(bytes.size(), 40)));
    return 0;
}
