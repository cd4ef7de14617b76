/*
 * Checks how a study's volumes and reference series are grouped into acquisitions, and how earlier
 * open or closed choices survive regrouping. The helpers build small inputs, grouped() runs
 * group() once, and ids() and members() reduce the result to strings that can be compared in
 * order. The expected ids have the form day/minute/label: the minute is the earliest of the whole
 * time cluster, or "unknown" without one, and the label is in lower case. A test that changes a
 * study's series or volumes must call group() again before it reads the acquisitions.
 */
#include "browser/BrowserStudy.h"

#include "base/TextFormat.h"
#include "catalog/StudyRecord.h"
#include "volume/Volume.h"

#include <gtest/gtest.h>

namespace {

// The minute counts from midnight, and nullopt makes the series untimed. An empty label leaves it
// unlabelled, so its place depends on its neighbours. The default study matches the id that
// grouped() gives its study.
ReferenceSeries series(const char *id, const char *modality, const char *day, std::optional<std::int64_t> minute,
                       const char *label = "", const char *study = "S")
{
    ReferenceSeries reference;
    reference.id = id;
    reference.modality = modality;
    reference.study = study;
    reference.acquisition = AcquisitionInfo(day, minute, label);
    return reference;
}

// One zero voxel fills the 1 × 1 × 1 size; the grouping tests depend on the modality, study,
// source stack and acquisition instead.
std::shared_ptr<Volume> volume(const char *modality, const char *sourceStack, AcquisitionInfo acquisition,
                               const char *study = "S")
{
    Volume::Parameters p;
    p.modality = modality;
    p.study = study;
    p.size = {1, 1, 1};
    p.voxels = {0};
    p.sourceStack = sourceStack;
    p.acquisition = std::move(acquisition);
    return Volume::create(std::move(p));
}

// The title "Bone Scan" is what an acquisition without a label shows, so a test that expects it is
// checking that fallback.
BrowserStudy grouped(std::vector<ReferenceSeries> references)
{
    BrowserStudy study;
    study.id = "S";
    study.title = "Bone Scan";
    study.references = std::move(references);
    study.group();
    return study;
}

QStringList ids(const BrowserStudy &study)
{
    QStringList result;
    for (const auto &acquisition : study.acquisitions)
        result.append(acquisition.id);
    return result;
}

QStringList members(const BrowserAcquisition &acquisition)
{
    QStringList result;
    for (const auto &reference : acquisition.references)
        result.append(reference.id);
    return result;
}

} // namespace

TEST(BrowserStudyGroup, EmptyStudyHasNoAcquisitions)
{
    EXPECT_TRUE(grouped({}).acquisitions.empty());
}

