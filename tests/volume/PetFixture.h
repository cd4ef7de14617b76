/*
 * Builds the PET data set that calibration tests start from and vary. item() makes the
 * radiopharmaceutical entry, pet() wraps one such entry in a data set, and acquisition() gives the
 * matching instant. The results are returned by value, so a test may erase or overwrite elements
 * without touching another test.
 */
#pragma once

// A PET data set with one radiopharmaceutical item: 70 kg, 370 MBq written in
// Bq, START decay correction, F-18 half-life, injection 08:30:00 and an
// acquisition instant one hour later.

#include "dicom/DicomDateTime.h"
#include "support/DatasetValues.h"

namespace petfixture {

constexpr Tag modality = makeTag(0x0008, 0x0060);
constexpr Tag sopClassUID = makeTag(0x0008, 0x0016);
constexpr Tag timezoneOffset = makeTag(0x0008, 0x0201);
constexpr Tag units = makeTag(0x0054, 0x1001);
constexpr Tag suvType = makeTag(0x0054, 0x1006);
constexpr Tag decayCorrection = makeTag(0x0054, 0x1102);
constexpr Tag patientWeight = makeTag(0x0010, 0x1030);
constexpr Tag patientSize = makeTag(0x0010, 0x1020);
constexpr Tag patientSex = makeTag(0x0010, 0x0040);
constexpr Tag information = makeTag(0x0054, 0x0016);
constexpr Tag totalDose = makeTag(0x0018, 0x1074);
constexpr Tag halfLife = makeTag(0x0018, 0x1075);
constexpr Tag startDateTime = makeTag(0x0018, 0x1078);
constexpr Tag startTime = makeTag(0x0018, 0x1072);

// Start and dose are written as given, so a test can pass text that is impossible or out of range.
// An empty start leaves the element out.
inline Dataset item(const std::string &start = "20240105083000", const std::string &dose = "370000000")
{
    Dataset entry = dicomtest::datasetOf({{totalDose, dose}, {halfLife, "6586.2"}});
    if (!start.empty())
        dicomtest::setValue(entry, startDateTime, start);
    return entry;
}

inline Dataset pet(Dataset radiopharmaceutical = item())
{
    Dataset dataset = dicomtest::datasetOf(
        {{modality, "PT"}, {units, "BQML"}, {patientWeight, "70"}, {decayCorrection, "START"}});
    dicomtest::setItems(dataset, information, {std::move(radiopharmaceutical)});
    return dataset;
}

// The text must be a date and time that dicomDateTime() can read, because the result is
// dereferenced without a check.
inline Instant acquisition(const char *text = "20240105093000")
{
    return *dicomDateTime(QString::fromLatin1(text), u"");
}

} // namespace petfixture
