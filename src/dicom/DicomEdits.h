#pragma once

// Byte-level rewrites of one DICOM Part 10 file for exported copies. Both take
// the bytes of a file and return new bytes; nothing here touches the disk, so
// the stored files of the database are never changed.

#include "dicom/Dataset.h"
#include "dicom/ElementEdit.h"
#include "base/SharedBytes.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace DatabaseFiles {

// Blanks every value whose tag is in tags, at any depth, by overwriting its
// bytes with spaces: no length or offset of the file moves. Deflated bodies
// are inflated, blanked and deflated again. Throws ImportError.
SharedBytes anonymize(const SharedBytes &bytes, const std::set<Tag> &tags);

// Rewrites the main data set with the edits (those whose tag is in excluded
// are dropped) and, when studyUID is given, a new Study Instance UID.
// Elements are replaced in place, missing ones inserted in tag order, group
// lengths dropped; the bytes before the data set stay as they are. With
// nothing to write the input comes back unchanged. Throws ImportError. (The
// form taking a study's header overrides is declared with them.)
SharedBytes applyEdits(ElementEdits edits, const SharedBytes &bytes, const std::set<Tag> &excluded,
                       const std::optional<QString> &studyUID);

// One element in the file's byte order and VR form, its text in the encoding
// that characterSet (the file's Specific Character Set) names. Values written
// with a 16-bit length are cut at a character boundary to their VR's maximum
// length. Throws ImportError when the text cannot be encoded or is too long.
std::vector<std::uint8_t> encodeElement(Tag tag, const QString &vr, const QString &value,
                                        const QString &characterSet, bool bigEndian, bool explicitVR);

} // namespace DatabaseFiles
