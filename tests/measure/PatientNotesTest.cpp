/*
 * Feeds mark lists into PatientNotes and checks which marks become entries, how they are numbered,
 * who owns them and which signals fire. sync() takes a workspace's previous list, its new list and
 * the workspace itself, so each call has to pass the list the last one left behind. Entries are
 * shared between workspaces, and orders come from one counter that does not go back. Owners are
 * held weakly, so several tests destroy a workspace and look at what remains.
 */
#include "measure/PatientNotes.h"

#include "MeasureFixture.h"

#include <gtest/gtest.h>

#include <memory>

using namespace measuretest;

namespace {

// Counts the publications of each property.
struct Publications {
    // The lambdas capture this, so a Publications object must not be copied or moved, and it has
    // to exist for as long as notes may emit.
    explicit Publications(PatientNotes &notes)
    {
        QObject::connect(&notes, &PatientNotes::entriesChanged, [this] { ++entries; });
        QObject::connect(&notes, &PatientNotes::liveMaximaChanged, [this] { ++liveMaxima; });
        QObject::connect(&notes, &PatientNotes::functionalSelectionChanged, [this] { ++selection; });
    }
    int entries = 0;
    int liveMaxima = 0;
    int selection = 0;
};

const QUuid petID = QUuid::createUuid();
const QUuid ctID = QUuid::createUuid();

ImageMeasurement annotation()
{
    ImageMeasurement m = mark(DrawTool::annotate, {0, 0, 0}, {5, 5, 0});
    m.note = QStringLiteral("lesion");
    return m;
}

ImageMeasurement ctLength()
{
    ImageMeasurement m = mark(DrawTool::measure, {0, 0, 0}, {10, 0, 0});
    m.ctSourceID = ctID;
    return m;
}

// Without a hottest point the mark has no distribution at all, which stands for a region whose
// statistics are still to come.
ImageMeasurement emissionRegion(std::optional<Vec3> hottest = std::nullopt, QUuid emission = petID)
{
    ImageMeasurement m = mark(DrawTool::roi, {0, 0, 0}, {10, 0, 0});
    m.emissionSourceID = emission;
    if (hottest) {
        RegionStatistics statistics;
        statistics.count = 1;
        statistics.maximumPoint = hottest;
        m.stats.distribution = statistics;
    }
    return m;
}

ImageMeasurement projectionArrow()
{
    ImageMeasurement m = mark(DrawTool::arrow, {0, 0, 0}, {5, 5, 0});
    m.projectionArrow = true;
    return m;
}

// Orders start at 0, so -1 can stand for a mark without an entry.
std::int64_t orderOf(const PatientNotes &notes, const ImageMeasurement &m)
{
    const auto found = notes.entries().find(m.id);
    return found == notes.entries().end() ? -1 : found->second.order;
}

} // namespace

TEST(PatientNotes, WhichMarksAreNoted)
{
    auto detector = uniformVolume({}, 1);
    detector->detectorView = Volume::DetectorView{};
    ImageMeasurement onDetector = mark(DrawTool::measure, {0, 0, 0}, {1, 0, 0});
    onDetector.targetVolume = detector;
    // Copied from onDetector so that the two differ only in the target volume: the detector view
    // alone decides whether the mark is noted.
    ImageMeasurement onPlainVolume = onDetector;
    onPlainVolume.targetVolume = uniformVolume({}, 1);
    ImageMeasurement sliceArrow = projectionArrow();
    sliceArrow.projectionArrow.reset();

    EXPECT_TRUE(PatientNotes::isNoted(annotation()));
    EXPECT_TRUE(PatientNotes::isNoted(sliceArrow));
    EXPECT_TRUE(PatientNotes::isNoted(emissionRegion()));
    EXPECT_TRUE(PatientNotes::isNoted(onDetector));
    EXPECT_FALSE(PatientNotes::isNoted(projectionArrow()));
    EXPECT_FALSE(PatientNotes::isNoted(ctLength()));
    EXPECT_FALSE(PatientNotes::isNoted(onPlainVolume));
}

