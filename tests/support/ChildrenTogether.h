#pragma once

// Child processes that must act at the same moment (two programs writing one
// database): each is started and says "ready" on a line once it is set up;
// then all are let go together with a line on their standard input, and
// waited for.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace childtest {

struct ChildOutcome {
    int exitCode = -1; // -1: it did not start, say "ready" or end in time
    QString errors;    // its standard error
};

// The environment for a short-lived child program under the sanitizers.
// Leak checking is left to the in-process tests: under heavy load Qt can
// leave one pool thread's private record behind when such a child exits (or
// is stopped by a signal) while its pool is starting a thread, which says
// nothing of the locking or clean-up the child is run to check.
inline QProcessEnvironment childEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       sanitizer.isEmpty() ? QStringLiteral("detect_leaks=0") : sanitizer + QStringLiteral(":detect_leaks=0"));
    return environment;
}

inline std::vector<ChildOutcome> runTogether(const QString &program, const std::vector<QStringList> &arguments)
{
    std::vector<std::unique_ptr<QProcess>> children;
    std::vector<ChildOutcome> outcomes(arguments.size());
    bool ready = true;
    const QProcessEnvironment environment = childEnvironment();
    for (const QStringList &list : arguments) {
        children.push_back(std::make_unique<QProcess>());
        children.back()->setProcessEnvironment(environment);
        children.back()->start(program, list);
        ready = ready && children.back()->waitForStarted(30000);
    }
    for (const auto &child : children) {
        while (ready && !child->canReadLine())
            ready = child->waitForReadyRead(30000);
        ready = ready && child->readLine().trimmed() == "ready";
    }
    // Written to each before any is waited for: a write is only sent while
    // its own process is waited on.
    for (const auto &child : children) {
        child->write("go\n");
        ready = ready && child->waitForBytesWritten(30000);
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
        QProcess &child = *children[i];
        if (!ready)
            child.kill();
        const bool ended = child.waitForFinished(120000);
        outcomes[i].errors = QString::fromLocal8Bit(child.readAllStandardError());
        if (ready && ended && child.exitStatus() == QProcess::NormalExit)
            outcomes[i].exitCode = child.exitCode();
    }
    return outcomes;
}

} // namespace childtest
