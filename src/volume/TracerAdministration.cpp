/*
 * Builds a record of dose, injection and acquisition from a data set, applies a user's change to
 * it and turns that change into an SUV multiplier. An edit yields a checked copy, which is then
 * compared with the record as read to get the factor. Reading a data set or JSON reports failure
 * as an empty result, whereas edits, the multiplier and property lists throw ImportError. Both
 * stored forms share one key order and count time from the same reference date.
 */
#include "volume/TracerAdministration.h"

#include "dicom/Tags.h"
#include "base/ImportError.h"
#include "base/TextFormat.h"

#include <QJsonValue>

#include <cmath>
#include <limits>

using namespace std::chrono;

namespace {

constexpr const char *enhancedPET = "1.2.840.10008.5.1.4.1.1.130";
constexpr const char *legacyEnhancedPET = "1.2.840.10008.5.1.4.1.1.128.1";

// 2001-01-01 00:00:00 UTC, the epoch of property-list dates.
constexpr sys_days referenceDate = sys_days(year(2001) / January / 1);

// Empty text passes, so a caller that needs a digit must check the length itself, as isTimePiece()
// does.
bool isNumeric(QStringView text)
{
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// One piece of a typed time: 1 or 2 ASCII digits.
bool isTimePiece(QStringView piece)
{
    return (piece.size() == 1 || piece.size() == 2) && isNumeric(piece);
}

// Replaces the clock time but keeps the calendar day that the present instant has in the zone.
// Changing 23:50 to 00:10 therefore moves back within the same day, not on to the next one.
Instant replacedTimeOfDay(Instant present, const QString &zone, const QString &text)
{
    // Keeping empty parts makes "10::30" three pieces with an empty middle one, which is refused
    // below; dropping them would read it as 10:30.
    const auto pieces = QStringView(text).split(u':', Qt::KeepEmptyParts);
    const ImportError badFormat(QStringLiteral("Enter time as HH:mm:ss."));
    if (pieces.size() != 2 && pieces.size() != 3)
        throw badFormat;
    for (const auto &piece : pieces)
        if (!isTimePiece(piece))
            throw badFormat;
    const int hours = pieces[0].toInt();
    const int minutes = pieces[1].toInt();
    if (hours > 23 || minutes > 59)
        throw badFormat;
    const int secondsValue = pieces.size() == 3 ? pieces[2].toInt() : 0;
    const ImportError invalid(QStringLiteral("Invalid time."));
    if (secondsValue > 59)
        throw invalid;

    // DICOM times have fixed two-digit fields, so each piece is padded with zeros: "9:5" becomes
    // "090500" before it is appended to the day.
    const QChar zero(u'0');
    const QString clock = QStringLiteral("%1%2%3").arg(hours, 2, 10, zero).arg(minutes, 2, 10, zero).arg(secondsValue, 2, 10, zero);
    const auto instant = dicomDateTime(dicomDay(present, zone) + clock, zone);
    if (!instant)
        throw invalid;
    return *instant;
}

double uptakeSeconds(const TracerAdministration &record)
{
    return secondsBetween(record.injection, record.acquisition);
}

} // namespace

std::optional<double> administeredDoseMBq(const Dataset &dataset, const Dataset &item)
{
    const auto value = item.floatValue(tags::radionuclideTotalDose);
    if (!value || !std::isfinite(*value) || *value <= 0)
        return std::nullopt;
    const QString sopClass = dataset.string(tags::sopClassUID);
    // A PT value of 370000000 outside the two enhanced classes becomes 370 MBq; an NM value of 740
    // stays 740.
    const bool storesBecquerel = dataset.string(tags::modality) == u"PT"
        && sopClass != QLatin1String(enhancedPET) && sopClass != QLatin1String(legacyEnhancedPET);
    return storesBecquerel ? double(*value) / 1e6 : double(*value);
}

std::optional<Instant> injectionInstant(const Dataset &item, Instant acquisition, const QString &zone)
{
    const QString dateTime = item.string(tags::radiopharmaceuticalStartDateTime);
    // Remembers which form was read, because only a bare time of day may be moved by a day. With
    // acquisition at 00:30, a start time of 23:50 first lands 23 h 20 min after it, then moves
    // back to give 40 min of uptake. A full date and time is kept as written.
    const bool timeOfDayOnly = dateTime.isEmpty();
    const QString text =
        timeOfDayOnly ? dicomDay(acquisition, zone) + item.string(tags::radiopharmaceuticalStartTime) : dateTime;
    auto injection = dicomDateTime(text, zone);
    if (!injection)
        return std::nullopt;
    // A time of day alone after the acquisition means the injection took place
    // the day before (an uptake across midnight).
    if (timeOfDayOnly && *injection > acquisition)
        *injection -= days(1);
    return injection;
}

std::optional<TracerAdministration> TracerAdministration::fromDataset(const Dataset &dataset,
                                                                      std::optional<Instant> acquisition)
{
    // Several items are refused just like none, since the record has room for a single dose and
    // injection.
    const auto found = dataset.items.find(tags::radiopharmaceuticalInformation);
    if (found == dataset.items.end() || found->second.size() != 1)
        return std::nullopt;
    const Dataset &item = found->second.front();
    const auto dose = administeredDoseMBq(dataset, item);
    if (!dose || !acquisition)
        return std::nullopt;
    const QString zone = dataset.string(tags::timezoneOffset);
    const auto injection = injectionInstant(item, *acquisition, zone);
    // An injection at the very instant of acquisition is accepted, giving an uptake of zero; a
    // later one is refused.
    if (!injection || *injection > *acquisition)
        return std::nullopt;

    TracerAdministration record;
    record.doseMBq = *dose;
    record.injection = *injection;
    record.acquisition = *acquisition;
    // A missing half-life does not fail here. It becomes 0, which multiplier() refuses only when
    // the correction is START, so an ADMIN series can still be edited without it.
    record.halfLife = double(item.floatValue(tags::radionuclideHalfLife).value_or(0));
    record.correction = dataset.string(tags::decayCorrection);
    record.zone = zone;
    return record;
}

QString TracerAdministration::text(TracerField field, const QString &unit) const
{
    switch (field) {
    case TracerField::dose:
        // One mCi is 37 MBq, so 370 MBq shows as 10.00 in mCi. edited() applies the inverse and
        // must use the same constant.
        return formatFixed(unit == u"mCi" ? doseMBq / 37 : doseMBq, 2);
    case TracerField::injected:
        return clockText(injection, zone);
    case TracerField::acquired:
        return clockText(acquisition, zone);
    }
    return {};
}

TracerAdministration TracerAdministration::edited(TracerField field, const QString &text,
                                                  const QString &unit) const
{
    TracerAdministration copy = *this;
    switch (field) {
    case TracerField::dose: {
        const auto value = parseDecimal(text);
        // The negated comparison refuses NaN as well as zero and negative doses.
        if (!value || !(*value > 0))
            throw ImportError(QStringLiteral("Enter a positive injected dose."));
        copy.doseMBq = unit == u"mCi" ? *value * 37 : *value;
        break;
    }
    case TracerField::injected:
        copy.injection = replacedTimeOfDay(injection, zone, text);
        break;
    case TracerField::acquired:
        copy.acquisition = replacedTimeOfDay(acquisition, zone, text);
        break;
    }
    // Checked on the finished copy, because moving either time can reverse the order. Equal
    // instants are allowed, as in fromDataset().
    if (copy.acquisition < copy.injection)
        throw ImportError(QStringLiteral("Acquisition must follow injection. Check both dates and times."));
    return copy;
}

float TracerAdministration::multiplier(const TracerAdministration &original) const
{
    // SUV is inversely proportional to the injected dose, so the original dose goes on top:
    // correcting 370 MBq to 185 MBq gives a ratio of 2.
    double ratio = original.doseMBq / doseMBq;
    if (correction == u"START") {
        if (!std::isfinite(halfLife) || halfLife <= 0)
            throw ImportError(QStringLiteral("Missing radionuclide half-life."));
        // With START the image is corrected to the start of the scan, so the dose has to be
        // decayed over the uptake. A longer uptake leaves less activity and raises the SUV: with a
        // half-life of 6600 s, 660 s more uptake gives 2^0.1 ≈ 1.07.
        ratio *= std::exp2((uptakeSeconds(*this) - uptakeSeconds(original)) / halfLife);
    } else if (correction != u"ADMIN") {
        // Reached for every value except START and ADMIN, an empty one included. ADMIN needs no
        // decay term, because its image is already corrected to the administration time and the
        // uptake cancels out.
        throw ImportError(QStringLiteral("SUV editing requires a documented decay correction reference."));
    }
    // A ratio beyond the float range has no float value (converting it is
    // undefined), so it is refused before the conversion.
    if (!(ratio > 0 && ratio <= double(std::numeric_limits<float>::max())))
        throw ImportError(QStringLiteral("Dose or uptake interval is outside the calculation range."));
    const float result = float(ratio);
    // A ratio above zero as a double can still round to zero as a float, so the result is tested
    // again after the conversion.
    if (!std::isfinite(result) || !(result > 0))
        throw ImportError(QStringLiteral("Dose or uptake interval is outside the calculation range."));
    return result;
}

double referenceDateSeconds(Instant instant)
{
    // The difference is in microseconds, hence the division; instants before 2001 give negative
    // seconds.
    return double((instant - referenceDate).count()) / 1e6;
}

std::optional<Instant> instantFromReferenceDateSeconds(double seconds)
{
    // About ±290 000 years fit in 64-bit microseconds; refuse anything near that.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 9e12)
        return std::nullopt;
    // The limit of 9e12 s is 9e18 µs. Adding the roughly 9.8e14 µs between 1970 and 2001 still
    // stays below the 64-bit maximum of about 9.22e18. Rounding, not truncating, recovers the
    // exact microsecond from a double that lies slightly below it.
    return Instant(referenceDate) + microseconds(std::llround(seconds * 1e6));
}

QJsonObject TracerAdministration::toJson() const
{
    // Keys are chosen by their position in codingKeys, here and in the three other conversions.
    // Reordering that array would make records already stored be refused or read into the wrong
    // fields.
    return QJsonObject{
        {QLatin1String(codingKeys[0]), doseMBq},
        {QLatin1String(codingKeys[1]), referenceDateSeconds(injection)},
        {QLatin1String(codingKeys[2]), referenceDateSeconds(acquisition)},
        {QLatin1String(codingKeys[3]), halfLife},
        {QLatin1String(codingKeys[4]), correction},
        {QLatin1String(codingKeys[5]), zone},
    };
}

std::optional<TracerAdministration> TracerAdministration::fromJson(const QJsonObject &object)
{
    const QJsonValue dose = object.value(QLatin1String(codingKeys[0]));
    const QJsonValue injected = object.value(QLatin1String(codingKeys[1]));
    const QJsonValue acquired = object.value(QLatin1String(codingKeys[2]));
    const QJsonValue halfLifeValue = object.value(QLatin1String(codingKeys[3]));
    const QJsonValue correctionValue = object.value(QLatin1String(codingKeys[4]));
    const QJsonValue zoneValue = object.value(QLatin1String(codingKeys[5]));
    // A missing key yields an undefined value, which is neither a double nor a string, so this one
    // test covers absent keys and wrong types.
    if (!dose.isDouble() || !injected.isDouble() || !acquired.isDouble() || !halfLifeValue.isDouble()
        || !correctionValue.isString() || !zoneValue.isString())
        return std::nullopt;
    const auto injection = instantFromReferenceDateSeconds(injected.toDouble());
    const auto acquisition = instantFromReferenceDateSeconds(acquired.toDouble());
    if (!injection || !acquisition)
        return std::nullopt;
    TracerAdministration record;
    record.doseMBq = dose.toDouble();
    record.injection = *injection;
    record.acquisition = *acquisition;
    record.halfLife = halfLifeValue.toDouble();
    record.correction = correctionValue.toString();
    record.zone = zoneValue.toString();
    return record;
}

PropertyList TracerAdministration::toPropertyList() const
{
    // The kinds written here must match what fromPropertyList() asks for: reals, dates and
    // strings.
    return PropertyList::dictionary({
        {QLatin1String(codingKeys[0]), PropertyList::real(doseMBq)},
        {QLatin1String(codingKeys[1]), PropertyList::date(referenceDateSeconds(injection))},
        {QLatin1String(codingKeys[2]), PropertyList::date(referenceDateSeconds(acquisition))},
        {QLatin1String(codingKeys[3]), PropertyList::real(halfLife)},
        {QLatin1String(codingKeys[4]), PropertyList::string(correction)},
        {QLatin1String(codingKeys[5]), PropertyList::string(zone)},
    });
}

TracerAdministration TracerAdministration::fromPropertyList(const PropertyList &value)
{
    const PropertyListRecord record(value);
    const auto instant = [&](const char *key) {
        const QString name = QString::fromLatin1(key);
        // The key's name goes into the message, so a failure tells which of the two dates was out
        // of range.
        const auto result = instantFromReferenceDateSeconds(record.date(name));
        if (!result)
            throw ImportError(QStringLiteral("The date of “%1” is out of range.").arg(name));
        return *result;
    };
    TracerAdministration result;
    result.doseMBq = record.real(QString::fromLatin1(codingKeys[0]));
    result.injection = instant(codingKeys[1]);
    result.acquisition = instant(codingKeys[2]);
    result.halfLife = record.real(QString::fromLatin1(codingKeys[3]));
    result.correction = record.string(QString::fromLatin1(codingKeys[4]));
    result.zone = record.string(QString::fromLatin1(codingKeys[5]));
    return result;
}