TEST(PatientNotes, SyncNumbersNewMarksAndKeepsTheOrderOfOldOnes)
{
    PatientNotes notes;
    Publications published(notes);
    QObject workspace;
    const ImageMeasurement note = annotation();
    const ImageMeasurement length = ctLength();
    const ImageMeasurement region = emissionRegion();
    const std::vector<ImageMeasurement> list{note, length, region};

    // The length is not noted and uses up no number, so the region after it gets 1 and the next
    // free order is 2.
    notes.sync({}, list, &workspace);
    EXPECT_EQ(notes.entries().size(), 2u);
    EXPECT_EQ(orderOf(notes, note), 0);
    EXPECT_EQ(orderOf(notes, region), 1);
    EXPECT_EQ(orderOf(notes, length), -1);
    EXPECT_EQ(notes.nextOrder(), 2);
    EXPECT_EQ(notes.entries().at(note.id).owner.data(), &workspace);
    EXPECT_EQ(published.entries, 1);

    notes.sync(list, list, &workspace);
    EXPECT_EQ(orderOf(notes, note), 0);
    EXPECT_EQ(orderOf(notes, region), 1);
    EXPECT_EQ(notes.nextOrder(), 2);
    EXPECT_EQ(published.entries, 2) << "an unchanged list is published too";

    // The annotation leaves; a new region takes the next number, not a freed one.
    const std::vector<ImageMeasurement> withoutNote{length, region};
    notes.sync(list, withoutNote, &workspace);
    EXPECT_EQ(orderOf(notes, note), -1);
    const ImageMeasurement second = emissionRegion();
    std::vector<ImageMeasurement> withSecond = withoutNote;
    withSecond.push_back(second);
    notes.sync(withoutNote, withSecond, &workspace);
    EXPECT_EQ(orderOf(notes, second), 2);
    EXPECT_EQ(notes.nextOrder(), 3);

    // A mark edited in place keeps its order and is stored as it is now.
    ImageMeasurement moved = region;
    // The id stays the same, and that is what ties the edited mark to its entry and its order.
    // This is the fifth sync involving noted marks, and each published once.
    moved.b = {20, 0, 0};
    std::vector<ImageMeasurement> edited{length, moved, second};
    notes.sync(withSecond, edited, &workspace);
    EXPECT_EQ(orderOf(notes, region), 1);
    EXPECT_EQ(notes.entries().at(region.id).mark.b, (Vec3{20, 0, 0}));
    EXPECT_EQ(published.entries, 5);
}

TEST(PatientNotes, ListsWithoutNotedMarksPublishNothing)
{
    PatientNotes notes;
    Publications published(notes);
    QObject workspace;
    notes.sync({projectionArrow(), ctLength()}, {ctLength(), projectionArrow()}, &workspace);
    notes.sync({}, {}, &workspace);
    EXPECT_EQ(published.entries, 0);
    EXPECT_TRUE(notes.entries().empty());
    EXPECT_EQ(notes.nextOrder(), 0);
}

TEST(PatientNotes, AMarkMovesBetweenWorkspacesWithItsOrder)
{
    PatientNotes notes;
    QObject a;
    QObject b;
    const ImageMeasurement first = annotation();
    const ImageMeasurement region = emissionRegion();
    notes.sync({}, {first, region}, &a);
    // b lists a mark that already has an entry. Ownership passes to b, but the mark is not new, so
    // it keeps order 1 and the counter stays at 2.
    notes.sync({}, {region}, &b);
    EXPECT_EQ(notes.entries().at(region.id).owner.data(), &b);
    EXPECT_EQ(orderOf(notes, region), 1);
    EXPECT_EQ(notes.nextOrder(), 2);

    // A drops the mark from its list: B's entry stays.
    notes.sync({first, region}, {first}, &a);
    ASSERT_EQ(notes.entries().count(region.id), 1u);
    EXPECT_EQ(notes.entries().at(region.id).owner.data(), &b);
    // B drops it: gone.
    notes.sync({region}, {}, &b);
    EXPECT_EQ(notes.entries().count(region.id), 0u);
    EXPECT_EQ(orderOf(notes, first), 0);
}

TEST(PatientNotes, RegionEntriesAreLiveRegionsOfTheVolumeInOrder)
{
    PatientNotes notes;
    QObject workspace;
    auto closed = std::make_unique<QObject>();
    const ImageMeasurement late = emissionRegion();
    const ImageMeasurement early = emissionRegion();
    ImageMeasurement emissionAnnotation = annotation();
    emissionAnnotation.emissionSourceID = petID;
    ImageMeasurement emissionLine = mark(DrawTool::measure, {0, 0, 0}, {1, 0, 0});
    emissionLine.emissionSourceID = petID;
    const ImageMeasurement otherVolume = emissionRegion(std::nullopt, QUuid::createUuid());
    const ImageMeasurement orphan = emissionRegion();

    // The three syncs and the one for the sphere number the marks 0 to 6, with early at 0 and late
    // at 3. Ids are random, so the expected sequence can only come from the order numbers. The
    // sphere and the orphan are regions of the right volume and drop out only because their
    // workspace is destroyed before the query.
    notes.sync({}, {early, emissionAnnotation}, &workspace);
    notes.sync({}, {orphan}, closed.get());
    notes.sync({}, {late, emissionLine, otherVolume}, &workspace);
    ImageMeasurement sphere = mark(DrawTool::voi, {0, 0, 0}, {3, 0, 0});
    sphere.emissionSourceID = petID;
    notes.sync({}, {sphere}, closed.get());
    closed.reset();

    const auto entries = notes.regionEntries(petID);
    ASSERT_EQ(entries.size(), 2u) << "no annotation, line, other volume or closed workspace";
    EXPECT_EQ(entries[0].mark.id, early.id);
    EXPECT_EQ(entries[1].mark.id, late.id);
    EXPECT_LT(entries[0].order, entries[1].order);
    EXPECT_EQ(notes.entries().size(), 7u) << "entries of a closed workspace stay";
    EXPECT_TRUE(notes.entries().at(orphan.id).owner.isNull());
}

