/*
 * Checks how slices are sorted into stacks and how stacks become volumes. Frames made from the
 * slice fixture are filed one by one into a table, which groups them by a key read from each
 * frame. The tests then look at the key itself, at the order of the stacks, or at the volumes,
 * notices and dates that building gives. Building empties the table, so a second build needs
 * frames filed anew.
 */
#include "import/StackKey.h"

#include "catalog/StudyRecord.h"
#include "volume/Volume.h"
#include "support/SliceFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using dicomtest::DatasetBuilder;
using dicomtest::Slice;
using dicomtest::sliceFrame;

// Everything but series and z keeps the fixture's defaults, so slices of one series share a key
// and differ in position alone.
Slice sliceOf(const std::string &series, float z)
{
    Slice slice;
    slice.series = series;
    slice.position.z = z;
    return slice;
}

// Gives each key as series, slash, echo and phase, in the order received: series 1.2.9 with echo 2
// and no phase reads "1.2.9/2".
std::vector<std::string> seriesOf(const std::vector<StackKey> &keys)
{
    std::vector<std::string> result;
    for (const StackKey &key : keys)
        result.push_back((key.series + u'/' + key.echo + key.phase).toStdString());
    return result;
}

// ---------------------------------------------------------------------------
// The key

TEST(StackKeyTest, OrientationIsRoundedToHundredthsOfTheUnitDirections)
{
    // Each component is scaled by 100 and rounded to the nearest integer: 0.004 gives 0.4 and so
    // 0, 0.006 gives 0.6 and so 1, and 0.7071 gives 70.71 and so 71. Tiny differences between
    // slices therefore need not split a stack.
    struct Case {
        std::array<double, 6> orientation;
        std::array<std::int64_t, 6> expected;
    };
    // Column directions are chosen perpendicular to their rows.
    for (const Case &c : {Case{{1, 0.004, 0, -0.004, 1, 0}, {100, 0, 0, 0, 100, 0}},
                          Case{{1, 0.006, 0, -0.006, 1, 0}, {100, 1, 0, -1, 100, 0}},
                          Case{{1, -0.006, 0, 0.006, 1, 0}, {100, -1, 0, 1, 100, 0}},
                          Case{{0, 1, 0, 0, 0, -1}, {0, 100, 0, 0, 0, -100}},
                          Case{{0.70710678, 0.70710678, 0, 0, 0, 1}, {71, 71, 0, 0, 0, 100}}}) {
        Slice slice;
        slice.orientation = c.orientation;
        EXPECT_EQ(StackKey::of(sliceFrame(slice)).orientation, c.expected) << c.orientation[1];
    }
}

TEST(StackKeyTest, KeyReadsSeriesModalityEchoAndTheFramesOwnFields)
{
    Slice slice;
    slice.series = "1.2.3.4";
    slice.modality = "MR";
    slice.echo = "2";
    slice.temporalPosition = "7";
    slice.columns = 3;
    slice.rows = 5;
    const StackKey key = StackKey::of(sliceFrame(slice));
    EXPECT_EQ(key.series.toStdString(), "1.2.3.4");
    EXPECT_EQ(key.modality.toStdString(), "MR");
    EXPECT_EQ(key.echo.toStdString(), "2");
    EXPECT_EQ(key.phase.toStdString(), "7");
    EXPECT_TRUE(key.stack.isEmpty());
    EXPECT_EQ(key.columns, 3);
    EXPECT_EQ(key.rows, 5);
}

TEST(StackKeyTest, FramesShareAStackExactlyWhenEveryKeyFieldAgrees)
{
    struct Case {
        std::string what;
        std::function<void(Slice &)> change;
        bool sameStack;
    };
    // Each entry changes one aspect of a common base slice. Position, instance UID and description
    // are not part of the key, so those two cases must stay in one stack.
    const std::vector<Case> cases{
        {"position", [](Slice &s) { s.position.z = 5; }, true},
        {"instance and description", [](Slice &s) {
             s.sop = "1.2.3.99";
             s.description = "Other";
         }, true},
        {"series", [](Slice &s) { s.series += ".1"; }, false},
        {"modality", [](Slice &s) { s.modality = "PT"; }, false},
        {"echo", [](Slice &s) { s.echo = "2"; }, false},
        {"temporal position", [](Slice &s) { s.temporalPosition = "2"; }, false},
        {"rows", [](Slice &s) { s.rows = 3; }, false},
        {"columns", [](Slice &s) { s.columns = 3; }, false},
        {"orientation", [](Slice &s) { s.orientation = {1, 0, 0, 0, 0, -1}; }, false},
    };
    for (const Case &c : cases) {
        Slice base;
        // Echo and temporal position are filled in, so their cases compare two different values
        // rather than a value with an empty one.
        base.echo = "1";
        base.temporalPosition = "1";
        Slice other = base;
        c.change(other);
        StackTable table;
        table.file(sliceFrame(base));
        table.file(sliceFrame(other));
        EXPECT_EQ(table.stackCount(), c.sameStack ? 1u : 2u) << c.what;
    }

    // The Stack ID of an enhanced frame is a key field of its own.
    ImageFrame first = sliceFrame(Slice{});
    // The copy differs in the stack field alone, so both the unequal keys and the unequal hashes
    // below can come from nothing else.
    ImageFrame second = first;
    second.stack = QStringLiteral("2");
    EXPECT_FALSE(StackKey::of(first) == StackKey::of(second));
    EXPECT_NE(StackKeyHash()(StackKey::of(first)), StackKeyHash()(StackKey::of(second)));
}

