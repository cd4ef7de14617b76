// Opening a file with the default application, watched: the outcome arrives
// on the event loop once the opener ends, from a stand-in opener that records
// its arguments and ends with a chosen status.

#include "platform/DefaultApplication.h"
#include "platform/DesktopOpener.h"
#include "support/EventLoop.h"
#include "support/TestApplication.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace default_application_test {

class DefaultApplicationTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { dicomtest::ensureCoreApplication(); }

    // A shell script standing in for xdg-open: writes its arguments, one per
    // line, next to itself and exits with the status.
    QString standIn(int status)
    {
        const QString path = folder.filePath(QStringLiteral("opener-%1").arg(status));
        QFile script(path);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1.args'\nexit %2\n")
                         .arg(path)
                         .arg(status)
                         .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    std::optional<bool> openWith(const QString &file, const QString &program)
    {
        std::optional<bool> outcome;
        DefaultApplication::openWatched(file, [&outcome](bool opened) { outcome = opened; }, program);
        // Never told inside the call.
        EXPECT_FALSE(outcome.has_value());
        EXPECT_TRUE(testloop::spinUntil([&] { return outcome.has_value(); }));
        return outcome;
    }

    QTemporaryDir folder;
};

TEST_F(DefaultApplicationTest, TheOpenersStatusDecidesTheOutcome)
{
    const QString report = folder.filePath(QStringLiteral("-rf Report.docx"));
    const struct {
        QString program;
        bool opened;
    } cases[] = {
        {standIn(0), true},
        {standIn(4), false},
        {folder.filePath(QStringLiteral("no such opener")), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(openWith(report, c.program), c.opened) << c.program.toStdString();
    // The path is the one argument, whole.
    QFile arguments(cases[0].program + QStringLiteral(".args"));
    ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(arguments.readAll()), report + u'\n');
}

TEST_F(DefaultApplicationTest, ARelativePathIsNeverHandedOn)
{
    const QString program = standIn(0);
    EXPECT_EQ(openWith(QStringLiteral("-x.pdf"), program), false);
    EXPECT_FALSE(QFile::exists(program + QStringLiteral(".args")));
}

TEST_F(DefaultApplicationTest, AFolderNoFileManagerShowsIsReportedSo)
{
    // The desktop's xdg-open, found on the path, ending as it does where no
    // file manager answers.
    const QString bin = folder.filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(QFile::rename(standIn(3), QDir(bin).filePath(QStringLiteral("xdg-open"))));
    const auto restorePath = qScopeGuard([path = qgetenv("PATH")] { qputenv("PATH", path); });
    qputenv("PATH", bin.toLocal8Bit());
    const auto shown = [](const std::function<void(std::function<void(bool)>)> &ask) {
        std::optional<bool> outcome;
        ask([&outcome](bool ok) { outcome = ok; });
        EXPECT_TRUE(testloop::spinUntil([&] { return outcome.has_value(); }));
        return outcome;
    };
    const QString study = folder.filePath(QStringLiteral("study"));
    ASSERT_TRUE(QDir().mkpath(study));
    DesktopOpener &opener = DesktopOpener::standard();
    EXPECT_EQ(shown([&](auto done) { opener.openFolderWatched(study, done); }), false);
    EXPECT_EQ(shown([&](auto done) { opener.revealWatched(study + QStringLiteral("/IM1"), done); }), false);
    EXPECT_EQ(shown([&](auto done) { opener.openFolderWatched(QStringLiteral("study"), done); }), false)
        << "a relative path";
}

} // namespace default_application_test
