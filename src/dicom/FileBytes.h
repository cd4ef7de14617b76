#pragma once

#include "base/SharedBytes.h"

#include <QString>

// The whole content of a regular file, read into memory the program owns
// (never mapped: a file truncated meanwhile must not end the process with
// SIGBUS). Reads to the end of the file as it is, also when that is beyond the
// size it reported. Throws ImportError "Cannot read file" when the path is not
// a regular file or cannot be read.
SharedBytes readFileBytes(const QString &path);
