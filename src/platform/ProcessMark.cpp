/*
 * Identifies processes by what the system tells in /proc. startTime() gives a process's start in
 * ticks after boot; processMark() joins it to the process ID, and isRunningProcessMark() reads it
 * afresh for the ID in a mark and compares the two. isLeftByGoneProcess() cuts the mark off a name
 * and relies on that check, or on the item's age when there is no mark. processStarted() adds the
 * same ticks to the boot time. The process's own mark and start time are worked out once and kept.
 */
#include "platform/ProcessMark.h"

#include "platform/FileDescriptor.h"

#include <QByteArray>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Field 22 of /proc/<pid>/stat: the start time in clock ticks after boot. The
// second field (the command name) may hold spaces and parentheses, so the
// count starts after its last ")".
std::optional<unsigned long long> startTime(long pid)
{
    const QByteArray path = "/proc/" + QByteArray::number(qlonglong(pid)) + "/stat";
    const FileDescriptor file(::open(path.constData(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return std::nullopt;
    char text[1024];
    const ssize_t count = ::read(file.get(), text, sizeof text - 1);
    if (count <= 0)
        return std::nullopt;
    text[count] = '\0';
    const char *field = std::strrchr(text, ')');
    if (!field)
        return std::nullopt;
    // After ")" come field 3 (state) onwards; the start time is field 22.
    for (int index = 2; index < 22; ++index) {
        // Twenty steps: the first stops at the space before field 3, the last at the space before
        // field 22.
        field = std::strchr(field + 1, ' ');
        if (!field)
            return std::nullopt;
    }
    char *end = nullptr;
    const unsigned long long value = std::strtoull(field + 1, &end, 10);
    if (end == field + 1)
        return std::nullopt;
    return value;
}

// The boot time, "btime" of /proc/stat, in seconds since the epoch.
std::optional<long long> bootTime()
{
    const FileDescriptor file(::open("/proc/stat", O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return std::nullopt;
    QByteArray text;
    char chunk[4096];
    // Read to the end in chunks, because the per-CPU lines before btime can fill more than one.
    for (ssize_t count; (count = ::read(file.get(), chunk, sizeof chunk)) > 0;)
        text.append(chunk, count);
    // The newline ties the match to the start of a line; the 7 below is the length of this
    // pattern.
    const qsizetype at = text.indexOf("\nbtime ");
    if (at < 0)
        return std::nullopt;
    bool valid = false;
    const long long seconds = text.mid(at + 7, text.indexOf('\n', at + 7) - at - 7).trimmed().toLongLong(&valid);
    return valid ? std::optional<long long>(seconds) : std::nullopt;
}

} // namespace

std::chrono::system_clock::time_point processStarted()
{
    static const std::chrono::system_clock::time_point started = [] {
        const auto now = std::chrono::system_clock::now();
        const auto ticks = startTime(long(::getpid()));
        const auto boot = bootTime();
        const long perSecond = ::sysconf(_SC_CLK_TCK);
        if (!ticks || !boot || perSecond <= 0)
            return now - std::chrono::seconds(2);
        // Multiplying before dividing keeps the fraction of a second: 12345 ticks at 100 per
        // second give 123450 ms.
        const auto since = std::chrono::milliseconds(*ticks * 1000 / (unsigned long long)perSecond);
        const auto start = std::chrono::system_clock::time_point(std::chrono::seconds(*boot)) + since;
        // A clock set back since boot could put the computed start in the future, so it is capped
        // at now.
        return std::min(start, now) - std::chrono::seconds(2);
    }();
    return started;
}

QString processMark()
{
    static const QString mark = [] {
        const long pid = long(::getpid());
        return QString::number(pid) + u'.' + QString::number(startTime(pid).value_or(0));
    }();
    return mark;
}

bool isRunningProcessMark(QStringView mark)
{
    const qsizetype dot = mark.indexOf(u'.');
    // Both sides of the dot need text: ".5" and "12." are no marks.
    if (dot <= 0 || dot + 1 >= mark.size())
        return false;
    bool pidValid = false, startValid = false;
    const long pid = mark.first(dot).toLong(&pidValid);
    const unsigned long long start = mark.sliced(dot + 1).toULongLong(&startValid);
    if (!pidValid || !startValid || pid <= 0)
        return false;
    const auto running = startTime(pid);
    return running && *running == start;
}

bool isLeftByGoneProcess(QStringView markedName, std::int64_t modifiedSeconds)
{
    // A mark holds no dash, so the first one ends it: "4711.98765-copy" gives "4711.98765".
    // Without a dash, or without a dot before it, the age decides.
    const qsizetype dash = markedName.indexOf(u'-');
    const QStringView mark = dash < 0 ? QStringView() : markedName.first(dash);
    if (mark.contains(u'.'))
        return !isRunningProcessMark(mark);
    constexpr std::int64_t unmarkedAge = 24 * 3600;
    // Exactly 24 hours is not yet old enough, and a modification time in the future gives a
    // negative age, so both items count as still in use.
    return std::int64_t(std::time(nullptr)) - modifiedSeconds > unmarkedAge;
}
