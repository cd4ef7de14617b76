/*
 * Checks how an administration record is read from a PET data set, shown as text, edited, turned
 * into a multiplier and stored. Tests use readPet to turn a fixture data set into a record; edited
 * returns a changed copy, and multiplier compares that copy with the record it came from. Missing
 * or contradictory facts in a data set give an empty optional, while refused edits and multipliers
 * throw ImportError, which two helpers turn into strings for comparison. The coding tests send a
 * record through JSON and a property list, then spoil single entries to see them refused.
 */
#include "volume/TracerAdministration.h"

#include "base/ImportError.h"
#include "PetFixture.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>

using namespace petfixture;
using namespace std::chrono;

namespace {

// A failed read is recorded as a test failure and then replaced by a default record, so the
// calling test goes on instead of opening an empty optional.
TracerAdministration readPet(Dataset dataset = pet(), std::optional<Instant> at = acquisition())
{
    const auto record = TracerAdministration::fromDataset(dataset, at);
    EXPECT_TRUE(record.has_value());
    return record.value_or(TracerAdministration{});
}

// Returns the refusal message, or a null string when the edit is accepted, so an edit that wrongly
// succeeds shows up as a failed comparison. Other exception types pass through to the test
// framework.
QString editError(const TracerAdministration &record, TracerField field, const char *text,
                  const char *unit = "MBq")
{
    try {
        record.edited(field, QString::fromUtf8(text), QString::fromLatin1(unit));
    } catch (const ImportError &error) {
        return error.message;
    }
    return {};
}

// The edited record is the one asked and the original is the argument; swapping them would turn
// the dose ratio upside down.
QString multiplierError(const TracerAdministration &edited, const TracerAdministration &original)
{
    try {
        edited.multiplier(original);
    } catch (const ImportError &error) {
        return error.message;
    }
    return {};
}

} // namespace

TEST(TracerField, TitlesAreTheRawValues)
{
    EXPECT_EQ(rawValue(TracerField::injected), "Injection Time");
    EXPECT_EQ(rawValue(TracerField::acquired), "Acquired Time");
    EXPECT_EQ(rawValue(TracerField::dose), "Injected Dose");
    EXPECT_EQ(fromRawValue<TracerField>(u"Injected Dose"), TracerField::dose);
    // The lookup is case sensitive, so another spelling of a known title finds nothing.
    EXPECT_FALSE(fromRawValue<TracerField>(u"injected dose").has_value());
}

TEST(TracerAdministrationReading, ReadsTheOneRadiopharmaceuticalItem)
{
    Dataset dataset = pet();
    // The fixture's start of 08:30 at +0100 is 07:30 UTC, the instant expected below; an empty
    // offset passed to dicomDateTime means UTC.
    dicomtest::setValue(dataset, timezoneOffset, "+0100");
    const auto record = readPet(dataset);
    EXPECT_DOUBLE_EQ(record.doseMBq, 370);
    // The half-life goes through single precision, so the expected value is the float nearest
    // 6586.2 widened to double. The plain double literal would differ by more than this comparison
    // allows.
    EXPECT_DOUBLE_EQ(record.halfLife, double(6586.2f));
    EXPECT_EQ(record.correction, "START");
    EXPECT_EQ(record.zone, "+0100");
    EXPECT_EQ(record.acquisition, acquisition());
    // The start date-time without its own offset is read in the data set's offset.
    EXPECT_EQ(record.injection, *dicomDateTime(u"20240105073000", u""));
}

TEST(TracerAdministrationReading, StartDateTimeOffsetWinsOverTheDataSetOffset)
{
    // 08:30:00.5 at +0100 is 07:30:00.5 UTC. With the data set's -0500 the start would come out
    // six hours later, at 13:30:00.5 UTC.
    Dataset dataset = pet(item("20240105083000.5+0100"));
    dicomtest::setValue(dataset, timezoneOffset, "-0500");
    const auto record = readPet(dataset, acquisition("20240105120000"));
    EXPECT_EQ(record.injection, *dicomDateTime(u"20240105073000", u"") + milliseconds(500));
}