// ---------------------------------------------------------------------------
// Order of the stacks

TEST(StackKeyTest, StacksAreOrderedBySeriesThenByFirstArrival)
{
    StackTable table;
    const auto file = [&](const std::string &series, const std::string &echo, float z) {
        Slice slice = sliceOf(series, z);
        slice.echo = echo;
        table.file(sliceFrame(slice));
    };
    // The calls mix two series with several echoes. Echo 2 of 1.2.9 arrives before its echo 1 and
    // must stay ahead of it, as echoes are not sorted within a series. The series themselves
    // compare as text, where "1.2.10" precedes "1.2.9" because '1' is below '9'.
    file("1.2.9", "2", 0);
    file("1.2.10", "1", 0);
    file("1.2.9", "1", 0);
    file("1.2.9", "2", 1);
    file("1.2.10", "3", 0);
    file("1.2.10", "1", 1);

    EXPECT_EQ(seriesOf(table.arrivalOrder()),
              (std::vector<std::string>{"1.2.9/2", "1.2.10/1", "1.2.9/1", "1.2.10/3"}));
    EXPECT_EQ(seriesOf(table.orderedStacks()),
              (std::vector<std::string>{"1.2.10/1", "1.2.10/3", "1.2.9/2", "1.2.9/1"}));

    // The first stack to arrive got its two frames from the first and fourth calls, at z 0 and z
    // 1, and the frames keep that filing order.
    const StackKey echo2 = table.arrivalOrder().front();
    const auto &frames = table.frames(echo2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].origin.z, 0);
    EXPECT_EQ(frames[1].origin.z, 1);
}

TEST(StackKeyTest, SeriesAreComparedByCodePoint)
{
    struct Case {
        QString a, b;
        bool less;
    };
    // U+10000 is one code point above U+FFFD, though its first UTF-16 unit is lower.
    const QString beyondBMP = QString::fromUcs4(U"\U00010000");
    // A prefix sorts before the longer text, and equal texts are not less than each other, as a
    // strict ordering requires.
    for (const Case &c : {Case{"1.2.10", "1.2.9", true}, Case{"1.2.9", "1.2.10", false},
                          Case{"1.2", "1.2.1", true}, Case{"1.2.1", "1.2", false}, Case{"1.2", "1.2", false},
                          Case{beyondBMP, QStringLiteral("\uFFFD"), false},
                          Case{QStringLiteral("\uFFFD"), beyondBMP, true}}) {
        EXPECT_EQ(codePointLess(c.a, c.b), c.less) << c.a.toStdString() << " < " << c.b.toStdString();
    }
}

// ---------------------------------------------------------------------------
// Building the stacks

TEST(StackKeyTest, DynamicSeriesBecomesOneVolumePerTimeFrameInArrivalOrder)
{
    StackTable table;
    // Time frames arrive as 24, 23, ... 1, slice by slice.
    for (int slice = 0; slice < 2; ++slice) {
        // All 24 phases arrive for one position before the next position begins, so the stack of
        // phase 24 is the first to be created and that of phase 1 the last.
        for (int phase = 24; phase >= 1; --phase) {
            Slice s = sliceOf("1.2.5", float(slice * 3));
            s.modality = "PT";
            s.temporalPosition = std::to_string(phase);
            // The samples hold the phase number, so a voxel tells which time frame its volume came
            // from: volume 0 must read 24 and volume 23 must read 1.
            s.samples.assign(4, std::uint32_t(phase));
            table.file(sliceFrame(s));
        }
    }
    std::vector<std::shared_ptr<Volume>> volumes;
    QStringList issues;
    table.buildVolumes({}, volumes, issues);
    EXPECT_TRUE(issues.isEmpty()) << issues.join(u'\n').toStdString();
    ASSERT_EQ(volumes.size(), 24u);
    for (std::size_t k = 0; k < 24; ++k) {
        EXPECT_EQ(volumes[k]->size[2], 2);
        EXPECT_EQ(volumes[k]->voxelValue(0, 0, 1), float(24 - k)) << k;
    }
    EXPECT_TRUE(table.empty());
}