TEST(BrowserStudyGroup, NeighboursWithinAnHourFormOneCluster)
{
    // The gaps are 45 and 65 minutes. The second is over an hour, so c starts a cluster of its own
    // at 710.
    const auto split = grouped({series("a", "NM", "20240312", 600), series("b", "NM", "20240312", 645),
                                series("c", "NM", "20240312", 710)});
    EXPECT_EQ(ids(split), (QStringList{"20240312/600/", "20240312/710/"}));
    EXPECT_EQ(members(split.acquisitions[0]), (QStringList{"a", "b"}));

    // Each step is 50 minutes, so all four chain into one cluster although a and d lie 150 minutes
    // apart. The hour limits the gap between neighbours, not the length of the cluster. The input
    // is out of order to show that members come out by time.
    const auto chain = grouped({series("d", "NM", "20240312", 750), series("a", "NM", "20240312", 600),
                                series("b", "NM", "20240312", 650), series("c", "NM", "20240312", 700)});
    ASSERT_EQ(chain.acquisitions.size(), 1u);
    EXPECT_EQ(members(chain.acquisitions[0]), (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(chain.acquisitions[0].info.minute, 600);
    EXPECT_EQ(chain.acquisitions[0].title, "Bone Scan");
}

TEST(BrowserStudyGroup, PhaseWithNMAndCTGetsTheSpectCtSuffix)
{
    // The unlabelled CT falls in with the only labelled phase, and NM together with CT adds the
    // suffix. The suffix appears in the title but not in the id.
    const auto study = grouped({series("nm", "NM", "20240312", 600, "Delayed"), series("ct", "CT", "20240312", 600)});
    ASSERT_EQ(study.acquisitions.size(), 1u);
    EXPECT_EQ(study.acquisitions[0].title, "Delayed SPECT/CT");
    EXPECT_EQ(study.acquisitions[0].id, "20240312/600/delayed");

    // A label in lower case keeps its own spelling and gets no suffix, even with both modalities
    // present.
    const auto lowerCase = grouped({series("nm", "NM", "20240312", 600, "early"), series("ct", "CT", "20240312", 600)});
    EXPECT_EQ(lowerCase.acquisitions[0].title, "early");
    // PT does not stand in for CT, so the title stays plain.
    const auto nmOnly = grouped({series("nm", "NM", "20240312", 600, "Delayed"), series("pt", "PT", "20240312", 600)});
    EXPECT_EQ(nmOnly.acquisitions[0].title, "Delayed");
}

TEST(BrowserStudyGroup, UnlabelledSeriesJoinTheNearestPhase)
{
    // All three lie in one cluster that starts at 600, which is why both ids carry 600 although
    // Delayed was acquired at 630. The CT at 605 is 5 minutes from Early and 25 from Delayed, so
    // it joins Early and brings the suffix.
    const auto nearEarly = grouped({series("e", "NM", "20240312", 600, "Early"), series("u", "CT", "20240312", 605),
                                    series("d", "NM", "20240312", 630, "Delayed")});
    EXPECT_EQ(ids(nearEarly), (QStringList{"20240312/600/early", "20240312/600/delayed"}));
    EXPECT_EQ(members(nearEarly.acquisitions[0]), (QStringList{"e", "u"}));
    EXPECT_EQ(nearEarly.acquisitions[0].title, "Early SPECT/CT");

    // At 615 the CT is 15 minutes from both phases. A tie picks neither, so it forms an unlabelled
    // acquisition with the study's title.
    const auto between = grouped({series("e", "NM", "20240312", 600, "Early"), series("u", "CT", "20240312", 615),
                                  series("d", "NM", "20240312", 630, "Delayed")});
    // Sorted by each acquisition's own earliest minute: 600, 615, 630.
    EXPECT_EQ(ids(between), (QStringList{"20240312/600/early", "20240312/600/", "20240312/600/delayed"}));
    EXPECT_EQ(between.acquisitions[1].title, "Bone Scan");
    EXPECT_EQ(members(between.acquisitions[1]), QStringList{"u"});
}

TEST(BrowserStudyGroup, LabelsDifferingInCaseShareOneAcquisition)
{
    // Labels are matched without regard to case, while the title keeps the spelling of the earlier
    // series.
    const auto study = grouped({series("a", "NM", "20240312", 600, "Early"), series("b", "NM", "20240312", 610, "EARLY")});
    ASSERT_EQ(study.acquisitions.size(), 1u);
    EXPECT_EQ(study.acquisitions[0].title, "Early");
}

TEST(BrowserStudyGroup, UntimedSeriesMatchByLabelOrBecomeLoose)
{
    // The 200 minutes between a and b make two clusters on that day. The untimed "late" finds the
    // label Late there and joins b; "Delayed" matches nothing and goes to an "unknown" cluster.
    // The series y is on the previous day, so it sorts first.
    const auto study = grouped({series("a", "NM", "20240312", 600, "Early"), series("b", "NM", "20240312", 800, "Late"),
                                series("late", "NM", "20240312", std::nullopt, "late"),
                                series("x", "NM", "20240312", std::nullopt, "Delayed"),
                                series("y", "NM", "20240311", 900)});
    EXPECT_EQ(ids(study), (QStringList{"20240311/900/", "20240312/600/early", "20240312/800/late",
                                       "20240312/unknown/delayed"}));
    EXPECT_EQ(members(study.acquisitions[2]), (QStringList{"b", "late"}));

    // With two labels present, the unlabelled b has no single phase to join and stays apart. None
    // has a day or minute, so the order falls to the titles: Bone Scan, Early, Late.
    const auto untimed = grouped({series("a", "NM", "", std::nullopt, "Early"), series("b", "NM", "", std::nullopt),
                                  series("c", "NM", "", std::nullopt, "Late")});
    EXPECT_EQ(ids(untimed), (QStringList{"/unknown/", "/unknown/early", "/unknown/late"}));

    // With just one label in the cluster, the unlabelled series joins it even though neither has a
    // time.
    const auto oneLabel = grouped({series("a", "NM", "", std::nullopt, "Early"), series("b", "NM", "", std::nullopt)});
    EXPECT_EQ(ids(oneLabel), QStringList{"/unknown/early"});
}

TEST(BrowserStudyGroup, OrderIsDayThenMinuteWithAbsentLastThenTitle)
{
    // An empty day sorts before a real one, so the undated series leads. Within 20240312 the
    // untimed zeta follows 300 and 900.
    const auto study = grouped({series("late", "NM", "20240312", 900), series("none", "NM", "20240312", std::nullopt, "zeta"),
                                series("early", "NM", "20240312", 300), series("undated", "NM", "", 100)});
    // Two clusters on 20240312 send the unmatched untimed series to the loose cluster.
    EXPECT_EQ(ids(study), (QStringList{"/100/", "20240312/300/", "20240312/900/", "20240312/unknown/zeta"}));
}

TEST(BrowserStudyGroup, RegroupingKeepsOpenAndClosedChoices)
{
    BrowserStudy study = grouped({series("a", "NM", "20240312", 600, "Early"), series("b", "NM", "20240312", 900, "Late")});
    ASSERT_EQ(study.acquisitions.size(), 2u);
    // On the first grouping the first acquisition starts open and the second closed.
    EXPECT_TRUE(study.acquisitions[0].expanded);
    EXPECT_FALSE(study.acquisitions[1].expanded);

    // Both flags are flipped away from those defaults, so a group() that reset them would fail the
    // checks below.
    study.acquisitions[0].expanded = false;
    study.acquisitions[1].expanded = true;
    // The CT at 905 joins Late, whose cluster still starts at 900. Both ids stay the same, and the
    // choices carry over.
    study.references.push_back(series("c", "CT", "20240312", 905));
    study.group();
    EXPECT_FALSE(study.acquisitions[0].expanded);
    EXPECT_TRUE(study.acquisitions[1].expanded);

    // An earlier series changes the id of the Late acquisition; it stays open
    // because it still holds an open acquisition's series.
    study.references.push_back(series("d", "NM", "20240312", 890));
    // The cluster of Late now starts at 890, so its old id with 900 is gone, while Early keeps its
    // id and stays closed.
    study.group();
    ASSERT_EQ(study.acquisitions.size(), 2u);
    EXPECT_EQ(study.acquisitions[1].id, "20240312/890/late");
    EXPECT_TRUE(study.acquisitions[1].expanded);
    EXPECT_FALSE(study.acquisitions[0].expanded);
}

TEST(BrowserStudy, IncludesItsOwnAndItsSeriesStudies)
{
    BrowserStudy study;
    study.id = "S";
    EXPECT_TRUE(study.includesStudy("S"));
    EXPECT_FALSE(study.includesStudy("T"));
    // The study's own id is still S; T is included only through the series, and without a call to
    // group().
    study.references.push_back(series("a", "NM", "", std::nullopt, "", "T"));
    EXPECT_TRUE(study.includesStudy("T"));
}

TEST(BrowserStudyGroup, VolumesComeBeforeReferencesAndCountForTheSuffix)
{
    BrowserStudy study;
    study.id = "S";
    study.title = "Bone Scan";
    // The stack's part before the first slash, "nmseries", becomes its series key below. The CT
    // has an empty stack and is keyed by its own id instead.
    const auto spect = volume("NM", "nmseries/sop/0", {"20240312", 610, "Delayed"});
    const auto ct = volume("CT", "", {"20240312", 605, ""});
    study.volumes = {spect, ct};
    // The planar series at 600 is the earliest of the three, so it sets the minute in the id
    // although it is a reference and not a volume.
    study.references = {series("planar", "NM", "20240312", 600)};
    study.group();
    ASSERT_EQ(study.acquisitions.size(), 1u);
    const BrowserAcquisition &acquisition = study.acquisitions[0];
    EXPECT_EQ(acquisition.title, "Delayed SPECT/CT");
    EXPECT_EQ(acquisition.id, "20240312/600/delayed");
    ASSERT_EQ(acquisition.volumes.size(), 2u);
    EXPECT_EQ(acquisition.volumes[0], ct); // timed rows by minute
    EXPECT_EQ(acquisition.volumes[1], spect);
    EXPECT_EQ(acquisition.seriesKeys(), (QSet<QString>{"nmseries", uuidText(ct->id), "planar"}));
}

TEST(BrowserStudy, IncludesTheStudiesOfItsVolumes)
{
    BrowserStudy study;
    study.id = "S";
    // The volume has an empty acquisition and belongs to V, so the match comes from its study
    // alone.
    study.volumes = {volume("PT", "", {}, "V")};
    EXPECT_TRUE(study.includesStudy("V"));
    EXPECT_FALSE(study.includesStudy("W"));
}

TEST(BrowserStudyOfRecord, AcquisitionGroupsListSeriesInCodePointOrder)
{
    StudyRecord record;
    record.id = "1.2";
    // A record without series gives no groups, not one empty group.
    EXPECT_TRUE(BrowserStudy::acquisitionGroups(record).empty());

    SeriesTable table;
    // The uids are added in numeric order, 9 before 10. In code point order "1.2.10" comes first,
    // because '1' is below '9' at the first character that differs.
    for (const char *uid : {"1.2.9", "1.2.10"}) {
        table[uid].id = uid;
        table[uid].modality = "PT";
        table[uid].info = AcquisitionInfo("20240301", 600, "");
    }
    record.series = table;
    const auto groups = BrowserStudy::acquisitionGroups(record);
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].references.size(), 2u);
    EXPECT_EQ(groups[0].references[0].id, "1.2.10");
    EXPECT_EQ(groups[0].references[1].id, "1.2.9");
    // The reference takes its study from the record's id, and its list of frames starts empty.
    EXPECT_EQ(groups[0].references[0].study, "1.2");
    EXPECT_TRUE(groups[0].references[0].frames.empty());
}
