#pragma once

// A mark of the running process for the names of files and folders it leaves
// while it works (temporary copies, import work folders), so that a later
// process can tell those of a writer that is gone from those of one that is
// still at work: the process ID and the time the process started, which
// together never name two processes (an ID alone is reused).

#include <QString>
#include <QStringView>

#include <chrono>
#include <cstdint>

// "<pid>.<start time>" of this process, digits and one dot.
QString processMark();

// Whether the process a mark names is still running. A text that is not a
// mark names no running process.
bool isRunningProcessMark(QStringView mark);

// Whether an item a process left under a name that goes on from its mark
// ("<mark>-…", whatever prefix came before) was left by a process that is
// gone: its mark names no running process, or, for a name without a mark
// (from before marks), the item was last changed more than a day ago, longer
// than any work of the program runs.
bool isLeftByGoneProcess(QStringView markedName, std::int64_t modifiedSeconds);

// When this process started, on the system clock, a little early rather than
// late: a file last changed before it cannot be one this process is writing,
// nor one another process began after it. The boot time the system gives is
// whole seconds, so the answer is moved two seconds earlier.
std::chrono::system_clock::time_point processStarted();