TEST(StackKeyTest, FailedStackBecomesANoticeAndTheOthersAreBuilt)
{
    StackTable table;
    // In series order: an uneven PT stack with a description, a good CT
    // stack, and an overlapping CT stack without a description.
    for (const float z : {0.f, 5.f, 10.f, 20.f}) {
        // The gaps are 5, 5 and 10 mm, which is uneven for an emission series.
        Slice slice = sliceOf("1.2.1", z);
        slice.modality = "PT";
        slice.description = "Thorax";
        table.file(sliceFrame(slice));
    }
    for (const float z : {0.f, 1.f})
        table.file(sliceFrame(sliceOf("1.2.2", z)));
    for (int k = 0; k < 2; ++k)
        table.file(sliceFrame(sliceOf("1.2.3", 0)));

    std::vector<std::shared_ptr<Volume>> volumes;
    QStringList issues;
    table.buildVolumes({}, volumes, issues);
    // A notice is headed by the series description, or by the series UID when there is no
    // description, and the notices follow series order.
    EXPECT_EQ(issues, (QStringList{QStringLiteral("Thorax \u00B7 Uneven emission slice spacing"),
                                   QStringLiteral("1.2.3 \u00B7 Overlapping slice positions")}));
    ASSERT_EQ(volumes.size(), 1u);
    // The part of sourceStack before the first slash is the series UID. With no source records
    // given, the volume is annotated under its own study.
    EXPECT_EQ(volumes[0]->sourceStack.section(u'/', 0, 0).toStdString(), "1.2.2");
    EXPECT_EQ(volumes[0]->annotationStudy, volumes[0]->study);
}

TEST(StackKeyTest, MatchedSourceRecordGivesScanDateAndAnnotationStudy)
{
    const auto record = [](const QString &id, std::initializer_list<QString> series,
                           std::optional<QString> date) {
        StudyRecord r;
        r.id = id;
        SeriesTable table;
        for (const QString &uid : series)
            table.insert(uid, SeriesIndex{});
        r.series = table;
        // Without a date the record gets no overrides at all, which is a different case from
        // overrides whose date is empty.
        if (date) {
            StudyHeaderOverrides overrides;
            overrides.date = date;
            r.metadataOverride = overrides;
        }
        return r;
    };
    // Series 1.2.1 is listed by two records; 2.25.10 comes first in catalogue
    // order and has overrides. Series 1.2.2 belongs to a record without
    // overrides, 1.2.3 to none.
    std::map<QString, StudyRecord> sources;
    sources["2.25.9"] = record("2.25.9", {"1.2.1"}, "2021-01-01");
    sources["2.25.10"] = record("2.25.10", {"1.2.1"}, "2023-05-06");
    sources["2.25.11"] = record("2.25.11", {"1.2.2"}, std::nullopt);
    std::optional<StudyHeaderOverrides> overrides = StudyHeaderOverrides{};
    overrides->date = QStringLiteral("2022-02-03");

    StackTable table;
    for (const std::string series : {"1.2.1", "1.2.2", "1.2.3"})
        table.file(sliceFrame(sliceOf(series, 0)));
    std::vector<std::shared_ptr<Volume>> volumes;
    QStringList issues;
    table.buildVolumes({&sources, &overrides}, volumes, issues);
    ASSERT_TRUE(issues.isEmpty()) << issues.join(u'\n').toStdString();
    ASSERT_EQ(volumes.size(), 3u);

    struct Expected {
        std::string annotationStudy, date;
    };
    const std::string ownStudy = Slice{}.study;
    // The first series takes study and date from its record. The second takes the study from its
    // record but the date from the request's overrides, as the record has none. The third has no
    // record, so it keeps its own study and takes the request's date.
    const Expected expected[] = {{"2.25.10", "2023-05-06"}, {"2.25.11", "2022-02-03"}, {ownStudy, "2022-02-03"}};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(volumes[k]->annotationStudy.toStdString(), expected[k].annotationStudy) << k;
        ASSERT_EQ(volumes[k]->clinicalFrames.size(), 1u);
        EXPECT_EQ(volumes[k]->clinicalFrames[0].date.toStdString(), expected[k].date) << k;
    }

    // Without sources or overrides the scan date is the file's own (none here).
    StackTable plain;
    plain.file(sliceFrame(sliceOf("1.2.1", 0)));
    std::vector<std::shared_ptr<Volume>> plainVolumes;
    plain.buildVolumes({}, plainVolumes, issues);
    ASSERT_EQ(plainVolumes.size(), 1u);
    EXPECT_TRUE(plainVolumes[0]->clinicalFrames[0].date.isEmpty());
}

} // namespace
