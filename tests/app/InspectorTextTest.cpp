/*
 * Checks the texts, row lists and decisions behind the inspector without showing a widget. Some
 * tests pass plain values to the InspectorText functions, which makes tables of edge cases cheap;
 * others set up a Workspace with small volumes and marks and check that the same answers come out
 * of its state. All of them share one process-wide preference object, so the fixture puts the
 * defaults back before each test, and a test that needs another normalization sets it before it
 * builds its workspace. Marks travel from a workspace, or from the patient notes shared between
 * workspaces, through extraMarks and rowGroups into rows, and activateRow carries a click back.
 */
#include "app/InspectorText.h"

#include "app/InspectorFixture.h"
#include "base/TextFormat.h"
#include "measure/PatientNotes.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "support/TestApplication.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

namespace inspectortext {

// The shared preferences with one edit, in a store of the test's own.
void station(const std::function<void(StationConfiguration &)> &edit = {})
{
    // The static initialiser runs once per process, on the first call. It points the standard
    // defaults at a temporary file before this helper first touches the shared preferences, so a
    // run neither reads nor changes the user's own settings. The directory is static too, because
    // it is deleted with its QTemporaryDir object and has to outlast every test.
    static const bool ready = [] {
        dicomtest::ensureCoreApplication();
        static QTemporaryDir store;
        UserDefaults::useFileForStandard(store.filePath(QStringLiteral("inspector.ini")));
        return true;
    }();
    Q_UNUSED(ready);
    // Each call starts from the defaults and not from the current configuration, so an edit made
    // by one test does not carry over into the next. Two edits made in separate calls therefore do
    // not add up; put them in one function.
    StationConfiguration configuration = StationConfiguration::defaults();
    // An empty std::function throws when called, and empty is the default argument, so the plain
    // reset has to skip this call.
    if (edit)
        edit(configuration);
    StationPreferences::shared().setConfiguration(configuration);
}

// Builds a mark as if it had been drawn on the given volume. The points a and b lie 1 apart along
// x at the same depth, in a plane whose normal is z, so the geometry is never degenerate. The
// series number defaults to 1; tests that hold several marks pass different numbers to tell them
// apart or to sort them.
ImageMeasurement mark(DrawTool tool, const std::shared_ptr<Volume> &on, std::int64_t seriesNumber = 1)
{
    ImageMeasurement made;
    made.tool = tool;
    made.seriesNumber = seriesNumber;
    made.normal = {0, 0, 1};
    made.a = {0.5f, 0.5f, 0.5f};
    made.b = {1.5f, 0.5f, 0.5f};
    made.drawingRight = {1, 0, 0};
    made.targetVolume = on;
    // Only a mark on an emission volume gets an emission source. A mark on the CT leaves it unset,
    // and the statistics test sets ctSourceID itself. The null check lets a mark be made without a
    // volume.
    if (on && on->isEmission())
        made.emissionSourceID = on->id;
    if (tool == DrawTool::annotate)
        made.note = QStringLiteral("lesion");
    return made;
}

// Count, mean and sum agree with each other: a mean of 4 over 10 samples gives a sum of 40. The
// spread, minimum and maximum are fixed whatever the mean is, so compare only the figures derived
// from the mean with the argument.
RegionStatistics distribution(double mean)
{
    RegionStatistics d;
    d.count = 10;
    d.mean = mean;
    d.median = mean;
    d.sd = 0.5;
    d.minimum = 1;
    d.maximum = 4;
    d.sum = mean * 10;
    return d;
}

// Returns the value of the first row with this label. A missing row gives a marker text instead of
// failing, so a comparison against the expected value prints "(absent)" and shows at once that the
// label was wrong and not the number.
QString rowValue(const std::vector<StatisticRow> &rows, const QString &label)
{
    for (const StatisticRow &row : rows)
        if (row.label == label)
            return row.value;
    return QStringLiteral("(absent)");
}

// Relies on the marker text of rowValue, so the two strings have to stay the same.
bool hasRow(const std::vector<StatisticRow> &rows, const QString &label)
{
    return rowValue(rows, label) != u"(absent)";
}

} // namespace inspectortext


} // namespace

class InspectorTextTest : public ::testing::Test
{
protected:
    void SetUp() override { inspectortext::station(); }
};

// --- Image display --------------------------------------------------------------------------

