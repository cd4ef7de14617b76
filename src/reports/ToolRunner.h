#pragma once

// The one way the report code runs a system tool (unzip, zip): a child
// process with an argument list, never a shell, whose standard output is
// collected while it runs. Standard input and error are the null device, so
// the tool never waits for input and its complaints are dropped.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <stop_token>

// The most a tool may write: the listing of an archive or one part of it.
inline constexpr std::int64_t toolOutputLimit = 25'165'824;
// The refusal of a part beyond it, read or filled.
inline constexpr char partTooLarge[] = "A Word template part exceeds the supported size.";

// Runs program with the arguments in folder (the program's own current
// folder when empty) and returns what it wrote to standard output, read in
// chunks of at most 65,536 bytes as it comes. sharedFile, when not -1, is a
// descriptor of this process that the tool inherits under the same number
// (so that it can be named "/dev/fd/<n>"); every other descriptor stays
// closed to it.
//
// Throws ImportError:
//   "A Word template part exceeds the supported size." past toolOutputLimit,
//   "Could not read or update this Word template." on a non-zero exit or a crash,
//   a sentence naming the program when it cannot be started.
// A stop kills the tool and unwinds with Cancelled. Whatever ends the call,
// the tool has been killed and waited for: no child outlives it.
QByteArray runTool(const QString &program, const QStringList &arguments, const QString &folder,
                   std::stop_token stop, int sharedFile = -1);
