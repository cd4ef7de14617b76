#pragma once

// One element that a header edit writes: its value representation and its
// text, keyed by tag in an edit table.

#include "dicom/Dataset.h"

#include <QString>

#include <map>

namespace DatabaseFiles {

struct ElementEdit {
    QString vr;
    QString value;

    friend bool operator==(const ElementEdit &, const ElementEdit &) = default;
};

using ElementEdits = std::map<Tag, ElementEdit>;

} // namespace DatabaseFiles
