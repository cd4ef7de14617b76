#pragma once

// The patient's age, as the DICOM age string (AS) shows it: "063Y", "018M",
// "012D". Many files carry only the birth date; the age then follows from
// it and the study's date.

#include "dicom/Dataset.h"

#include <QString>

#include <optional>

// The age on a date from a birth date, both yyyymmdd: whole years from two
// years on, else whole months from one month on, else days. None when a
// date is no valid date, the birth lies after the date, or the years pass 999.
std::optional<QString> ageAt(const QString &birthDate, const QString &onDate);

// The stored Patient's Age (0010,1010) when there is one, else the age at the
// Study Date, or the acquisition day without one, from the Patient's Birth
// Date; empty when none of them gives one.
QString patientAge(const Dataset &dataset, const QString &storedAge);
