#pragma once

#include "base/SharedBytes.h"

#include <QString>

// The whole content of a file as one immutable buffer. Regular files on local
// file systems are memory-mapped (read-only, private), so parsing a large
// multi-frame file touches its pages only once; anything else is read. Throws
// ImportError when the file cannot be opened or read.
SharedBytes readFileBytes(const QString &path);
