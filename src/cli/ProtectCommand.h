// SPDX-License-Identifier: MIT
#pragma once

#include "cli/Options.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

class QIODevice;
class QTextStream;

namespace protect {
class KekCache;
class PageFormat;
struct BatchReport;
struct PageList;
struct CopiedFile;
struct FileSealing;
struct WrittenUpdate;
} // namespace protect

namespace cli {

enum ExitStatus { Success = 0, SomeFailed = 1, UsageError = 2 };

// Where the command talks. Tests hand in buffers; the program hands in the
// standard streams.
struct Streams
{
    QIODevice* in = nullptr;
    QIODevice* out = nullptr;
    QIODevice* err = nullptr;
    bool inIsTerminal = false;  // the password is then read with echo turned off
    bool errIsTerminal = false; // a batch then shows its progress there
    bool outIsTerminal = false; // lines printed there clear the progress line first
    // How long a password file (a pipe) may take to give its line; tests shorten it.
    std::chrono::milliseconds passwordWait = std::chrono::seconds(60);
};

// quillmoor-cli [options] PAGE|FOLDER...: protects pages with the same batch code the
// window's Encrypt command uses, or one page into a named file or standard output.
class ProtectCommand
{
public:
    explicit ProtectCommand(const Streams& streams);
    ~ProtectCommand();

    // arguments as QCoreApplication::arguments() gives them, the program first.
    int execute(const QStringList& arguments);

    static QString programName();

private:
    friend class DecryptCommand; // --decrypt runs through the same writers and batch

    std::optional<QStringList> readPasswords(const Request& request);
    std::optional<QString> readPassword(const PasswordSource& source);
    std::optional<QString> readTerminalPassword();
    std::optional<QString> readLine(); // none: refused, and said why
    bool checkPasswords(const Request& request, const QStringList& passwords);
    QByteArray chooseSalt(const Request& request, const QStringList& outputs);
    QString saltNote() const;
    void printShareLink(const Request& request, const QString& relative);
    int protectToOutput(const Request& request);
    int protectBatch(const Request& request, const protect::PageList& pages);
    QString decoderNameTaken(const Request& request, const protect::PageList& pages) const;
    bool seals(const Request& request) const;
    protect::FileSealing fileSealing(const Request& request) const;
    QList<protect::CopiedFile> writeFiles(const Request& request, const protect::PageList& pages,
                                          const protect::BatchReport& report);
    QString writeWorker(const Request& request);
    protect::WrittenUpdate updateList(const Request& request, const protect::PageList& pages,
                                      const protect::BatchReport& report,
                                      const QList<protect::CopiedFile>& copies,
                                      const QSet<QString>& foldersBefore);
    QStringList flushWritten(const Request& request, const protect::BatchReport& report,
                             const QList<protect::CopiedFile>& copies) const;
    QString summary(const Request& request, const protect::BatchReport& report,
                    const QList<protect::CopiedFile>& copies, int failures,
                    const QString& listNote = {}) const;

    int usageError(const QString& message);
    void error(const QString& message);
    void warning(const QString& message);

    // The run's page format, made once the password is known.
    std::shared_ptr<const protect::PageFormat> m_format;
    // aes-gcm: whether the run kept the salt of pages already in its output, and where they are.
    enum class Salt { NotUsed, Kept, New, NewAsked, NewNoneOpened, NewGaveUp } m_salt = Salt::NotUsed;
    QString m_saltPlace;
    bool m_saltOfOneFile = false; // -o: the salt of the file written over
    // aes-gcm: the run's KEKs, derived by the salt search and taken over by the format
    std::shared_ptr<const protect::KekCache> m_keks;
    QString m_workerWritten; // the service worker, when this run wrote it
    // aes-gcm: the content key and wrapped keys of the pages whose salt is kept (make_aes_run_key keeps them
    // only when exactly this run's passwords open them)
    QByteArray m_reuseContent;
    QList<QByteArray> m_reuseWrapped;

    Streams m_streams;
    std::unique_ptr<QTextStream> m_out;
    std::unique_ptr<QTextStream> m_err;
};

} // namespace cli