TEST_F(InspectorTextTest, BalanceReadsTheFusionWeightAndMovesOnlyOverTwoVolumes)
{
    struct Case {
        bool cleared;
        double alpha;
        bool anatomy;
        bool emission;
        const char *percent;
        bool enabled;
    };
    // The weights 0.125 and 0.875 are exact in binary, so 12.5 and 87.5 are true halves and must
    // round up to 13 and 88; rounding halves to even would give 12 for the first. A cleared fusion
    // reads 0% whatever its weight, here 0.7. A weight that is not finite shows a dash but leaves
    // the control enabled, since both volumes are there and the user can still set a new weight.
    const Case cases[] = {
        {false, 0.5, true, true, "50%", true},
        {false, 0.125, true, true, "13%", true},
        {false, 0.875, true, true, "88%", true},
        {false, 0.0, true, false, "0%", false},
        {false, 1.0, false, true, "100%", false},
        {true, 0.7, true, true, "0%", false},
        {false, std::nan(""), true, true, "\u2014", true},
        {false, std::numeric_limits<double>::infinity(), true, true, "\u2014", true},
    };
    for (const Case &c : cases) {
        const InspectorText::Balance balance = InspectorText::balance(c.cleared, c.alpha, c.anatomy, c.emission);
        EXPECT_EQ(balance.percent, QString::fromUtf8(c.percent)) << c.alpha;
        EXPECT_EQ(balance.enabled, c.enabled) << c.alpha;
    }
    // A weight that is not finite never reaches the slider.
    EXPECT_FALSE(InspectorText::sliderPosition(std::nan(""), 100, 100));
    // This value is finite, but scaled by 100 it is far beyond the range of an int, so it gives no
    // position. A value only slightly too large, such as 2.0 below, is clamped to the end of the
    // slider at 100 instead.
    EXPECT_FALSE(InspectorText::sliderPosition(1e300, 100, 100));
    EXPECT_EQ(InspectorText::sliderPosition(0.125, 100, 100), 13);
    EXPECT_EQ(InspectorText::sliderPosition(2.0, 100, 100), 100);
}

TEST_F(InspectorTextTest, BalanceOfAWorkspaceFollowsItsVolumesAndAClearedFusion)
{
    Workspace m;
    // With one volume the percentage comes from which volume is present: anatomy alone reads 0%
    // and emission alone reads 100%, though neither workspace has had its weight set.
    m.anatomy.set(inspectortest::volume(QStringLiteral("CT"), QStringLiteral("HU")));
    InspectorText::Balance balance = InspectorText::balance(m);
    EXPECT_EQ(balance.percent, u"0%");
    EXPECT_FALSE(balance.enabled);

    Workspace petOnly;
    petOnly.nuclear.set(inspectortest::volume(QStringLiteral("PT"), QStringLiteral("SUVbw")));
    balance = InspectorText::balance(petOnly);
    EXPECT_EQ(balance.percent, u"100%");
    EXPECT_FALSE(balance.enabled);

    m.nuclear.set(inspectortest::volume(QStringLiteral("PT"), QStringLiteral("SUVbw")));
    m.alpha.set(0.5f);
    m.focus(Pane::fused);
    EXPECT_EQ(InspectorText::balance(m).percent, u"50%");
    EXPECT_TRUE(InspectorText::balance(m).enabled);
    // Clearing hides the emission share without losing the weight: alpha is not set again before
    // the restore, yet 50% comes back. The assertion on isFusionCleared makes sure the 0% comes
    // from the clearing and not from a changed weight.
    m.clearFusion(Pane::fused);
    ASSERT_TRUE(m.isFusionCleared(Pane::fused));
    EXPECT_EQ(InspectorText::balance(m).percent, u"0%");
    EXPECT_FALSE(InspectorText::balance(m).enabled);
    m.restoreFusion(Pane::fused);
    EXPECT_EQ(InspectorText::balance(m).percent, u"50%");
    EXPECT_TRUE(InspectorText::balance(m).enabled);
}

