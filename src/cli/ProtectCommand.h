#pragma once

#include "cli/FormatOptions.h"
#include "protect/Batch.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QCommandLineParser;
class QIODevice;
class QTextStream;

namespace cli {

enum ExitStatus { Success = 0, SomeFailed = 1, UsageError = 2 };

// Where the command talks. Tests hand in buffers; the program hands in the
// standard streams.
struct Streams
{
    QIODevice* in = nullptr;
    QIODevice* out = nullptr;
    QIODevice* err = nullptr;
    bool inIsTerminal = false; // the password is then read with echo turned off
};

// quillmoor-cli [options] PAGE...: protects pages with the same batch code the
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
    struct Request
    {
        protect::PageOptions options;
        protect::SaveMode mode = protect::SaveMode::Subfolder;
        bool toOutput = false;
        QString output; // "-": standard output
        QString templatePath;
        QString passwordFile;
        QString passwordEnv;
        bool quiet = false;
        QStringList pages;
        PageFormat format;
    };

    std::optional<Request> readRequest(QCommandLineParser& parser, const QStringList& arguments, int& status);
    std::optional<QString> readPassword(const Request& request);
    QString readLine();
    int protectToOutput(const Request& request, const QString& password);
    int protectBatch(const Request& request, const QString& password);

    int usageError(const QString& message);
    void error(const QString& message);

    // The run's page step for a format other than the first; empty otherwise.
    protect::PageProtector m_protector;

    Streams m_streams;
    std::unique_ptr<QTextStream> m_out;
    std::unique_ptr<QTextStream> m_err;
};

} // namespace cli
