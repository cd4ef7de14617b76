#include "reports/ToolRunner.h"

#include "support/WordFixture.h"
#include "base/Cancelled.h"
#include "support/ImportErrors.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace wordtest;
using dicomtest::errorOf;

// Named, not anonymous: the tests of a folder are compiled together in batches.
namespace tool_runner_test {

const QString tooLarge = QStringLiteral("A Word template part exceeds the supported size.");
const QString toolFailed = QStringLiteral("Could not read or update this Word template.");
const QString shell = QStringLiteral("/bin/sh");

// A shell line run as the tool after it has noted its process id in pidFile.
QStringList noting(const QString &pidFile, const QString &line)
{
    return {QStringLiteral("-c"), QStringLiteral("echo $$ > '%1'; %2").arg(pidFile, line)};
}

TEST(ToolRunner, OutputUpToTheLimitIsReadAndOneByteMoreStopsTheTool)
{
    const struct {
        std::int64_t bytes;
        QString error;
    } cases[] = {
        {toolOutputLimit, QStringLiteral("<no error>")},
        {toolOutputLimit + 1, tooLarge},
    };
    for (const auto &c : cases) {
        QTemporaryDir folder;
        const QString pidFile = folder.filePath(QStringLiteral("pid"));
        QByteArray output;
        const QString error = errorOf([&] {
            output = runTool(shell, noting(pidFile, QStringLiteral("exec head -c %1 /dev/zero").arg(c.bytes)),
                             QString(), {});
        });
        EXPECT_EQ(error, c.error) << c.bytes;
        if (c.error == u"<no error>") {
            EXPECT_EQ(output.size(), c.bytes);
        }
        EXPECT_TRUE(processGone(fileBytes(pidFile).trimmed().toLongLong())) << c.bytes;
    }
}

TEST(ToolRunner, FailureAndCrashBothCountAsAFailedTool)
{
    for (const QString &line : {QStringLiteral("echo partial; exit 3"), QStringLiteral("kill -SEGV $$")})
        EXPECT_EQ(errorOf([&] { runTool(shell, {QStringLiteral("-c"), line}, QString(), {}); }), toolFailed)
            << line.toStdString();
}

TEST(ToolRunner, AProgramThatCannotStartIsNamed)
{
    const QString error = errorOf([] { runTool(QStringLiteral("/nonexistent/unzip"), {}, QString(), {}); });
    EXPECT_TRUE(error.startsWith(QStringLiteral("The tool \u201C/nonexistent/unzip\u201D could not be started")))
        << error.toStdString();
}

TEST(ToolRunner, RunsInTheGivenFolder)
{
    QTemporaryDir folder;
    const QByteArray output = runTool(QStringLiteral("/bin/pwd"), {QStringLiteral("-P")}, folder.path(), {});
    char *resolved = ::realpath(folder.path().toUtf8().constData(), nullptr);
    EXPECT_EQ(output.trimmed(), QByteArray(resolved));
    std::free(resolved);
}

TEST(ToolRunner, AStopKillsTheToolAndUnwinds)
{
    QTemporaryDir folder;
    const QString pidFile = folder.filePath(QStringLiteral("pid"));
    std::stop_source stop;
    // Stops as soon as the tool is known to run.
    std::jthread stopper([&] {
        while (!QFile::exists(pidFile) || fileBytes(pidFile).trimmed().isEmpty())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stop.request_stop();
    });
    EXPECT_THROW(runTool(shell, noting(pidFile, QStringLiteral("exec sleep 600")), QString(), stop.get_token()),
                 Cancelled);
    EXPECT_TRUE(processGone(fileBytes(pidFile).trimmed().toLongLong()));
}

TEST(ToolRunner, OnlyTheSharedDescriptorReachesTheTool)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("data"));
    ASSERT_TRUE(writeBytes(path, "shared bytes"));
    const int fd = ::open(path.toUtf8().constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const QStringList arguments{QStringLiteral("/dev/fd/") + QString::number(fd)};
    EXPECT_EQ(runTool(QStringLiteral("/bin/cat"), arguments, QString(), {}, fd), QByteArray("shared bytes"));
    EXPECT_EQ(errorOf([&] { runTool(QStringLiteral("/bin/cat"), arguments, QString(), {}); }), toolFailed);
    ::close(fd);
}

} // namespace tool_runner_test
