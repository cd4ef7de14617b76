#pragma once

#include "base/RawValue.h"

// The output formats of a batch export; raw values are the titles shown and
// the stored form.
enum class BatchFormat { dicom, png, jpeg, mp4 };

template <>
struct RawValues<BatchFormat> {
    static constexpr std::array<std::pair<BatchFormat, const char *>, 4> table{{
        {BatchFormat::dicom, "DICOM"},
        {BatchFormat::png, "PNG"},
        {BatchFormat::jpeg, "JPEG"},
        {BatchFormat::mp4, "MP4 Cine"},
    }};
};

// The format named by a text, dicom when the text names none.
BatchFormat batchFormatOrDicom(QStringView text);
