/*
 * Opens the path with links followed and reads it from position 0; a failed open and a failed read
 * end in the same ImportError.
 */
#include "dicom/FileBytes.h"

#include "base/ImportError.h"
#include "platform/RegularFile.h"

SharedBytes readFileBytes(const QString &path)
{
    int error = 0;
    const RegularFile file = RegularFile::open(path, RegularFile::Links::follow, error);
    std::optional<SharedBytes> bytes;
    if (file.isOpen())
        bytes = file.readRest(0);
    if (!bytes)
        throw ImportError(QStringLiteral("Cannot read file"));
    return std::move(*bytes);
}
