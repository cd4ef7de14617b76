/*
 * Works out an age text from dates written as yyyymmdd. patientAge returns the stored text if
 * there is one, otherwise it picks a day for ageAt, which counts completed months and chooses the
 * unit by that count. Dates that cannot be used give an empty result.
 */
#include "dicom/PatientAge.h"

#include "dicom/ClinicalMetadata.h"
#include "dicom/Tags.h"

#include <QDate>

namespace {

std::optional<QDate> dateOf(const QString &text)
{
    if (text.size() != 8)
        return std::nullopt;
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    const QDate date = QDate::fromString(text, QStringLiteral("yyyyMMdd"));
    return date.isValid() ? std::optional(date) : std::nullopt;
}

// Pads to three digits: 7 and M give 007M.
QString ageText(int count, char unit)
{
    return QStringLiteral("%1").arg(count, 3, 10, QLatin1Char('0')) + QLatin1Char(unit);
}

} // namespace

std::optional<QString> ageAt(const QString &birthDate, const QString &onDate)
{
    const std::optional<QDate> birth = dateOf(birthDate);
    const std::optional<QDate> on = dateOf(onDate);
    if (!birth || !on || *birth > *on)
        return std::nullopt;
    // Whole months: a month is complete on the same day of the month (or the
    // month's last day when it is shorter).
    int months = (on->year() - birth->year()) * 12 + (on->month() - birth->month());
    // addMonths stops at the month's last day: born 20200131, the first month is complete on
    // 20200229, while 20200228 still gives 028D.
    if (birth->addMonths(months) > *on)
        --months;
    // 23 months stay 023M, 24 become 002Y.
    if (months >= 24) {
        const int years = months / 12;
        return years <= 999 ? std::optional(ageText(years, 'Y')) : std::nullopt;
    }
    if (months >= 1)
        return ageText(months, 'M');
    return ageText(int(birth->daysTo(*on)), 'D');
}

QString patientAge(const Dataset &dataset, const QString &storedAge)
{
    if (!storedAge.isEmpty())
        return storedAge;
    QString day = dataset.string(tags::studyDate);
    // Also replaces a study date that is present but invalid; the dashes go because dateOf takes
    // digits only.
    if (!dateOf(day))
        day = ClinicalMetadata::acquisitionDate(dataset, 0).remove(u'-');
    return ageAt(dataset.string(tags::patientBirthDate), day).value_or(QString());
}
