#pragma once

// The message of the ImportError an operation throws, for comparing failures
// by their exact text.

#include "base/ImportError.h"

#include <QString>

namespace dicomtest {

// The thrown ImportError's message, or "<no error>" when nothing is thrown.
template <typename F>
QString errorOf(F &&operation)
{
    try {
        operation();
    } catch (const ImportError &error) {
        return error.message;
    }
    return QStringLiteral("<no error>");
}

} // namespace dicomtest