TEST(TracerAdministrationReading, DoseUnitDependsOnModalityAndSopClass)
{
    struct Case {
        const char *modality;
        const char *sopClass;
        double dose;
    };
    // The same dose text, 370, becomes 370 / 1,000,000 = 0.00037 MBq in the first case and stays
    // 370 MBq in the others. The third UID merely extends the first, so matching by prefix instead
    // of the whole UID would give it the wrong unit.
    const Case cases[] = {
        {"PT", "1.2.840.10008.5.1.4.1.1.128", 0.00037},
        {"PT", "1.2.840.10008.5.1.4.1.1.130", 370},
        {"PT", "1.2.840.10008.5.1.4.1.1.128.1", 370},
        {"NM", "1.2.840.10008.5.1.4.1.1.20", 370},
    };
    for (const auto &c : cases) {
        Dataset dataset = pet(item("20240105083000", "370"));
        dicomtest::setValue(dataset, modality, c.modality);
        dicomtest::setValue(dataset, sopClassUID, c.sopClass);
        EXPECT_DOUBLE_EQ(readPet(dataset).doseMBq, c.dose) << c.modality << " " << c.sopClass;
    }
}

TEST(TracerAdministrationReading, StartTimeOfDayAcrossMidnightMeansTheDayBefore)
{
    Dataset startTimeOnly = dicomtest::datasetOf({{totalDose, "370000000"}, {startTime, "233000"}});
    Dataset dataset = pet(startTimeOnly);
    dicomtest::setValue(dataset, timezoneOffset, "+0200");
    // The scan is at 00:30 local time on 6 January. A start of 23:30 on that same day would follow
    // it, so the start belongs to 5 January, one hour before the scan.
    const Instant at = *dicomDateTime(u"20240106003000", u"+0200");
    const auto record = readPet(dataset, at);
    EXPECT_EQ(record.injection, at - hours(1));
    EXPECT_EQ(dicomDay(record.injection, u"+0200"), "20240105");
    // A missing half-life does not refuse the record. It is held as 0, and the refusal comes
    // later, when multiplier needs it for decay.
    EXPECT_EQ(record.halfLife, 0.0);
}

TEST(TracerAdministrationReading, IncompleteFactsGiveNoRecord)
{
    struct Case {
        const char *what;
        Dataset dataset;
        std::optional<Instant> at;
    };
    Dataset noItems = pet();
    noItems.items.clear();
    Dataset twoItems = pet();
    twoItems.items[information].push_back(item());
    // Each case spoils one fact and expects no record rather than an exception. A bare start time
    // needs six digits here, whereas TracerFooter also works with four. The start at 10:00 is
    // refused because the fixture's acquisition is at 09:30.
    const Case cases[] = {
        {"no sequence", noItems, acquisition()},
        {"two items", twoItems, acquisition()},
        {"no acquisition", pet(), std::nullopt},
        {"no dose", pet(dicomtest::datasetOf({{startDateTime, "20240105083000"}})), acquisition()},
        {"negative dose", pet(item("20240105083000", "-5")), acquisition()},
        {"four-digit start time", pet(dicomtest::datasetOf({{totalDose, "1"}, {startTime, "0830"}})), acquisition()},
        {"no start at all", pet(dicomtest::datasetOf({{totalDose, "1"}})), acquisition()},
        {"start after acquisition", pet(item("20240105100000")), acquisition()},
        {"impossible start date", pet(item("20241305083000")), acquisition()},
    };
    for (const auto &c : cases)
        EXPECT_FALSE(TracerAdministration::fromDataset(c.dataset, c.at).has_value()) << c.what;
}

TEST(TracerAdministrationText, ShowsDoseInEitherUnitAndTimesInTheRecordOffset)
{
    TracerAdministration record = readPet();
    EXPECT_EQ(record.text(TracerField::dose, "MBq"), "370.00");
    // One mCi is 37 MBq, so 370 MBq shows as 10.00.
    EXPECT_EQ(record.text(TracerField::dose, "mCi"), "10.00");
    EXPECT_EQ(record.text(TracerField::injected, "MBq"), "08:30:00");
    // Changing the zone moves no instant, only its display: the 09:30 UTC acquisition now reads
    // 10:30.
    record.zone = "+0100";
    EXPECT_EQ(record.text(TracerField::acquired, "MBq"), "10:30:00");
}

