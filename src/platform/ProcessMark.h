#pragma once

// A mark of the running process for the names of files and folders it leaves
// while it works (temporary copies, import work folders), so that a later
// process can tell those of a writer that is gone from those of one that is
// still at work: the process ID and the time the process started, which
// together never name two processes (an ID alone is reused).

#include <QString>
#include <QStringView>

#include <chrono>

// "<pid>.<start time>" of this process, digits and one dot.
QString processMark();

// Whether the process a mark names is still running. A text that is not a
// mark names no running process.
bool isRunningProcessMark(QStringView mark);

// When this process started, on the system clock, a little early rather than
// late: a file last changed before it cannot be one this process is writing,
// nor one another process began after it. The boot time the system gives is
// whole seconds, so the answer is moved two seconds earlier.
std::chrono::system_clock::time_point processStarted();
