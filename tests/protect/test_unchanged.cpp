// SPDX-License-Identifier: MIT
// What lets a re-run leave its output alone: the content key kept only for exactly the same passwords, a
// page recognised as the one a run would write, and the list of written files.

#include "QStringPrint.h"
#include "protect/Driver.h"
#include "protect/WrittenList.h"
#include "protect/formats/AesFormat.h"
#include "protect/formats/KekCache.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Shared by every key made in this file, so the earlier and later runs derive their keys with the
// same round count.
const int kRounds = protect::kAesMinIterations;

// Three distinct passwords. The reuse cases pick from them by index, and the check below tries
// each one, including those left out of a run.
const QStringList& knownPasswords()
{
    static const QStringList passwords{QStringLiteral("Alpha7pw"), QStringLiteral("Bravo8pw"),
                                       QStringLiteral("Charlie9pw")};
    return passwords;
}

// Passwords by their index in knownPasswords.
QStringList chosen(std::initializer_list<int> which)
{
    QStringList passwords;
    // Keeps the order given, so chosen({1, 0}) puts the second password first, which the
    // sameInAnotherOrder case relies on.
    for (int i : which)
        passwords << knownPasswords().at(i);
    return passwords;
}

// One reuse case holds the password sets of an earlier and a later run and whether the later run
// should keep the earlier content key. Its name becomes the test's suffix.
struct KeyReuse
{
    const char* name;
    QStringList before;
    QStringList after;
    bool kept;
};

class ContentKeyReuse : public ::testing::TestWithParam<KeyReuse>
{};

TEST_P(ContentKeyReuse, keptOnlyForExactlyTheSamePasswords)
{
    const KeyReuse& reuse = GetParam();
    // The first run is given no earlier key material, so it yields a salt, a content key and
    // wrapped keys to offer back to the later run.
    const protect::KekCache earlierKeks(reuse.before);
    const protect::AesRunKeyResult earlier = protect::make_aes_run_key(earlierKeks, kRounds);
    ASSERT_TRUE(earlier.ok()) << earlier.error();
    const protect::KekCache keks(reuse.after);
    // The later run is handed what an existing output would hold: the earlier salt, content key
    // and wrapped keys. It must decide from the password set alone whether to keep them.
    const protect::AesRunKeyResult now =
        protect::make_aes_run_key(keks, kRounds, earlier->salt, earlier->content, earlier->wrapped);
    ASSERT_TRUE(now.ok()) << now.error();
    // The reused flag, the content key and the wrapped list all follow kept together. A kept key
    // comes with the earlier wrapped bytes untouched, and a new one changes both.
    EXPECT_EQ(now->reused, reuse.kept);
    EXPECT_EQ(now->content == earlier->content, reuse.kept);
    EXPECT_EQ(now->wrapped == earlier->wrapped, reuse.kept);
    // The salt is carried over in every case, kept or not.
    EXPECT_EQ(now->salt, earlier->salt);
    // Either way every password of the run opens the key it has, and only those.
    ASSERT_EQ(now->keks.size(), reuse.after.size());
    // Each known password, in or out of the later set, derives its own key-encryption key on the
    // shared salt and tries every wrapped copy. In oneReplaced, for example, the dropped second
    // password must open nothing while the added third one opens the content key.
    for (const QString& password : knownPasswords()) {
        const protect::KekCache one({password});
        // Index 0 because this cache holds just the one password.
        const QByteArray kek = one.kek(0, now->salt, kRounds).value();
        bool opens = false;
        for (const QByteArray& wrapped : now->wrapped)
            opens = opens || protect::unwrap_aes_content_key(kek, wrapped) == now->content;
        EXPECT_EQ(opens, reuse.after.contains(password)) << password;
    }
}

// Reordering counts as the same set, while any addition, removal or replacement gives a new
// content key.
INSTANTIATE_TEST_SUITE_P(
    Sets, ContentKeyReuse,
    ::testing::Values(KeyReuse{"same", chosen({0, 1}), chosen({0, 1}), true},
                      KeyReuse{"sameInAnotherOrder", chosen({0, 1}), chosen({1, 0}), true},
                      KeyReuse{"oneRemoved", chosen({0, 1}), chosen({0}), false},
                      KeyReuse{"oneAdded", chosen({0}), chosen({0, 1}), false},
                      KeyReuse{"oneReplaced", chosen({0, 1}), chosen({0, 2}), false}),
    [](const ::testing::TestParamInfo<KeyReuse>& info) { return std::string(info.param.name); });

// A page made once, then made again from a source, a key, options or place that may differ.
struct Remake
{
    const char* name;
    QString source;
    // When false, the second run uses other, which shares the password and salt but was made
    // without the earlier content key.
    bool sameKey;
    // Copied into PageOptions::pass_once for the second run.
    bool once;
    QString title;
    // The relative place given to the second run; the first run always used "../".
    QString site;
    bool tamper; // one character of the existing page's ciphertext changed
    // The expected verdict; it also means the second run returns no bytes.
    bool unchanged;
};

class PageRemade : public ::testing::TestWithParam<Remake>
{};

// The page every case starts from. The text cases alter it by one trailing space or by one word of
// the same length.
const QString kSource = QStringLiteral("<!DOCTYPE html><html><body><p>Caf\u00e9 notes</p></body></html>");

