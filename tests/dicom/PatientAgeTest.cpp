/*
 * Checks how an age is worked out from two DICOM date strings and which age the metadata of a
 * dataset ends up with. One test feeds a table of birth and reference dates straight to ageAt, the
 * other builds small datasets and reads the age from ClinicalMetadata.
 */
#include "dicom/PatientAge.h"

#include "dicom/ClinicalMetadata.h"
#include "dicom/Tags.h"
#include "support/DatasetValues.h"

#include <gtest/gtest.h>

using dicomtest::datasetOf;

TEST(PatientAge, AgeAtADateInYearsMonthsOrDays)
{
    struct Case {
        const char *birth;
        const char *on;
        std::optional<QString> age;
    };
    // The unit follows the elapsed time: 20220106 to 20240105 is 23 full months and so still
    // months, 20231130 to 20240105 holds one full month, and 20231220 to 20240105 is 11 days in
    // December plus 5, below a month and so days.
    const Case cases[] = {
        {"19601015", "20240105", QStringLiteral("063Y")},
        {"19600105", "20240105", QStringLiteral("064Y")}, // the birthday itself counts
        {"19600106", "20240105", QStringLiteral("063Y")},
        {"20220106", "20240105", QStringLiteral("023M")}, // a day short of two years
        {"20231130", "20240105", QStringLiteral("001M")},
        {"20240131", "20240229", QStringLiteral("001M")}, // the shorter month's last day completes it
        {"20231220", "20240105", QStringLiteral("016D")},
        {"20240105", "20240105", QStringLiteral("000D")},
        {"20240106", "20240105", std::nullopt},            // born after the date
        {"19601315", "20240105", std::nullopt},            // no such month
        {"1960-10-15", "20240105", std::nullopt},
        {"", "20240105", std::nullopt},
        {"19601015", "", std::nullopt},
        {"09000101", "20240105", std::nullopt},            // more than 999 years
    };
    for (const Case &c : cases)
        EXPECT_EQ(ageAt(QString::fromLatin1(c.birth), QString::fromLatin1(c.on)), c.age) << c.birth << " " << c.on;
}

TEST(PatientAge, TheStoredAgeElseTheAgeAtTheStudyOrAcquisitionDay)
{
    const Dataset stored = datasetOf({{tags::patientAge, "062Y"}, {tags::patientBirthDate, "19601015"},
                                      {tags::studyDate, "20240105"}});
    EXPECT_EQ(ClinicalMetadata(stored, 0).age, "062Y") << "as stored, even when the dates say otherwise";
    const Dataset birthOnly = datasetOf({{tags::patientBirthDate, "19601015"}, {tags::studyDate, "20240105"}});
    EXPECT_EQ(ClinicalMetadata(birthOnly, 0).age, "063Y");
    // The birthday in October has not come by 1 October 2023, so 63 calendar years give 62.
    const Dataset acquired = datasetOf({{tags::patientBirthDate, "19601015"}, {tags::acquisitionDate, "20231001"}});
    EXPECT_EQ(ClinicalMetadata(acquired, 0).age, "062Y") << "no study date: the acquisition day";
    EXPECT_EQ(ClinicalMetadata(datasetOf({{tags::studyDate, "20240105"}}), 0).age, "");
}