TEST_F(InspectorTextTest, SUVPickerAndNoteShowOnlyForBodyWeightSUVThatFellBack)
{
    struct Case {
        std::optional<const char *> stored;
        const char *display;
        const char *normalization;
        bool picker;
        bool note;
    };
    // The picker depends on the stored unit alone and appears only for SUVbw. The note needs more:
    // the display must still be SUVbw although another normalization was asked for, as in the
    // first case. In the third the display did change to SUL, so there is nothing to explain. No
    // stored unit at all hides both, even with SUVbw on display.
    const Case cases[] = {
        {"SUVbw", "SUVbw", "SUVlbm / SUL", true, true},
        {"SUVbw", "SUVbw", "SUVbw", true, false},
        {"SUVbw", "SUL", "SUVlbm / SUL", true, false},
        {"Bq/ml", "Bq/ml", "SUVlbm / SUL", false, false},
        {std::nullopt, "SUVbw", "SUVlbm / SUL", false, false},
    };
    for (const Case &c : cases) {
        const std::optional<QString> stored =
            c.stored ? std::optional(QString::fromUtf8(*c.stored)) : std::nullopt;
        const InspectorText::SUVRow row = InspectorText::suvRow(stored, QString::fromUtf8(c.display),
                                                                QString::fromUtf8(c.normalization));
        EXPECT_EQ(row.picker, c.picker) << c.display << " " << c.normalization;
        EXPECT_EQ(row.note, c.note) << c.display << " " << c.normalization;
    }

    // A PET whose patient has no lean-body-mass factor falls back to SUVbw.
    inspectortext::station([](StationConfiguration &c) { c.normalization = QStringLiteral("SUVlbm / SUL"); });
    // The preference has to be set before this point, because the row is worked out from the
    // current normalization and the factors of the volume. The first factor is the lean-body-mass
    // one and is missing here; the 1.2 in second place must not be used in its stead.
    Workspace m;
    m.nuclear.set(inspectortest::volume(QStringLiteral("PT"), QStringLiteral("SUVbw"), SUVNormalizations(std::nullopt, 1.2f)));
    const InspectorText::SUVRow fallen = InspectorText::suvRow(m, StationPreferences::current().normalization);
    EXPECT_TRUE(fallen.picker);
    EXPECT_TRUE(fallen.note);
}

TEST_F(InspectorTextTest, TextsOfTheToggles)
{
    // The argument says whether text is hidden while the value says whether it is shown, so the
    // two are opposite: false reads "On".
    EXPECT_EQ(InspectorText::hideTextValue(false), u"On");
    EXPECT_EQ(InspectorText::hideTextValue(true), u"Off");
    EXPECT_EQ(InspectorText::paletteTitle(true), u"NM LUT");
    EXPECT_EQ(InspectorText::paletteTitle(false), u"Fusion LUT");
}

TEST_F(InspectorTextTest, MARSegmentsShowTheStrengthOnlyWhileOnAndProgressComesFirst)
{
    EXPECT_TRUE(InspectorText::segmentSelected(true, MARStrength::high, MARStrength::high));
    EXPECT_FALSE(InspectorText::segmentSelected(false, MARStrength::high, MARStrength::high));
    EXPECT_FALSE(InspectorText::segmentSelected(true, MARStrength::low, MARStrength::high));
    // Progress wins over a message left from an earlier run, so a running reduction is not masked
    // by old text. With no progress and an empty message there is no status at all.
    EXPECT_EQ(InspectorText::marStatus(0.3, QStringLiteral("earlier")), InspectorText::MARStatus::progress);
    EXPECT_EQ(InspectorText::marStatus(std::nullopt, QStringLiteral("No metal")), InspectorText::MARStatus::message);
    EXPECT_EQ(InspectorText::marStatus(std::nullopt, QString()), InspectorText::MARStatus::none);
}

// --- The list ---------------------------------------------------------------------------------

TEST_F(InspectorTextTest, ListHeightIsTwentyFivePerRowUpToFour)
{
    // The cases sit on both sides of the limit: four rows give 4 × 25 = 100, and a fifth or a
    // fortieth adds nothing.
    const std::pair<std::size_t, int> cases[] = {{0, 0}, {1, 25}, {3, 75}, {4, 100}, {5, 100}, {40, 100}};
    for (const auto &[rows, height] : cases)
        EXPECT_EQ(InspectorText::listHeight(rows), height) << rows;
}

TEST_F(InspectorTextTest, GroupsListTheTabsMarksThenEachSlotInAscendingOrder)
{
    Workspace workspace;
    const std::shared_ptr<Volume> ct = inspectortest::volume(QStringLiteral("CT"), QStringLiteral("HU"));
    workspace.anatomy.set(ct);
    const ImageMeasurement own = inspectortext::mark(DrawTool::measure, ct, 1);
    workspace.marks().measurements.set({own});
    // Slot 2 first, so that the order comes from the slots and not from making.
    const std::shared_ptr<Workspace> second = workspace.rows().makeAssignedPane(2, ct);
    const std::shared_ptr<Workspace> first = workspace.rows().makeAssignedPane(1, ct);
    // Slot 3 is present in the map but holds no workspace, which checks that the grouping skips a
    // null pointer and does not follow it or add an empty group.
    workspace.rows().assignedPanes.set({{1, first}, {2, second}, {3, nullptr}});
    // The series numbers run against the slot order as well as the order of making: slot 2 is made
    // first, and every mark has its own number, so the identifiers compared below show exactly
    // which group came from which slot.
    const ImageMeasurement inSecond = inspectortext::mark(DrawTool::measure, ct, 3);
    const ImageMeasurement inFirst = inspectortext::mark(DrawTool::measure, ct, 2);
    second->marks().measurements.set({inSecond});
    first->marks().measurements.set({inFirst});

    const std::vector<InspectorText::RowGroup> groups = InspectorText::rowGroups(workspace, {});
    ASSERT_EQ(groups.size(), 3u) << "a slot without a workspace adds nothing";
    EXPECT_EQ(groups[0].source, &workspace);
    EXPECT_EQ(groups[0].marks.front().id, own.id);
    EXPECT_EQ(groups[1].marks.front().id, inFirst.id);
    EXPECT_EQ(groups[2].marks.front().id, inSecond.id);
    EXPECT_EQ(InspectorText::rowCount(groups), 3u);
    EXPECT_TRUE(InspectorText::showsList(workspace, {}));

    Workspace empty;
    EXPECT_FALSE(InspectorText::showsList(empty, {}));
}

