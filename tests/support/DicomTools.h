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

// The lines of dciodvfy's verdict on a file that start with "Error" (one
// saying so when the tool cannot run): empty for a valid object.
QStringList dciodvfyErrors(const QString &path);

// The pixels of an 8-bit PNG file read by the Python standard library:
// red, green and blue of each pixel, top row first.
struct PngPixels {
    int width = 0;
    int height = 0;
    Bytes rgb;
};
// Nothing when the file cannot be read as such a PNG.
std::optional<PngPixels> readPng(const QString &path);
// How many red, green and blue bytes of the pixels differ from those of an
// image of the same size stored as blue, green, red, alpha (a renderer's).
std::size_t mismatchesAgainstBGRA(const PngPixels &pixels, const std::uint8_t *bgra);

// dcm2pnm's PNG rendering of a DICOM file, written to pngPath and read as above.
std::optional<PngPixels> renderedByDcmtk(const QString &dicomPath, const QString &pngPath);

} // namespace dicomtest
