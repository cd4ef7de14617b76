#pragma once

// Fixtures for the codec tests: native images from the test DICOM builder,
// compressed by Debian's dcmtk and GDCM tools, and a small reader for the
// pixel data those tools write (explicit little endian files only).

#include "support/DicomBuilder.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <ostream>
#include <optional>
#include <vector>

namespace codectest {

using dicomtest::Bytes;

struct ImageSpec {
    int columns = 0;
    int rows = 0;
    int bitsAllocated = 16;
    int bitsStored = 16;
    bool isSigned = false;
    int frames = 1;
};

// A deterministic image that covers the whole range of bitsStored (every
// frame different), so that a decoder that drops high bits or swaps bytes shows.
std::vector<std::uint32_t> testSamples(const ImageSpec &spec, int frame);

class ToolFixture
{
public:
    bool isValid() const { return folder_.isValid(); }
    QString path(const QString &name) const { return folder_.filePath(name); }

    // Writes a native explicit little-endian file holding all frames.
    QString writeNative(const QString &name, const ImageSpec &spec) const;
    // Runs a tool with an argument list; false (and the tool's output in
    // lastOutput) when it does not exit with 0.
    bool run(const QString &program, const QStringList &arguments);
    QString lastOutput;

private:
    QTemporaryDir folder_;
};

Bytes readFile(const QString &path);

// The frames of an encapsulated Pixel Data element (one fragment per frame,
// or all fragments of a single frame joined).
std::optional<std::vector<Bytes>> encapsulatedFrames(const Bytes &file, int frameCount);
// The samples of frame index of a native Pixel Data element.
std::optional<std::vector<std::uint32_t>> nativeSamples(const Bytes &file, const ImageSpec &spec,
                                                        int frame);

} // namespace codectest

// Readable failure messages for Qt strings.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