TEST_F(InspectorTextTest, ExtraMarksAreTheStudysOthersOnTheFocusedVolumeBySeriesNumberThenIdentifier)
{
    Workspace workspace;
    const std::shared_ptr<Volume> pet = inspectortest::volume(QStringLiteral("PT"), QStringLiteral("SUVbw"));
    workspace.nuclear.set(pet);
    workspace.focus(Pane::emission);
    // Extra marks are looked up for the volume of the focused pane. If the focus did not land on
    // the PET, the checks below would fail for a reason that has nothing to do with sorting, so
    // the test stops here.
    ASSERT_EQ(workspace.volume(workspace.focusedPane()), pet);

    // Fixed identifiers make the second sort key predictable; generated ones would put marks with
    // the same series number in a different order on each run.
    const auto withId = [&](std::int64_t number, const char *id) {
        ImageMeasurement made = inspectortext::mark(DrawTool::annotate, pet, number);
        made.id = QUuid::fromString(QString::fromLatin1(id));
        return made;
    };
    // The mark with the lowest of the three letters has the highest series number. Sorting by
    // identifier alone would put it first, but the number counts first, so it must come last,
    // after B and C, which both have number 1.
    const ImageMeasurement a3 = withId(3, "{AAAAAAAA-0000-0000-0000-000000000000}");
    const ImageMeasurement c1 = withId(1, "{CCCCCCCC-0000-0000-0000-000000000000}");
    const ImageMeasurement b1 = withId(1, "{BBBBBBBB-0000-0000-0000-000000000000}");
    const ImageMeasurement listed = withId(2, "{DDDDDDDD-0000-0000-0000-000000000000}");
    ImageMeasurement otherStudy = withId(1, "{00000000-0000-0000-0000-000000000001}");
    // This mark gets a volume of its own before the study is changed. Changing the study on the
    // shared PET would move all the other marks to study 9.9 as well.
    otherStudy.targetVolume = inspectortest::volume(QStringLiteral("PT"), QStringLiteral("SUVbw"));
    otherStudy.targetVolume->study = QStringLiteral("9.9");
    // This mark is both in the workspace and in the notes below. It must be left out of the
    // extras, or the list would show it twice.
    workspace.marks().measurements.set({listed});

    QObject elsewhere;
    std::map<QUuid, PatientNotes::Entry> entries;
    std::int64_t order = 0;
    // The entries are given in the order a3, c1, b1, which is not the expected result, so neither
    // the order of making nor the map's order by identifier can pass for the right sort.
    for (const ImageMeasurement &m : {a3, c1, b1, listed, otherStudy})
        entries[m.id] = PatientNotes::Entry{&elsewhere, m, order++};
    workspace.marks().patientNotes->setEntries(entries);

    const std::vector<ImageMeasurement> extras = InspectorText::extraMarks(workspace, workspace, workspace.marks().patientNotes.get());
    ASSERT_EQ(extras.size(), 3u);
    EXPECT_EQ(extras[0].id, b1.id);
    EXPECT_EQ(extras[1].id, c1.id);
    EXPECT_EQ(extras[2].id, a3.id);

    // Without a volume on the focused pane there are none.
    Workspace blank;
    // The blank workspace shares the same notes, so its empty result comes from the missing volume
    // and not from missing entries. The line after the next checks the other half: a volume but no
    // notes.
    blank.marks().patientNotes = workspace.marks().patientNotes;
    EXPECT_TRUE(InspectorText::extraMarks(blank, blank, blank.marks().patientNotes.get()).empty());
    EXPECT_TRUE(InspectorText::extraMarks(workspace, workspace, nullptr).empty());
}

