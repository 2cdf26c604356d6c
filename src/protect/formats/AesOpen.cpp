// SPDX-License-Identifier: MIT
#include "protect/formats/AesOpen.h"

#include "cipher/AesGcm.h"
#include "fileio/Names.h"
#include "fileio/TextFile.h"
#include "protect/Driver.h"
#include "protect/formats/AesFormat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>

#include <algorithm>
#include <array>
#include <cmath>
#include <sys/stat.h>

namespace protect {

namespace {

const char* const kDataOpen = "<script type=\"application/json\" id=\"quillmoor-aes-data\">";
const char* const kKeyCheckLabel = "Quillmoor AES-GCM key check";

// Everything the data block says, as the reader checks it before any password.
struct PageData
{
    AesPageInfo info;
    QByteArray check;       // version 1
    QList<QByteArray> keys; // version 2
    QByteArray iv;
    QByteArray sealed;
};

// The value of each base64 digit below 128; -1 for every other character.
const std::array<signed char, 128>& base64Digits()
{
    static const std::array<signed char, 128> digits = [] {
        std::array<signed char, 128> table{};
        table.fill(-1);
        const char* const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            table[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
        return table;
    }();
    return digits;
}

// Bytes of base64 text as the reader's atob takes them (in whole groups of four, "=" only as the padding of
// the last), or a null array when the text is not base64. Decoded here in one pass: the data block of every
// page of a --decrypt run goes through it.
QByteArray strictBase64(const QJsonValue& value)
{
    if (!value.isString())
        return {};
    const QString text = value.toString();
    const qsizetype size = text.size();
    if (size % 4 != 0)
        return {};
    const std::array<signed char, 128>& digits = base64Digits();
    const char16_t* in = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype padding = text.endsWith(QLatin1String("==")) ? 2 : text.endsWith(u'=') ? 1 : 0;
    QByteArray bytes(size / 4 * 3, Qt::Uninitialized);
    char* out = bytes.data();
    for (qsizetype at = 0; at < size; at += 4) {
        unsigned group = 0;
        for (qsizetype i = at; i < at + 4; ++i) {
            const char16_t c = in[i];
            const int digit = c < 128 ? digits[c] : -1;
            if (digit < 0 && !(i >= size - padding))
                return {};
            group = group << 6 | unsigned(std::max(digit, 0));
        }
        *out++ = char(group >> 16);
        *out++ = char(group >> 8 & 0xFF);
        *out++ = char(group & 0xFF);
    }
    bytes.chop(padding);
    return bytes;
}

// Where "</script" (in any letter case) first stands at or after from; -1 when nowhere. The exact "</" is
// looked for first: a search that ignores case reads the long data block several times slower.
qsizetype scriptEnd(const QString& page, qsizetype from)
{
    for (qsizetype at = page.indexOf(QLatin1String("</"), from); at >= 0;
         at = page.indexOf(QLatin1String("</"), at + 2)) {
        if (QStringView(page).mid(at + 2, 6).compare(QLatin1String("script"), Qt::CaseInsensitive) == 0)
            return at;
    }
    return -1;
}

PageData readPage(const QString& page)
{
    PageData data;
    const auto damaged = [&data]() -> PageData& {
        data.info.problem = AesProblem::Damaged;
        return data;
    };
    if (!is_aes_page(page)) {
        data.info.problem = AesProblem::NotAesPage;
        return data;
    }
    const qsizetype start = page.indexOf(QLatin1String(kDataOpen)) + qsizetype(qstrlen(kDataOpen));
    const qsizetype end = scriptEnd(page, start);
    if (end < 0)
        return damaged();
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QStringView(page).mid(start, end - start).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return damaged();
    const QJsonObject json = document.object();
    if (json.value(QLatin1String("format")).toString() != QLatin1String("quillmoor-aes-gcm"))
        return damaged();
    const QJsonValue version = json.value(QLatin1String("version"));
    if (!version.isDouble())
        return damaged();
    if (version.toDouble() > kAesFormatVersion) {
        data.info.problem = AesProblem::Newer;
        return data;
    }
    if (version.toDouble() != kAesFormatVersion && version.toDouble() != kAesFirstFormatVersion)
        return damaged();
    data.info.version = version.toInt();
    // A count outside what the writer allows is damage: the reader would otherwise work for ever.
    const QJsonValue iterations = json.value(QLatin1String("iterations"));
    const double count = iterations.toDouble(-1);
    if (!iterations.isDouble() || std::floor(count) != count || count < kAesMinIterations ||
        count > kAesMaxIterations)
        return damaged();
    data.info.iterations = int(count);
    data.info.salt = strictBase64(json.value(QLatin1String("salt")));
    data.iv = strictBase64(json.value(QLatin1String("iv")));
    data.sealed = strictBase64(json.value(QLatin1String("data")));
    if (data.info.salt.size() != kAesSaltBytes || data.iv.size() != kAesIvBytes ||
        data.sealed.size() < cipher::kGcmTagBytes)
        return damaged();
    if (data.info.version == kAesFirstFormatVersion) {
        data.check = strictBase64(json.value(QLatin1String("check")));
        if (data.check.size() != kAesCheckBytes)
            return damaged();
        return data;
    }
    const QJsonValue keys = json.value(QLatin1String("keys"));
    if (!keys.isArray() || keys.toArray().isEmpty())
        return damaged();
    for (const QJsonValue key : keys.toArray()) {
        data.keys << strictBase64(key);
        if (data.keys.last().size() != kAesWrappedKeyBytes)
            return damaged();
    }
    return data;
}

// The key the page's text is encrypted under, when this password's derived key opens the page; else empty.
QByteArray contentKey(const PageData& data, const QByteArray& derived)
{
    if (data.info.version == kAesFirstFormatVersion) {
        const cipher::BytesResult mac = cipher::hmac_sha256(derived, QByteArray(kKeyCheckLabel));
        return mac.ok() && mac.value().left(kAesCheckBytes) == data.check ? derived : QByteArray();
    }
    for (const QByteArray& wrapped : data.keys) {
        QByteArray content = unwrap_aes_content_key(derived, wrapped);
        if (!content.isEmpty())
            return content;
    }
    return {};
}

// The page's text under its content key, as the reader's TextDecoder gives it.
AesOpened openedWith(const PageData& data, const QByteArray& key, qsizetype passwordIndex)
{
    // The key fits: a text that fails its tag has been changed.
    const cipher::BytesResult opened = cipher::aes256gcm_open(key, data.iv, data.sealed);
    if (!opened.ok())
        return {AesProblem::Damaged, {}, int(passwordIndex), {}};
    // As the reader's TextDecoder: a byte-order mark in front is dropped, bad bytes become U+FFFD.
    const bool bom = opened.value().startsWith("\xEF\xBB\xBF");
    return {
        AesProblem::None,
        QString::fromUtf8(opened.value().constData() + (bom ? 3 : 0), opened.value().size() - (bom ? 3 : 0)),
        int(passwordIndex), key};
}

// The pages that exist among paths, the newest first (by modification time; equal times keep their order).
QStringList newestFirst(const QStringList& paths)
{
    QList<std::pair<qint64, QString>> found;
    for (const QString& path : paths) {
        struct stat st
        {};
        if (::stat(fileio::encode_name(path).constData(), &st) == 0 && S_ISREG(st.st_mode))
            found.append({qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, path});
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList sorted;
    sorted.reserve(found.size());
    for (const auto& page : found)
        sorted.append(page.second);
    return sorted;
}

} // namespace

AesPageInfo read_aes_page_info(const QString& page)
{
    return readPage(page).info;
}

AesOpened open_aes_page(const QString& page, const QStringList& passwords)
{
    const KekCache keys(passwords);
    return open_aes_page(page, keys);
}

AesOpened open_aes_page(const QString& page, const KekCache& keys)
{
    const PageData data = readPage(page);
    if (data.info.problem != AesProblem::None)
        return {data.info.problem, {}, -1, {}};
    for (qsizetype i = 0; i < keys.passwords().size(); ++i) {
        const KekResult kek = keys.kek(i, data.info.salt, data.info.iterations);
        const QByteArray key = kek.ok() ? contentKey(data, kek.value()) : QByteArray();
        if (!key.isEmpty())
            return openedWith(data, key, i);
    }
    return {AesProblem::Wrong, {}, -1, {}};
}

SaltSearch find_reusable_aes_salt(const QStringList& candidates, const KekCache& keys, int iterations,
                                  int maxSalts)
{
    SaltSearch search;
    // Pages of one run share their salt: each salt costs its derivations once.
    QSet<QByteArray> tried;
    for (const QString& path : newestFirst(candidates)) {
        const fileio::ReadResult read = fileio::read_text_file(path);
        if (!read.ok())
            continue;
        const PageData data = readPage(read->text);
        // Only a salt of the run's own iterations: the same salt under another count gives other keys.
        if (data.info.problem != AesProblem::None || data.info.iterations != iterations ||
            tried.contains(data.info.salt))
            continue;
        if (search.tried >= maxSalts) {
            search.gaveUp = true;
            break;
        }
        tried.insert(data.info.salt);
        ++search.tried;
        for (const KekResult& kek : keys.keks(data.info.salt, iterations)) {
            const QByteArray content = kek.ok() ? contentKey(data, kek.value()) : QByteArray();
            if (content.isEmpty())
                continue;
            search.salt = data.info.salt;
            if (data.info.version == kAesFormatVersion && data.keys.size() == keys.passwords().size()) {
                search.content = content;
                search.wrapped = data.keys;
            }
            return search;
        }
    }
    return search;
}

QByteArray reusable_aes_salt(const QStringList& candidates, const QStringList& passwords, int iterations)
{
    const KekCache keys(passwords);
    return find_reusable_aes_salt(candidates, keys, iterations).salt;
}

QString aes_problem_text(AesProblem problem)
{
    switch (problem) {
    case AesProblem::None:
        return {};
    case AesProblem::NotAesPage:
        return QStringLiteral("not a page of the aes-gcm format");
    case AesProblem::Wrong:
        return QStringLiteral("wrong password");
    case AesProblem::Damaged:
        return QStringLiteral("the page is damaged: its encrypted text has been changed or cut short");
    case AesProblem::Newer:
        return QStringLiteral("the page was made by a newer version of Quillmoor");
    }
    return {};
}

OpenedPage open_aes_page_text(const QString& page, const KekCache& keys)
{
    const AesOpened opened = open_aes_page(page, keys);
    switch (opened.problem) {
    case AesProblem::None:
        return OpenedText{aes_text_without_banner(opened.text), opened.key};
    case AesProblem::NotAesPage:
        return base::failure(QStringLiteral("not a page of the aes-gcm format"));
    default:
        return base::failure(aes_problem_text(opened.problem));
    }
}

OpenedPage AesFormat::open(const QString& text, const KekCache& passwords) const
{
    return open_aes_page_text(text, passwords);
}

QString aes_text_without_banner(const QString& text)
{
    // A whole page carries the banner in its bar; a --clean text, and pages of earlier versions, the bare
    // banner.
    for (const QString& banner : {aes_notice_banner(), notice_banner()}) {
        if (text.startsWith(banner))
            return text.mid(banner.size());
        // The one place the banner can have been put: where it would go in the text without it. Any other
        // copy of the same words is the page's own.
        for (qsizetype at = text.indexOf(banner); at >= 0; at = text.indexOf(banner, at + 1)) {
            QString without = text;
            without.remove(at, banner.size());
            if (aes_banner_position(without) == at)
                return without;
        }
    }
    return text;
}

} // namespace protect