TEST(TracerAdministrationEdit, AcceptsPositiveDosesInEitherUnit)
{
    const TracerAdministration record = readPet();
    EXPECT_DOUBLE_EQ(record.edited(TracerField::dose, "10", "mCi").doseMBq, 370);
    EXPECT_DOUBLE_EQ(record.edited(TracerField::dose, "185.5", "MBq").doseMBq, 185.5);
    // The whole text must be a plain number above zero. Surrounding spaces, a decimal comma and
    // the words inf and nan fail with the same message as zero, so no infinite or undefined dose
    // can enter a record.
    for (const char *text : {"0", "-3", "abc", " 10", "10 ", "1,5", "", "inf", "nan"})
        EXPECT_EQ(editError(record, TracerField::dose, text), "Enter a positive injected dose.") << text;
}

TEST(TracerAdministrationEdit, ChangesTheTimeOfDayAndKeepsTheCalendarDay)
{
    TracerAdministration record = readPet();
    record.zone = "+0100";
    // Hours and minutes may have one digit and seconds may be left out, so 9:5 means 09:05:00. The
    // day is taken from the old instant at the record's own offset, and the other instant stays as
    // it was.
    const auto edited = record.edited(TracerField::injected, "9:5", "MBq");
    EXPECT_EQ(edited.injection, *dicomDateTime(u"20240105090500", u"+0100"));
    EXPECT_EQ(edited.acquisition, record.acquisition);
    const auto acquired = record.edited(TracerField::acquired, "11:45:30", "MBq");
    EXPECT_EQ(acquired.acquisition, *dicomDateTime(u"20240105114530", u"+0100"));
}

