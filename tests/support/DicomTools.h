#pragma once

// Runs dcmtk's command-line tools on files the tests write, as an independent
// reading and encoding of the same bytes.

#include "support/DicomBuilder.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace dicomtest {

struct ToolResult {
    int exitCode = -1;
    QString output; // standard output and error
};

// Runs `program` with `arguments` (no shell) and waits up to 60 s.
ToolResult runTool(const QString &program, const QStringList &arguments);

// Writes `bytes` to `name` inside `folder` and returns the path.
QString writeFile(const QTemporaryDir &folder, const QString &name, const Bytes &bytes);
// Writes `bytes` to the file at `path`, making its folders first; false
// unless every byte was written.
bool writeFileAt(const QString &path, const Bytes &bytes);
// Reads a whole file; nothing when it cannot be read.
std::optional<Bytes> readFile(const QString &path);

} // namespace dicomtest
