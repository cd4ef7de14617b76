#include "reports/ToolRunner.h"

#include "base/Cancelled.h"
#include "base/ImportError.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>

#include <fcntl.h>

namespace {

constexpr qint64 largestRead = 65'536;
// How long a wait for output lasts before the stop token is asked again.
constexpr int pollMilliseconds = 50;

const char *const toolFailed = "Could not read or update this Word template.";

// Ends the tool and reaps it before the caller hears why.
void killAndWait(QProcess &process)
{
    process.kill();
    process.waitForFinished(-1);
}

} // namespace

QByteArray runTool(const QString &program, const QStringList &arguments, const QString &folder,
                   std::stop_token stop, int sharedFile)
{
    throwIfStopped(stop);
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    // Archive names are listed and matched in UTF-8, whatever the user's locale.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (sharedFile >= 0) {
        // Opened close-on-exec, so no other child inherits it; this one does.
        process.setChildProcessModifier([sharedFile] {
            const int flags = ::fcntl(sharedFile, F_GETFD);
            if (flags >= 0)
                ::fcntl(sharedFile, F_SETFD, flags & ~FD_CLOEXEC);
        });
    }
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1))
        throw ImportError(QStringLiteral("The tool \u201C%1\u201D could not be started (%2).")
                              .arg(program, process.errorString()));

    QByteArray output;
    for (;;) {
        if (stop.stop_requested()) {
            killAndWait(process);
            throw Cancelled{};
        }
        const qint64 available = process.bytesAvailable();
        if (available > 0) {
            output += process.read(std::min(available, largestRead));
            if (output.size() > toolOutputLimit) {
                killAndWait(process);
                throw ImportError(QString::fromUtf8(partTooLarge));
            }
            continue;
        }
        if (process.state() == QProcess::NotRunning)
            break;
        process.waitForReadyRead(pollMilliseconds);
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw ImportError(QString::fromUtf8(toolFailed));
    return output;
}