TEST_F(InspectorTextTest, ClickingAnExtraAdoptsItSelectsItAndListsItOnce)
{
    const std::shared_ptr<Volume> pet = inspectortest::volume(QStringLiteral("PT"), QStringLiteral("SUVbw"));
    Workspace workspace;
    workspace.nuclear.set(pet);
    workspace.focus(Pane::emission);
    // Another view of the study holds an annotation on the same PET.
    Workspace elsewhere;
    // The notes have to be shared before the mark is set. Setting the measurements is what enters
    // the mark into the notes, as the assertion below confirms, and a later swap would leave the
    // entry in the old notes where this workspace cannot see it.
    elsewhere.marks().patientNotes = workspace.marks().patientNotes;
    elsewhere.nuclear.set(pet);
    const ImageMeasurement note = inspectortext::mark(DrawTool::annotate, pet, 1);
    elsewhere.marks().measurements.set({note});
    ASSERT_EQ(workspace.marks().patientNotes->entries().count(note.id), 1u);

    std::vector<ImageMeasurement> extras = InspectorText::extraMarks(workspace, workspace, workspace.marks().patientNotes.get());
    ASSERT_EQ(extras.size(), 1u);
    std::vector<InspectorText::RowGroup> groups = InspectorText::rowGroups(workspace, extras);
    // The workspace has no marks of its own yet, so the first row of its group is already an
    // extra. That flag is what makes the click adopt the mark; for an own mark the click only
    // selects.
    ASSERT_TRUE(groups[0].isExtra(0));
    InspectorText::activateRow(workspace, groups[0].marks[0], true, false);

    ASSERT_EQ(workspace.marks().measurements->size(), 1u);
    EXPECT_EQ(workspace.marks().measurements->front().id, note.id);
    // Adopting moves the mark and does not copy it: the other workspace loses it. A copy left
    // behind would give two marks with one identifier, and the study would then hold the same
    // annotation twice.
    EXPECT_TRUE(elsewhere.marks().measurements->empty());
    EXPECT_EQ(workspace.marks().selectedIDs(), std::vector<QUuid>{note.id});
    // The extras are worked out afresh, since the earlier vector still holds the adopted mark.
    // Passing the old one on to rowGroups would list the mark both as its own and as an extra.
    extras = InspectorText::extraMarks(workspace, workspace, workspace.marks().patientNotes.get());
    EXPECT_TRUE(extras.empty());
    groups = InspectorText::rowGroups(workspace, extras);
    EXPECT_EQ(InspectorText::rowCount(groups), 1u);
}

TEST_F(InspectorTextTest, CtrlOrAltClickExtendsTheSelectionAPlainClickSelectsOne)
{
    EXPECT_TRUE(InspectorText::extendsSelection(Qt::ControlModifier));
    EXPECT_TRUE(InspectorText::extendsSelection(Qt::AltModifier));
    EXPECT_FALSE(InspectorText::extendsSelection(Qt::ShiftModifier));
    EXPECT_FALSE(InspectorText::extendsSelection(Qt::NoModifier));

    Workspace workspace;
    const std::shared_ptr<Volume> ct = inspectortest::volume(QStringLiteral("CT"), QStringLiteral("HU"));
    workspace.anatomy.set(ct);
    const ImageMeasurement first = inspectortext::mark(DrawTool::measure, ct, 1);
    const ImageMeasurement second = inspectortext::mark(DrawTool::measure, ct, 2);
    workspace.marks().measurements.set({first, second});
    // Three clicks in a row: a plain one selects the first mark, one with Ctrl adds the second,
    // and a plain one on the first drops the second again, although the first was already
    // selected.
    InspectorText::activateRow(workspace, first, false, false);
    InspectorText::activateRow(workspace, second, false, InspectorText::extendsSelection(Qt::ControlModifier));
    EXPECT_EQ(workspace.marks().selectedIDs().size(), 2u);
    InspectorText::activateRow(workspace, first, false, InspectorText::extendsSelection(Qt::NoModifier));
    EXPECT_EQ(workspace.marks().selectedIDs(), std::vector<QUuid>{first.id});
}

TEST_F(InspectorTextTest, ClearAllActsOnAnExportPreviewItselfElseOnTheWindow)
{
    Workspace windowWorkspace;
    Workspace tab;
    // Addresses are compared because the function returns a reference to one of its two arguments;
    // which workspace it is matters, not what it holds.
    EXPECT_EQ(&InspectorText::clearAllTarget(tab, windowWorkspace), &windowWorkspace);
    tab.tabs().isBatchPreview = true;
    EXPECT_EQ(&InspectorText::clearAllTarget(tab, windowWorkspace), &tab);
}

// --- Statistics ---------------------------------------------------------------------------------

