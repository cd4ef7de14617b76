#include "platform/DefaultApplication.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QProcess>
#include <QStringList>

#include <memory>

namespace DefaultApplication {

namespace {

const QString opener = QStringLiteral("xdg-open");

// Tells done once, later on the event loop, never inside the caller.
void tellLater(std::function<void(bool)> done, bool opened)
{
    if (!done)
        return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [done = std::move(done), opened] { done(opened); }, Qt::QueuedConnection);
}

} // namespace

bool open(const QString &path)
{
    // xdg-open knows no "--": only an absolute path, which never starts with
    // "-", is passed, so no file name is ever taken as an option.
    if (!path.startsWith(u'/'))
        return false;
    return QProcess::startDetached(opener, QStringList{path});
}

void openWatched(const QString &path, std::function<void(bool opened)> done, const QString &program)
{
    if (!path.startsWith(u'/') || !QCoreApplication::instance()) {
        tellLater(std::move(done), false);
        return;
    }
    // No parent: destroying a running QProcess kills its child, and with it
    // an editor the opener runs in the foreground. The process deletes
    // itself when it ends; at quit a running one is simply left behind.
    auto *process = new QProcess;
    process->setProgram(program.isEmpty() ? opener : program);
    process->setArguments({path});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    auto told = std::make_shared<bool>(false);
    auto tell = [told, done = std::move(done)](bool opened) {
        if (*told)
            return;
        *told = true;
        if (done)
            done(opened);
    };
    QObject::connect(process, &QProcess::finished, process,
                     [process, tell](int code, QProcess::ExitStatus status) {
                         process->deleteLater();
                         tell(status == QProcess::NormalExit && code == 0);
                     });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, tell](QProcess::ProcessError error) {
        // A crash also ends in finished; only a start failure ends here.
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        tell(false);
    });
    process->start();
}

} // namespace DefaultApplication
