#include "platform/ProcessMark.h"

#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

TEST(ProcessMark, NamesThisProcessAndNoOther)
{
    const QString mark = processMark();
    ASSERT_TRUE(mark.startsWith(QString::number(::getpid()) + u'.')) << mark.toStdString();
    EXPECT_TRUE(isRunningProcessMark(mark));

    // The same process ID with another start time is another process: IDs are reused.
    const QString pid = mark.section(u'.', 0, 0);
    const qulonglong start = mark.section(u'.', 1).toULongLong();
    EXPECT_FALSE(isRunningProcessMark(pid + u'.' + QString::number(start + 1)));

    // No process ever has the ID pid_max.
    QFile limit(QStringLiteral("/proc/sys/kernel/pid_max"));
    ASSERT_TRUE(limit.open(QIODevice::ReadOnly));
    const QString unused = QString::fromLatin1(limit.readAll().trimmed());
    EXPECT_FALSE(isRunningProcessMark(unused + u'.' + QString::number(start)));

    for (const char *text : {"", "12", ".5", "12.", "x.y", "-1.4", "1.2.3"})
        EXPECT_FALSE(isRunningProcessMark(QString::fromLatin1(text))) << text;
}

} // namespace