TEST_F(InspectorTextTest, StatisticsBoxTitlesUnitsAndRowsByWhereTheMarkWasMeasured)
{
    const std::shared_ptr<Volume> pet = inspectortest::volume(QStringLiteral("PT"), QStringLiteral("SUVbw"));
    const std::shared_ptr<Volume> ct = inspectortest::volume(QStringLiteral("CT"), QStringLiteral("HU"));
    const std::shared_ptr<Volume> mr = inspectortest::volume(QStringLiteral("MR"), QString());

    InspectorText::StatisticsContext petContext;
    petContext.displayUnit = QStringLiteral("SUVbw");
    petContext.emissionModality = QStringLiteral("PT");
    petContext.anatomyModality = QStringLiteral("CT");

    ImageMeasurement onPet = inspectortext::mark(DrawTool::roi, pet);
    onPet.stats.distribution = inspectortext::distribution(2.41);
    onPet.stats.peak = 3.5f;

    ImageMeasurement onCt = inspectortext::mark(DrawTool::roi, ct);
    // The source identifier ties the mark to the anatomy, which is what turns the box to HU. The
    // PET mark above already got its emission source from the helper.
    onCt.ctSourceID = ct->id;
    onCt.stats.distribution = inspectortext::distribution(40);
    InspectorText::StatisticsContext mrContext = petContext;
    mrContext.anatomyModality = QStringLiteral("MR");
    // A copy of the CT mark, with the same figure of 40 and the same target volume. Only the
    // source and the anatomy modality in the context differ, so those decide between "HU" and
    // "signal".
    ImageMeasurement onMr = onCt;
    onMr.ctSourceID = mr->id;

    struct Case {
        const char *name;
        const ImageMeasurement *mark;
        const InspectorText::StatisticsContext *context;
        const char *title;
        const char *meanLabel;
        const char *meanValue;
    };
    const Case cases[] = {
        {"PET", &onPet, &petContext, "PET region statistics", "Mean SUV", "2.41 SUVbw"},
        {"CT", &onCt, &petContext, "CT region statistics", "Mean HU", "40.00 HU"},
        {"MR", &onMr, &mrContext, "MR region statistics", "Mean signal", "40.00 signal"},
    };
    for (const Case &c : cases) {
        const InspectorText::StatisticsBox box = InspectorText::statisticsBox(*c.mark, *c.context);
        EXPECT_EQ(box.title, QString::fromUtf8(c.title)) << c.name;
        EXPECT_EQ(inspectortext::rowValue(box.rows, QString::fromUtf8(c.meanLabel)), QString::fromUtf8(c.meanValue)) << c.name;
        // "SD" and "Sum" take no suffix.
        EXPECT_TRUE(inspectortext::hasRow(box.rows, QStringLiteral("SD"))) << c.name;
        EXPECT_TRUE(inspectortext::hasRow(box.rows, QStringLiteral("Sum"))) << c.name;
        EXPECT_TRUE(inspectortext::hasRow(box.rows, QStringLiteral("Radius"))) << c.name;
        EXPECT_TRUE(inspectortext::hasRow(box.rows, QStringLiteral("Area"))) << c.name;
    }
    // The CT's statistics never show the SUV rows; the PET circle shows the peak only.
    EXPECT_TRUE(InspectorText::statisticsBox(onCt, petContext).suvRows.empty());
    const InspectorText::StatisticsBox petBox = InspectorText::statisticsBox(onPet, petContext);
    ASSERT_EQ(petBox.suvRows.size(), 1u);
    EXPECT_EQ(petBox.suvRows[0].label, QString::fromUtf8("SUVpeak \u00B7 1 cm\u00B3"));
    EXPECT_EQ(petBox.suvRows[0].value, u"3.50 SUVbw");

    // An emission volume of another modality and unit: no suffix.
    InspectorText::StatisticsContext nmContext;
    nmContext.displayUnit = QStringLiteral("Bq/ml");
    nmContext.emissionModality = QStringLiteral("NM");
    // The PET mark is used again with another context. The title and unit follow the context and
    // not the volume the mark was drawn on, and the peak of 3.5 that the mark still carries is not
    // shown because the display unit is no SUV.
    const InspectorText::StatisticsBox nmBox = InspectorText::statisticsBox(onPet, nmContext);
    EXPECT_EQ(nmBox.title, u"Emission region statistics");
    EXPECT_EQ(inspectortext::rowValue(nmBox.rows, QStringLiteral("Mean")), u"2.41 Bq/ml");
    EXPECT_TRUE(nmBox.suvRows.empty());
}

