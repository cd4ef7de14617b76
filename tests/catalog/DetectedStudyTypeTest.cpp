/*
 * Tests how a study type is found in DICOM header texts and how two stored labels are reduced to
 * one. Header texts are built into a DICOM file in memory and read back by DICOMReader, so
 * detection works on a parsed dataset and not on loose strings. The label tests work on strings
 * and enum values alone and need no dataset.
 */
#include "catalog/DetectedStudyType.h"
#include "dicom/DICOMReader.h"
#include "support/DicomBuilder.h"

#include <gtest/gtest.h>

namespace {

constexpr Tag codeMeaning = 0x00080104;
constexpr Tag studyDescription = 0x00081030;
constexpr Tag seriesDescription = 0x0008103E;
constexpr Tag radiopharmaceutical = 0x00180031;
constexpr Tag protocolName = 0x00181030;
constexpr Tag radiopharmaceuticalInformation = 0x00540016;
constexpr Tag radiopharmaceuticalCode = 0x00540304;

// The texts of one test study. The first three are written even when empty; the last two share one
// nested item.
struct Header {
    std::string study;
    std::string series;
    std::string protocol;
    std::string agent;   // Radiopharmaceutical of the one information item
    std::string meaning; // Code Meaning of its code item
};

// Writes the texts to a file in memory and parses it. Elements are added in ascending tag order,
// as DICOM requires within a dataset, and a new text has to keep to that.
Dataset parse(const Header &header)
{
    dicomtest::DatasetBuilder builder;
    builder.text(studyDescription, "LO", header.study)
        .text(seriesDescription, "LO", header.series)
        .text(protocolName, "LO", header.protocol);
    // With both texts empty the sequence is left out altogether. With one of them set the other is
    // written as an empty text, so a code meaning can be tested without an agent.
    if (!header.agent.empty() || !header.meaning.empty()) {
        dicomtest::DatasetBuilder code;
        code.text(codeMeaning, "LO", header.meaning);
        // The code meaning sits two sequences deep, inside the code item of the information item,
        // so finding it takes a search through both levels.
        dicomtest::DatasetBuilder item;
        item.text(radiopharmaceutical, "LO", header.agent).sequence(radiopharmaceuticalCode, {code});
        builder.sequence(radiopharmaceuticalInformation, {item});
    }
    return DICOMReader(dicomtest::shared(dicomtest::buildFile(builder, TransferSyntax::explicitLE))).parse();
}

} // namespace

TEST(StudyTypeDetection, FindsTheStrongestTypeInTheHeaderTexts)
{
    struct Case {
        Header header;
        std::optional<QString> expected;
    };
    // Several rows match two types and fix which one wins: PSMA over the FDG agent, Cardiac over
    // CTA. "Coronary" alone does not make a study cardiac. Short names match whole words only:
    // "octahedral" contains the letters cta but is no CTA, while the slash in "CHEST/CTA" ends a
    // word.
    const Case cases[] = {
        {{"PSMA PET/CT", "", "", "Fludeoxyglucose", ""}, "PSMA"},
        {{"Coronary CTA", "cardiac", "", "", ""}, "Cardiac"},
        {{"Coronary CTA", "", "", "", ""}, "CTA"},
        {{"", "Angiography CT", "", "", ""}, "CTA"},
        {{"CHEST/CTA", "", "", "", ""}, "CTA"},
        {{"octahedral", "", "", "", ""}, std::nullopt},
        {{"CT-Angio", "", "", "", ""}, std::nullopt},
        {{"CTA2", "", "", "", ""}, std::nullopt},      // digits belong to the word
        {{"\xE9" "CTA", "", "", "", ""}, std::nullopt}, // é is a letter
        {{"Tc-99m MDP", "", "", "", ""}, "Bone"},
        {{"Bone marrow", "", "", "", ""}, "Bone"},
        {{"Myocardial perfusion", "", "", "", ""}, "Cardiac"},
        {{"Sestamibi rest", "", "", "", ""}, std::nullopt},
        {{"", "Rest perfusion", "Heart SPECT", "", ""}, "Cardiac"}, // spans two texts
        {{"", "", "", "", "Piflufolastat F 18"}, "PSMA"},
        {{"Parathyroid", "whole body", "", "", ""}, "Parathyroid"},
        {{"Brain", "", "", "FDG", ""}, "FDG"},
        {{"", "", "", "", ""}, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(detectStudyType(parse(c.header)), c.expected) << c.header.study << "|" << c.header.series;
}

TEST(StudyTypeDetection, IgnoresModality)
{
    dicomtest::DatasetBuilder builder;
    // The same word in a study description would give CTA. Here it is the only element, in the
    // modality, so a result could come from nowhere else.
    builder.text(0x00080060, "CS", "CTA");
    EXPECT_EQ(detectStudyType(DICOMReader(dicomtest::shared(dicomtest::buildFile(builder, TransferSyntax::explicitLE))).parse()),
              std::nullopt);
}

TEST(StudyTypeDetection, PreferredLabelIsTheStrongerExactRawValue)
{
    struct Case {
        std::optional<QString> a;
        std::optional<QString> b;
        std::optional<QString> expected;
    };
    // FDG wins over Bone from either side, so the order of the arguments does not matter. "fdg"
    // and "Custom" are not exact labels: they count as absent, and alone they give no result.
    const Case cases[] = {
        {"FDG", "Bone", "FDG"},
        {"Bone", "FDG", "FDG"},
        {std::nullopt, "Cardiac", "Cardiac"},
        {"fdg", std::nullopt, std::nullopt},
        {"Custom", "CTA", "CTA"},
        {std::nullopt, std::nullopt, std::nullopt},
        {"PSMA", "PSMA", "PSMA"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(preferredStudyTypeLabel(c.a, c.b), c.expected);
}

TEST(StudyTypeDetection, TypesAreMadeOnlyFromExactLabels)
{
    EXPECT_EQ(fromRawValue<DetectedStudyType>(u"Parathyroid"), DetectedStudyType::parathyroid);
    EXPECT_FALSE(fromRawValue<DetectedStudyType>(u"parathyroid").has_value());
    // This pins both ends of the list of types, so a type added before psma or after bone fails
    // here.
    EXPECT_EQ(allCases<DetectedStudyType>().front(), DetectedStudyType::psma);
    EXPECT_EQ(allCases<DetectedStudyType>().back(), DetectedStudyType::bone);
}
