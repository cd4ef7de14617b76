/*
 * Checks how PET and SPECT volumes are classed by attenuation correction and put in order of
 * preference. The class is 1 for corrected, -1 for not corrected and 0 for undetermined, taken
 * from the series name and the set of correction words. EmissionRanking::ranked leaves out null
 * and CT entries, then orders the rest with or without regard to that class, depending on its
 * flag. The volumes carry no image content: name, modality, study and slice count decide the
 * results.
 */
#include "volume/EmissionRanking.h"
#include "volume/Volume.h"

#include <gtest/gtest.h>

namespace {

// The voxel count has to match size, here 1 × 1 × slices. The defaults put a volume in the same
// PET study, so a test names only what differs.
std::shared_ptr<Volume> emission(const QString &name, std::int64_t slices, const QString &modality = QStringLiteral("PT"),
                                 const QString &study = QStringLiteral("study"), std::set<QString> corrections = {})
{
    Volume::Parameters p;
    p.name = name;
    p.modality = modality;
    p.study = study;
    p.size = {1, 1, slices};
    p.voxels.assign(std::size_t(slices), 1.f);
    p.petCorrections = std::move(corrections);
    return Volume::create(std::move(p));
}

QStringList names(const std::vector<std::shared_ptr<Volume>> &volumes)
{
    QStringList result;
    for (const auto &v : volumes)
        result.append(v->name);
    return result;
}

} // namespace

TEST(AttenuationCorrection, ClassifiesNamesAndCorrectionWords)
{
    // A negation outranks a positive sign: NOAC beats ATTN in the same set, and "NON-AC" beats the
    // AC inside it. AC must stand as a word of its own, so PETAC and ACCURATE stay at 0. DECY says
    // nothing about attenuation, and the correction words match in either case.
    const struct {
        const char16_t *name;
        std::set<QString> corrections;
        int expected;
    } cases[] = {
        {u"PET WB AC", {}, 1},
        {u"PET WB NAC", {}, -1},
        {u"PET NON-AC", {}, -1},
        {u"PET NO ATTEN", {}, -1},
        {u"PET W/O CT AC", {}, -1},
        {u"pet without attenuation", {}, -1},
        {u"PET NOT_CTAC", {}, -1},
        {u"PET_NOT_CTAC", {}, 1}, // the underscore is a word character: no phrase, CTAC counts
        {u"PET Attenuation Corrected", {}, 1},
        {u"PET attenuation_corrected", {}, 1},
        {u"PET WB", {QStringLiteral("ATTN"), QStringLiteral("DECY")}, 1},
        {u"PET WB", {QStringLiteral("DECY")}, 0},
        {u"PET WB", {QStringLiteral("attn")}, 1},
        {u"PET WB", {QStringLiteral("NOAC"), QStringLiteral("ATTN")}, -1},
        {u"PETAC", {}, 0},
        {u"PET CTAC 3D", {}, 1},
        {u"PET ACCURATE", {}, 0},
        {u"PET UNCORRECTED", {}, -1},
        // Unicode-aware classes: a no-break space separates the phrase, and a
        // letter beyond ASCII is a word character that hides the boundary.
        {u"PET NON\u00A0AC", {}, -1},
        {u"PET\u00C9NO AC", {}, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EmissionRanking::attenuationCorrection(QString::fromUtf16(c.name), c.corrections), c.expected)
            << QString::fromUtf16(c.name).toStdString();

    // The overload for a volume must reach the same result from the volume's own fields;
    // petCorrections is empty here, so the name decides.
    EXPECT_EQ(Volume::attenuationCorrection(*emission(QStringLiteral("PET AC"), 2)), 1);
}

TEST(EmissionRanking, PrefersCorrectedMultiSliceVolumesOfTheSameStudy)
{
    const std::vector<std::shared_ptr<Volume>> volumes{
        emission(QStringLiteral("CT"), 200, QStringLiteral("CT")),
        emission(QStringLiteral("PET AC"), 200),
        emission(QStringLiteral("PET NAC"), 200),
        emission(QStringLiteral("PET AC MIP"), 1),
        nullptr,
    };
    // PET NAC is dropped because a corrected volume with several slices exists in its study. The
    // MIP is corrected too, but its single slice puts it last.
    EXPECT_EQ(names(EmissionRanking::ranked(volumes, true)), (QStringList{"PET AC", "PET AC MIP"}));
    EXPECT_EQ(names(EmissionRanking::ranked(volumes, false)), (QStringList{"PET AC", "PET NAC", "PET AC MIP"}));
}

TEST(EmissionRanking, KeepsNonCorrectedVolumesWithoutACorrectedTwin)
{
    const std::vector<std::shared_ptr<Volume>> volumes{
        emission(QStringLiteral("SPECT NAC"), 64, QStringLiteral("NM")),
        emission(QStringLiteral("PET NAC"), 200, QStringLiteral("PT"), QStringLiteral("prior")),
        emission(QStringLiteral("PET WB"), 100),
        emission(QStringLiteral("PET AC"), 200),
        emission(QStringLiteral("PET AC single"), 1, QStringLiteral("PT"), QStringLiteral("prior")),
    };
    // The corrected twin of "prior" has one slice and the NM one none at all:
    // both non-corrected volumes stay, after the undetermined one, more slices first.
    EXPECT_EQ(names(EmissionRanking::ranked(volumes, true)),
              (QStringList{"PET AC", "PET WB", "PET NAC", "SPECT NAC", "PET AC single"}));
    // Without the preference the slice count decides: 200, 200, 100, 64, 1. The two volumes of 200
    // slices keep their input order, so PET NAC comes before PET AC.
    EXPECT_EQ(names(EmissionRanking::ranked(volumes, false)),
              (QStringList{"PET NAC", "PET AC", "PET WB", "SPECT NAC", "PET AC single"}));
    EXPECT_TRUE(EmissionRanking::ranked({}, true).empty());
}