TEST_F(InspectorTextTest, StatisticsRescaleToTheDisplayUnitAndMissingValuesReadDash)
{
    const std::shared_ptr<Volume> pet = inspectortest::volume(QStringLiteral("PT"), QStringLiteral("SUVbw"));
    InspectorText::StatisticsContext sul;
    sul.displayUnit = QStringLiteral("SUL");
    // The factor takes stored values to the display unit: the mean of 4 becomes 4 × 0.5 = 2.00
    // SUL. The MTV of 1.25 is a volume in cm³, so applying the factor to it would give a wrong
    // size.
    sul.factor = 0.5f;
    sul.emissionModality = QStringLiteral("PT");
    ImageMeasurement sphere = inspectortext::mark(DrawTool::voi, pet);
    sphere.stats.distribution = inspectortext::distribution(4);
    sphere.stats.mtv = 1.25f;
    InspectorText::StatisticsBox box = InspectorText::statisticsBox(sphere, sul);
    EXPECT_EQ(inspectortext::rowValue(box.rows, QStringLiteral("Mean SUV")), u"2.00 SUL");
    EXPECT_TRUE(inspectortext::hasRow(box.rows, QStringLiteral("Volume")));
    ASSERT_EQ(box.suvRows.size(), 2u);
    EXPECT_EQ(box.suvRows[0].value, QString::fromUtf8("\u2014")) << "no peak yet";
    EXPECT_EQ(box.suvRows[1].label, QString::fromUtf8("MTV \u00B7 sphere VOI"));
    EXPECT_EQ(box.suvRows[1].value, QString::fromUtf8("1.25 cm\u00B3")) << "the MTV is not rescaled";

    // No distribution: the six figures read "—".
    ImageMeasurement pending = inspectortext::mark(DrawTool::roi, pet);
    box = InspectorText::statisticsBox(pending, sul);
    // Dashes are counted over all rows, so the test also fails if a geometric row such as the
    // radius loses its value while the statistics are pending.
    int dashes = 0;
    for (const StatisticRow &row : box.rows)
        dashes += row.value == QString::fromUtf8("\u2014") ? 1 : 0;
    EXPECT_EQ(dashes, 6);

    // An open polygon on SUV data shows its profile and never the peak.
    ImageMeasurement path = inspectortext::mark(DrawTool::openPolygon, pet);
    path.vertices = {{1, 1, 0.5f}};
    path.stats.distribution = inspectortext::distribution(2);
    path.stats.profile = {{0, 1}, {1, 4}};
    // A peak is set on purpose, so that the empty SUV rows below show that the tool rules it out
    // and not that the value was missing.
    path.stats.peak = 3;
    box = InspectorText::statisticsBox(path, sul);
    EXPECT_TRUE(box.suvRows.empty());
    EXPECT_TRUE(box.showsProfile);
    EXPECT_TRUE(inspectortext::hasRow(box.rows, QStringLiteral("Length")));
    EXPECT_FALSE(inspectortext::hasRow(box.rows, QStringLiteral("Radius")));
}

TEST_F(InspectorTextTest, ProfilePointsSpanTheDrawingAreaAndStayFinite)
{
    const QSizeF area(200, InspectorText::profileHeight);
    // Samples are pairs of distance and value, followed by the path length, the lowest and the
    // highest value. Distance 0 of 10 falls at x 0 and 10 of 10 at x 200. The y axis points down,
    // so the lowest value, 1, lands at 44 and the highest, 5, at 0.
    std::vector<QPointF> points = InspectorText::profilePoints({{0, 1}, {10, 5}}, 10, 1, 5, area);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0], QPointF(0, 44));
    EXPECT_EQ(points[1], QPointF(200, 0));

    // A path of no length and a flat profile.
    points = InspectorText::profilePoints({{0, 2}, {0, 2}}, 0, 2, 2, area);
    ASSERT_EQ(points.size(), 2u);
    for (const QPointF &point : points)
        EXPECT_TRUE(std::isfinite(point.x()) && std::isfinite(point.y()));
    // Samples that are not finite are left out.
    points = InspectorText::profilePoints({{0, 2}, {1, std::nanf("")}}, 1, 0, 4, area);
    EXPECT_EQ(points.size(), 1u);
}

TEST_F(InspectorTextTest, AnInspectedLengthShowsOneRowWithItsValueText)
{
    Workspace workspace;
    const std::shared_ptr<Volume> ct = inspectortest::volume(QStringLiteral("CT"), QStringLiteral("HU"));
    workspace.anatomy.set(ct);
    workspace.focus(Pane::anatomy);
    const ImageMeasurement length = inspectortext::mark(DrawTool::measure, ct);
    workspace.marks().measurements.set({length});
    EXPECT_FALSE(InspectorText::inspected(workspace, workspace)) << "nothing inspected yet";
    // Having a mark in the list is not enough for the inspector to show it; its identifier has to
    // be set as the inspected one.
    workspace.marks().inspectedID.set(length.id);
    const std::optional<InspectorText::Inspected> shown = InspectorText::inspected(workspace, workspace);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->kind, InspectorText::Inspected::Kind::valueRow);
    EXPECT_EQ(shown->label, u"Length");
    // The expected text comes from the mark itself under the current preferences, so the test
    // holds whatever number format they ask for and only checks that the inspector adds nothing of
    // its own.
    EXPECT_EQ(shown->value, length.valueText(StationPreferences::current()));
    EXPECT_FALSE(shown->box);
}