TEST(TracerAdministrationEdit, RefusesMalformedTimesWithTheirMessages)
{
    const TracerAdministration record = readPet();
    struct Case {
        const char *text;
        const char *message;
    };
    // There are two levels of refusal. Wrong separators, part lengths, letters, hours above 23 or
    // minutes above 59 break the format, while 75 seconds gets the separate invalid time message.
    // 09:45 is a proper time, but it lies after the 09:30 acquisition, so the order check refuses
    // it.
    const Case cases[] = {
        {"24:00", "Enter time as HH:mm:ss."},
        {"08:60", "Enter time as HH:mm:ss."},
        {"008:30", "Enter time as HH:mm:ss."},
        {"0830", "Enter time as HH:mm:ss."},
        {"08:30:00:00", "Enter time as HH:mm:ss."},
        {"08::00", "Enter time as HH:mm:ss."},
        {"0a:30", "Enter time as HH:mm:ss."},
        {"08:30:75", "Invalid time."},
        {"09:45", "Acquisition must follow injection. Check both dates and times."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(editError(record, TracerField::injected, c.text), c.message) << c.text;
}

TEST(TracerAdministrationMultiplier, FollowsDoseAndUptakeOfTheEdit)
{
    TracerAdministration original = readPet();
    original.correction = "ADMIN";
    // Only the dose differs, so the multiplier is the original dose over the edited one: 370 / 185
    // = 2. Half the injected dose doubles the uptake value.
    const auto halved = original.edited(TracerField::dose, "185", "MBq");
    EXPECT_FLOAT_EQ(halved.multiplier(original), 2.0f);

    original.correction = "START";
    // Injecting an hour earlier adds 3600 s of decay before the scan. Less activity is then left
    // to divide by, so values grow by 2^(3600 / 6586.2) = 2^0.5466, about 1.4606.
    const auto earlier = original.edited(TracerField::injected, "07:30:00", "MBq");
    EXPECT_NEAR(earlier.multiplier(original), 1.4606, 0.0001);
    EXPECT_FLOAT_EQ(earlier.multiplier(original), float(std::exp2(3600 / double(6586.2f))));
    EXPECT_FLOAT_EQ(original.multiplier(original), 1.0f);
}

TEST(TracerAdministrationMultiplier, RefusesEditsItCannotCompute)
{
    const TracerAdministration original = readPet();
    TracerAdministration noHalfLife = original;
    noHalfLife.halfLife = 0;
    EXPECT_EQ(multiplierError(noHalfLife, original), "Missing radionuclide half-life.");
    TracerAdministration nan = original;
    // NaN compares false with every number, so a check for a half-life at or below zero would not
    // catch it.
    nan.halfLife = std::nan("");
    EXPECT_EQ(multiplierError(nan, original), "Missing radionuclide half-life.");
    TracerAdministration none = original;
    none.correction = "NONE";
    EXPECT_EQ(multiplierError(none, original), "SUV editing requires a documented decay correction reference.");
    TracerAdministration tiny = original;
    tiny.correction = "ADMIN";
    // 370 / 1e-300 is 3.7e302, which fits a double but lies far beyond the float range.
    tiny.doseMBq = 1e-300;
    EXPECT_EQ(multiplierError(tiny, original), "Dose or uptake interval is outside the calculation range.");
}

TEST(TracerAdministrationCoding, RoundTripsToTheMicrosecond)
{
    // All six fractional digits must survive being written as JSON text, where an instant is a
    // plain number of seconds.
    const auto record = readPet(pet(item("20240105083000.123456")));
    const QJsonObject object = record.toJson();
    for (const char *key : TracerAdministration::codingKeys)
        EXPECT_TRUE(object.contains(QLatin1String(key))) << key;
    const auto text = QJsonDocument(object).toJson(QJsonDocument::Compact);
    const auto decoded = TracerAdministration::fromJson(QJsonDocument::fromJson(text).object());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, record);

    QJsonObject missing = object;
    missing.remove(QStringLiteral("zone"));
    EXPECT_FALSE(TracerAdministration::fromJson(missing).has_value());
    QJsonObject wrongType = object;
    // A key that is present with the wrong type is refused like a missing one, by an empty
    // optional and not an exception.
    wrongType.insert(QStringLiteral("injection"), QStringLiteral("yesterday"));
    EXPECT_FALSE(TracerAdministration::fromJson(wrongType).has_value());
    // The seconds are counted from the start of 2001 in UTC, so one second later gives 1.
    EXPECT_DOUBLE_EQ(referenceDateSeconds(*dicomDateTime(u"20010101000001", u"")), 1.0);
}

TEST(TracerAdministrationCoding, PropertyListFormHoldsDatesToTheMicrosecond)
{
    // The injection is one microsecond before the year 2000 and so before the 2001 reference:
    // about -31,622,400.000001 seconds. Negative values must round to the nearest microsecond too,
    // as cutting toward zero could move the instant.
    const auto record = readPet(pet(item("19991231235959.999999")), dicomDateTime(u"20000101003000.5", u""));
    const PropertyList value = record.toPropertyList();
    const PropertyList::Dictionary *entries = value.asDictionary();
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), TracerAdministration::codingKeys.size());
    // Entry order counts as well as content: the dictionary must list its keys in the order of
    // codingKeys.
    for (std::size_t i = 0; i < entries->size(); ++i)
        EXPECT_EQ((*entries)[i].key, QLatin1String(TracerAdministration::codingKeys[i]));
    EXPECT_EQ(value.value(u"injection")->kind(), PropertyList::Kind::date);
    EXPECT_EQ(value.value(u"acquisition")->kind(), PropertyList::Kind::date);
    EXPECT_EQ(value.value(u"doseMBq")->kind(), PropertyList::Kind::real);

    const auto bytes = PropertyList::fromBinary(value.toBinary());
    ASSERT_TRUE(bytes);
    EXPECT_EQ(TracerAdministration::fromPropertyList(*bytes), record);

    // Works on a copy with one entry replaced, or removed when no replacement is given. An empty
    // result means the damaged copy was still accepted. Unlike fromJson, fromPropertyList reports
    // a bad entry by throwing, with the key in the message.
    const auto refusal = [&](const char *key, std::optional<PropertyList> replacement) {
        PropertyList damaged = value;
        if (replacement)
            damaged.insert(QLatin1String(key), *replacement);
        else
            damaged.remove(QString::fromLatin1(key));
        try {
            TracerAdministration::fromPropertyList(damaged);
        } catch (const ImportError &error) {
            return error.message;
        }
        return QString();
    };
    // The JSON form's plain number is not a date here.
    EXPECT_EQ(refusal("injection", PropertyList::real(referenceDateSeconds(record.injection))),
              QString::fromUtf8("The value of “injection” is not a date."));
    EXPECT_EQ(refusal("zone", std::nullopt), QString::fromUtf8("The key “zone” is missing."));
    // 1e300 seconds is a valid double but fits no integer tick count. Converting such a value to
    // an integer is undefined in C++, so the range has to be checked first.
    EXPECT_EQ(refusal("acquisition", PropertyList::date(1e300)),
              QString::fromUtf8("The date of “acquisition” is out of range."));
    EXPECT_FALSE(refusal("doseMBq", PropertyList::string("370")).isEmpty());
    EXPECT_EQ(refusal("doseMBq", PropertyList::integer(370)), QString()) << "an integer is a number";
}
