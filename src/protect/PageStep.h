// SPDX-License-Identifier: MIT
#pragma once

#include "fileio/AtomicWrite.h"
#include "protect/PageAction.h"
#include "protect/PageTypes.h"
#include "protect/WrittenList.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

// One page's work: read, protect in the run's format (or open, as the run's action says), write (a copy, or
// over the original after its backup), and the decoder file beside it (or at a mirror's top). A copy whose
// output already holds exactly the page is left alone, bytes and time.
namespace protect {

// What became of one page.
struct BatchPage
{
    QString path;
    QString out_path;
    bool ok = false;
    bool skipped = false;   // ok, but nothing written: note says why
    bool unchanged = false; // ok, and its output already held exactly this page: left alone
    bool stopped = false;   // not ok: the run was stopped before it began; nothing was done
    QString error;          // names the page and the reason (PageError::text)
    QString note;
    QStringList warnings; // written, but not quite as asked: each names the page
    // A mirror's page written or found as written without a warning: its fingerprint and its file's look,
    // for the list of written files.
    std::optional<PageMark> mark = {};
};

// The stages a page passes, told to a run's stage hook.
enum class PageStage { BeforeRead, BeforeWrite };

// What the pages of one run that are left alone unopened learn once for all of them: their folder found
// inside the mirror, the decoder file found at its top. A page that is written looks at both itself. Safe
// from several threads at once.
class LeftAloneChecks
{
public:
    bool folderSeen(const QString& folder) const;
    void sawFolder(const QString& folder);
    bool decoderSeen() const { return m_decoder.load(); }
    void sawDecoder() { m_decoder.store(true); }

private:
    mutable std::mutex m_mutex;
    QSet<QString> m_folders;
    std::atomic<bool> m_decoder{false};
};

// What every page of a run shares.
struct StepRun
{
    const PageAction& action;
    SaveMode mode = SaveMode::Subfolder;
    QString mirror_root; // Mirror: the folder no page may be written outside of
    // Called as a page reaches each stage; tests change the disk under a running batch with it.
    std::function<void(const QString& path, PageStage stage)> stageHook = {};
    StopCheck stop = {};
    // Mirror: the fingerprints of the list at its top. A page whose fingerprint and output file are as
    // listed is left alone unopened; null: every page is decided by its bytes.
    const WrittenMarks* marks = nullptr;
    QString mirror_root_canonical = {};   // Mirror: the top resolved once for the run; empty: at each page
    LeftAloneChecks* leftAlone = nullptr; // Mirror: shared by the run's pages; null: each page looks itself
};

// One page of a run.
struct StepPage
{
    QString path;
    QString out_path;            // Mirror: where it goes
    QString relative;            // Mirror: its path below the mirror root ("docs/a.htm")
    bool skip_protected = false; // a page this program made is skipped instead of reported as a failure
    // A page a mirror's walk found as a file: a link standing there now is refused, not followed, so a
    // page swapped for a link since the walk publishes nothing of what it leads to.
    bool refuse_link = false;
};

// What one page leaves for the runner besides its report line.
struct StepOutput
{
    QStringList written; // new copies this page wrote (the page, a new decoder file), not yet flushed
    QString keptDecoder; // a decoder file that was there already, so kept: the runner checks it
};

struct StepResult
{
    BatchPage page;
    StepOutput out;
};

// The mode (and owner: -1, those it is made with) of a page the action writes from a source of that mode, or
// at that path; none when the action leaves it to the defaults.
std::optional<fileio::FileOwner> written_owner(const PageAction& action, unsigned sourceMode);
std::optional<fileio::FileOwner> written_owner(const PageAction& action, const QString& sourcePath);

// Reads, protects and writes one page. No failure escapes: each is reported in the page, and leaves the
// page's original as it was.
[[nodiscard]] StepResult run_page_step(const StepRun& run, const StepPage& page);

// Writes a protected page and, when it refers to its decoder file (se.js unless told), the decoder file
// beside it unless one is there; warnings, when given, learns when the one there cannot open the page.
[[nodiscard]] QString write_protected_page(const QString& outPath, const QString& page, bool decode_inline,
                                           const QString& decode_script,
                                           const QString& decoder_file = QStringLiteral("se.js"),
                                           QStringList* warnings = nullptr);
// The same for a page's file bytes (page_file_bytes); owner, when given, sets the file's mode (written_owner)
// where it would otherwise keep the mode of a file there or get the defaults.
[[nodiscard]] QString write_protected_page_bytes(
    const QString& outPath, const QByteArray& bytes, bool decode_inline, const QString& decode_script,
    const QString& decoder_file = QStringLiteral("se.js"), QStringList* warnings = nullptr,
    const std::optional<fileio::FileOwner>& owner = std::nullopt);

// The same for a page of format, with its decoder file.
[[nodiscard]] QString write_protected_page(const QString& outPath, const QString& page,
                                           const PageFormat& format, QStringList* warnings = nullptr);

// Saves a protected page over its own source, as Backup & Overwrite does: the source is locked
// against other runs and must be an ordinary file, not a link, and not itself a protected page
// (whose backup would then lose the original); its bytes go to the .bak first. A source whose text
// is no longer readText, the text the page was made from, is left alone. Returns the failure,
// naming the page, or empty text; warnings as write_protected_page's.
[[nodiscard]] QString save_over_source(const QString& path, const QString& readText, const QString& page,
                                       const PageFormat& format, QStringList* warnings = nullptr);

} // namespace protect