// --- MTV ------------------------------------------------------------------------------------------

TEST_F(InspectorTextTest, MTVBlockShowsInTheDisplayUnitAndWritesTheStoredUnit)
{
    // The stored threshold of 2.5 is shown as 2.5 × 0.8 = 2.00 SUL. The slider's maximum is at
    // least 30 here although the fourth argument is only 12. That argument raises it when larger,
    // as with 42, and so does the threshold itself, as with 35, so the current value always fits
    // on the slider in these cases.
    std::optional<InspectorText::MTVBlock> block = InspectorText::mtvBlock(QStringLiteral("SUL"), 0.8f, 2.5f, 12, true);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->title, QString::fromUtf8("MTV threshold \u00B7 SUL"));
    EXPECT_EQ(block->valueText, u"2.00");
    EXPECT_GE(block->maximum, 30);
    EXPECT_EQ(InspectorText::mtvBlock(QStringLiteral("SUVbw"), 1, 2.5f, 42, true)->maximum, 42);
    EXPECT_EQ(InspectorText::mtvBlock(QStringLiteral("SUVbw"), 1, 35, 10, true)->maximum, 35);

    // Hidden off SUV displays, for other marks and for a scale that would
    // turn a write into infinity or NaN.
    EXPECT_FALSE(InspectorText::mtvBlock(QStringLiteral("Bq/ml"), 1, 2.5f, 10, true));
    EXPECT_FALSE(InspectorText::mtvBlock(QStringLiteral("SUVbw"), 1, 2.5f, 10, false));
    EXPECT_FALSE(InspectorText::mtvBlock(QStringLiteral("SUL"), 0, 2.5f, 10, true));
    EXPECT_FALSE(InspectorText::mtvBlock(QStringLiteral("SUL"), std::nanf(""), 2.5f, 10, true));
    EXPECT_FALSE(InspectorText::mtvBlock(QStringLiteral("SUL"), INFINITY, 2.5f, 10, true));

    // Writing 3 SUL with a lean-body-mass factor of 0.8 stores 3.75 SUVbw.
    inspectortext::station([](StationConfiguration &c) { c.normalization = QStringLiteral("SUVlbm / SUL"); });
    Workspace m;
    m.nuclear.set(inspectortest::volume(QStringLiteral("PT"), QStringLiteral("SUVbw"), SUVNormalizations(0.8f, std::nullopt)));
    // Without this check a display that stayed in SUVbw would only show up below as a stored 3
    // instead of 3 / 0.8 = 3.75.
    ASSERT_EQ(m.emissionDisplayUnit(), u"SUL");
    InspectorText::writeThreshold(m, 3.0);
    EXPECT_FLOAT_EQ(m.marks().threshold(), 3.75f);
    InspectorText::writeThreshold(m, std::nan(""));
    EXPECT_FLOAT_EQ(m.marks().threshold(), 3.75f) << "a value that is not finite is not written";
}

TEST_F(InspectorTextTest, MTVBlockOfAWorkspaceNeedsTheInspectedActiveSphere)
{
    inspectortext::station([](StationConfiguration &c) { c.normalization = QStringLiteral("SUVlbm / SUL"); });
    Workspace m;
    const std::shared_ptr<Volume> pet =
        inspectortest::volume(QStringLiteral("PT"), QStringLiteral("SUVbw"), SUVNormalizations(0.8f, std::nullopt));
    m.nuclear.set(pet);
    const ImageMeasurement sphere = inspectortext::mark(DrawTool::voi, pet);
    const ImageMeasurement circle = inspectortext::mark(DrawTool::roi, pet, 2);
    m.marks().measurements.set({sphere, circle});
    // Selecting the sphere is not enough: the block stays hidden until the sphere is also the
    // inspected mark. Below, the circle is both selected and inspected, so its tool alone hides
    // the block.
    m.marks().selectedIDs.set({sphere.id});
    EXPECT_FALSE(InspectorText::mtvBlock(m, m)) << "not inspected";
    m.marks().inspectedID.set(sphere.id);
    const std::optional<InspectorText::MTVBlock> block = InspectorText::mtvBlock(m, m);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->title, QString::fromUtf8("MTV threshold \u00B7 SUL"));
    m.marks().selectedIDs.set({circle.id});
    m.marks().inspectedID.set(circle.id);
    EXPECT_FALSE(InspectorText::mtvBlock(m, m)) << "a circle has no MTV";
}
