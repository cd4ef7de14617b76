#pragma once

#include "dicom/Dataset.h"
#include "dicom/DicomDateTime.h"

#include <QString>
#include <QStringList>

#include <optional>

// One-line radiopharmaceutical summaries of PET and NM series. The line format
// is read back by the corner texts and the report filler: parts joined by
// "   ·   ", the dose part "Dose %.2f MBq / %.2f mCi".
namespace TracerFooter {

QStringList lines(const Dataset &dataset, const QString &acquisition);

std::optional<QString> line(const Dataset &item, const Dataset &dataset, const QString &time,
                            const QString &day, const QString &zone);

// "hh:mm:ss" from the leading digits of a DICOM time; empty for fewer than 2.
QString clock(const QString &time);

std::optional<Instant> instant(const QString &day, const QString &time, const QString &zone);

// Code Meaning, else Code Value, of the first item of a code sequence of an item.
QString codeText(Tag sequence, const Dataset &item);

} // namespace TracerFooter