TEST_P(PageRemade, isUnchangedOnlyWhenItWouldBeTheSameBytes)
{
    const Remake& remake = GetParam();
    // One password and a new key. This key and templ make the first page, whose bytes are then
    // passed to the second run as the existing page.
    const protect::AesRunKeyResult key = protect::make_aes_run_key(chosen({0}), kRounds);
    ASSERT_TRUE(key.ok());
    const protect::PageTemplate templ;
    // The first run has no existing page, site "../", and default options and choice.
    const protect::ProtectResult first = protect::protect_page_aes_file(
        kSource, key.value(), {}, templ, {}, protect::PagePlace{QStringLiteral("../"), {}});
    ASSERT_TRUE(first.ok) << first.error;
    QByteArray existing = first.bytes;
    if (remake.tamper) {
        // The marker is 8 bytes, so +12 lands on the fifth character of the base64 data. Swapping
        // A and B keeps it a valid base64 character while changing the ciphertext.
        const qsizetype at = existing.indexOf("\"data\":\"") + 12;
        existing[at] = existing.at(at) == 'A' ? 'B' : 'A';
    }

    // Same password and salt as key, but made without passing the earlier content key. The
    // contentKey case expects a page made with it to count as changed.
    const protect::AesRunKey other = protect::make_aes_run_key(chosen({0}), kRounds, key->salt).value();
    protect::PageOptions options;
    options.pass_once = remake.once;
    protect::AesPageChoice choice;
    choice.texts.title = remake.title;
    const protect::ProtectResult again = protect::protect_page_aes_file(
        remake.source, remake.sameKey ? key.value() : other, options, templ, choice, {remake.site, existing});
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_EQ(again.unchanged, remake.unchanged);
    EXPECT_EQ(again.bytes.isEmpty(), remake.unchanged);
    if (!remake.unchanged) { // a page written again has an IV of its own
        // Compares the 24 bytes from each "iv" marker onwards: the 6-byte marker plus the first 18
        // characters of its value.
        EXPECT_NE(again.bytes.mid(again.bytes.indexOf("\"iv\":\""), 24),
                  first.bytes.mid(first.bytes.indexOf("\"iv\":\""), 24));
    }
}

// Each case differs from the first run in one thing only, and only nothing expects an unchanged
// page. So a same-length text edit or one altered ciphertext character in the existing page makes
// the page be written again.
INSTANTIATE_TEST_SUITE_P(
    Changes, PageRemade,
    ::testing::Values(Remake{"nothing", kSource, true, false, {}, QStringLiteral("../"), false, true},
                      Remake{"text", kSource + u' ', true, false, {}, QStringLiteral("../"), false, false},
                      Remake{"textOfTheSameLength",
                             QString(kSource).replace(QStringLiteral("notes"), QStringLiteral("nodes")),
                             true,
                             false,
                             {},
                             QStringLiteral("../"),
                             false,
                             false},
                      Remake{"contentKey", kSource, false, false, {}, QStringLiteral("../"), false, false},
                      Remake{"askOnce", kSource, true, true, {}, QStringLiteral("../"), false, false},
                      Remake{"readerWords", kSource, true, false, QStringLiteral("Members"),
                             QStringLiteral("../"), false, false},
                      Remake{"place", kSource, true, false, {}, QStringLiteral("../../"), false, false},
                      Remake{"tampered", kSource, true, false, {}, QStringLiteral("../"), true, false}),
    [](const ::testing::TestParamInfo<Remake>& info) { return std::string(info.param.name); });

// The list claims what the run made and the folders it made; a folder the user had before stays the
// user's, however empty it becomes.
TEST(WrittenListFolders, onlyFoldersTheRunMadeAreRemovedOnceEmpty)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("out"));
    // users exists before the snapshot below, so the list treats it as the user's folder.
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/users")));
    // Taken before any file is written, so folders created from here on count as the run's.
    const QSet<QString> before = protect::folders_below(root);
    // Creates missing parents before writing, so ours and ours/deep appear during the run and are
    // absent from before.
    const auto put = [&](const QString& relative) {
        QDir().mkpath(QFileInfo(root + u'/' + relative).absolutePath());
        QFile file(root + u'/' + relative);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("bytes of " + relative.toUtf8());
    };
    put(QStringLiteral("users/a.html"));
    put(QStringLiteral("ours/deep/b.html"));
    protect::RunOutputs first;
    first.foldersBefore = before;
    // Both files are listed as given and as made pages for the first update.
    for (const QString& file : {QStringLiteral("users/a.html"), QStringLiteral("ours/deep/b.html")}) {
        first.given.insert(file);
        first.made.append({file, protect::WrittenKind::Page});
    }
    // The first update records the files and the folders made since before. Nothing was listed
    // earlier, so nothing is stale.
    const protect::WrittenUpdate written = protect::update_written_list(root, first, false);
    EXPECT_TRUE(written.failures.isEmpty()) << written.failures.join(u'\n');
    EXPECT_TRUE(written.stale.isEmpty());

    // An empty run gives and makes nothing, so both files recorded earlier are no longer produced.
    // Called with true, this update is expected to delete both.
    protect::RunOutputs none;
    // This snapshot already holds ours and ours/deep, yet ours is expected to go: what the run
    // made is known from the first update's record.
    none.foldersBefore = protect::folders_below(root);
    const protect::WrittenUpdate removed = protect::update_written_list(root, none, true);
    EXPECT_TRUE(removed.failures.isEmpty()) << removed.failures.join(u'\n');
    EXPECT_EQ(removed.deleted.size(), 2);
    // users is now empty but stays, while ours goes along with its emptied deep subfolder.
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/users")).isDir());
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/ours")));
}

} // namespace