TEST(PatientNotes, LiveMaximaReplaceHideOrAddHottestPoints)
{
    PatientNotes notes;
    Publications published(notes);
    QObject workspace;
    const ImageMeasurement stored = emissionRegion(Vec3{1, 1, 1});
    const ImageMeasurement overridden = emissionRegion(Vec3{2, 2, 2});
    const ImageMeasurement hidden = emissionRegion(Vec3{3, 3, 3});
    const ImageMeasurement pending = emissionRegion();
    notes.sync({}, {stored, overridden, hidden, pending}, &workspace);
    // maximumPoints() is compared without regard to sequence. The x values are all different, so
    // sorting by x alone is enough.
    auto sorted = [](std::vector<Vec3> points) {
        std::sort(points.begin(), points.end(), [](Vec3 p, Vec3 q) { return p.x < q.x; });
        return points;
    };
    EXPECT_EQ(sorted(notes.maximumPoints(petID)), (std::vector<Vec3>{{1, 1, 1}, {2, 2, 2}, {3, 3, 3}}));

    const QUuid unlisted = QUuid::createUuid();
    // A live maximum takes precedence over the stored point of the same mark. Here 2 becomes 20,
    // an empty value hides 3, and 4 appears for a region without statistics. The unlisted id has
    // no entry, yet its point 5 is included, so live maxima need no matching mark. Each one counts
    // only for the volume it names, which is why the stored 1 survives.
    notes.setLiveMaxima({
        {overridden.id, {petID, Vec3{20, 20, 20}}},
        {hidden.id, {petID, std::nullopt}},
        {pending.id, {petID, Vec3{4, 4, 4}}},
        {unlisted, {petID, Vec3{5, 5, 5}}},
        {stored.id, {QUuid::createUuid(), std::nullopt}}, // of another volume: no effect here
    });
    EXPECT_EQ(published.liveMaxima, 1);
    EXPECT_EQ(sorted(notes.maximumPoints(petID)), (std::vector<Vec3>{{1, 1, 1}, {4, 4, 4}, {5, 5, 5}, {20, 20, 20}}));
    EXPECT_TRUE(notes.maximumPoints(QUuid::createUuid()).empty());
}

TEST(PatientNotes, ClearEmptiesEntriesAndSelectionButKeepsNumbering)
{
    PatientNotes notes;
    Publications published(notes);
    QObject workspace;
    const ImageMeasurement region = emissionRegion();
    notes.sync({}, {annotation(), region}, &workspace);
    notes.setFunctionalSelection(PatientNotes::Selection{&workspace, region.id, petID});
    notes.setLiveMaxima({{region.id, {petID, Vec3{1, 2, 3}}}});
    const int entriesBefore = published.entries;

    // The selection is published twice in all, once when set and once here. Live maxima are kept,
    // and so is the counter: the two cleared marks had orders 0 and 1, so the next mark gets 2 and
    // no number is used twice.
    notes.clear();
    EXPECT_TRUE(notes.entries().empty());
    EXPECT_FALSE(notes.functionalSelection());
    EXPECT_EQ(published.entries, entriesBefore + 1);
    EXPECT_EQ(published.selection, 2);
    EXPECT_EQ(notes.liveMaxima().size(), 1u);

    const ImageMeasurement next = emissionRegion();
    notes.sync({}, {next}, &workspace);
    EXPECT_EQ(orderOf(notes, next), 2);
}

TEST(PatientNotes, SelectionOwnerIsWeak)
{
    PatientNotes notes;
    auto workspace = std::make_unique<QObject>();
    const PatientNotes::Selection selection{workspace.get(), QUuid::createUuid(), petID};
    notes.setFunctionalSelection(selection);
    EXPECT_EQ(notes.functionalSelection(), selection);
    // Destroying the workspace empties only the owner pointer. The selection itself stays set with
    // its id, so code that reads it must check the owner before using it.
    workspace.reset();
    ASSERT_TRUE(notes.functionalSelection());
    EXPECT_TRUE(notes.functionalSelection()->owner.isNull());
    EXPECT_EQ(notes.functionalSelection()->id, selection.id);
}
