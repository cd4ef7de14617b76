// The inspector as a person uses it, offscreen: its controls over hand-made
// workspaces, what they show and what a click or a drag writes.

#include "app/ui/Inspector.h"

#include "app/InspectorFixture.h"
#include "app/ui/CommandIcon.h"
#include "app/ui/MARControls.h"
#include "app/ui/MeasurementRows.h"
#include "measure/ui/MeasurementColor.h"
#include "pane/CTWindowLibrary.h"
#include "platform/DefaultsFlag.h"
#include "preferences/ui/PaletteMenu.h"
#include "preferences/ui/PaletteSelector.h"
#include "preferences/ui/WorkstationStyle.h"
#include "mar/MetalReduction.h"
#include "settings/AdministratorGate.h"
#include "settings/ui/SUVNormalizationPicker.h"
#include "support/WidgetApplication.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace {

namespace inspectorui {

// Builds a region mark by hand on the given volume, with no drawing or pane involved. The one
// number passed in fills both number and seriesNumber, and the list builds its row name from it: a
// mark made with 3 reads "ROI3". Points a and b lie one unit apart along x, at the same z of 1.5,
// in a plane square to the normal.
ImageMeasurement circle(const std::shared_ptr<Volume> &on, std::int64_t seriesNumber)
{
    ImageMeasurement made;
    made.tool = DrawTool::roi;
    made.number = seriesNumber;
    made.seriesNumber = seriesNumber;
    made.normal = {0, 0, 1};
    made.a = {1.5f, 1.5f, 1.5f};
    made.b = {2.5f, 1.5f, 1.5f};
    made.drawingRight = {1, 0, 0};
    made.targetVolume = on;
    // The mark carries its volume's id in one of two fields, chosen by the kind of volume, so a
    // mark on the PET leaves ctSourceID as it was by default and a mark on the CT leaves
    // emissionSourceID so.
    if (on->isEmission())
        made.emissionSourceID = on->id;
    else
        made.ctSourceID = on->id;
    return made;
}

// Records the protected changes asked for and answers as told.
class CountingGate final : public AdministratorGate
{
public:
    // Answers that the settings window is not in front, the situation in which the SUV picker has
    // to ask before it changes the station's record.
    bool settingsWindowIsKey() const override { return false; }
    // Notes the reason before looking at grants, so a refused request is counted too. A granted
    // one runs its continuation inside this call, which lets a test check the result without
    // turning the event loop.
    void requireAdministrator(const QString &reason, QObject *, std::function<void()> then) override
    {
        reasons.append(reason);
        if (grants)
            then();
    }
    bool grants = false;
    QStringList reasons;
};

// Lets the event loop run briefly. The inspector follows changes of the workspace on a later turn,
// so expectations about its widgets come after this call, while those about the workspace can
// directly follow a click.
void settle()
{
    testloop::spin(30);
}

} // namespace inspectorui


} // namespace

// Gives each test a workspace with one CT and one PET volume, blended half and half, with the
// fused pane in focus. A test sets up what it needs, calls make(), then changes either the widgets
// or the workspace and checks the other side.
class InspectorView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        widgettest::ensureApplication();
        // The preferences and the flag below are shared by the whole process and some tests change
        // them, so both go back to known values before the volumes and the inspector exist.
        StationPreferences::shared().setConfiguration(StationConfiguration::defaults());
        DefaultsFlag::hidePatientData().setValue(false);
        ct = inspectortest::volume(QStringLiteral("CT"), QStringLiteral("HU"));
        // The first normalization factor is missing and the second is 1.1. The SUV test depends on
        // this pair: SUVlbm has no factor and brings up the fallback note, while SUVbsa can be
        // shown and removes it.
        pet = inspectortest::volume(QStringLiteral("PT"), QStringLiteral("SUVbw"), SUVNormalizations(std::nullopt, 1.1f));
        study.anatomy.set(ct);
        study.nuclear.set(pet);
        study.alpha.set(0.5f);
        study.focus(Pane::fused);
    }

    // Creates the inspector from the workspace and preferences as they stand, so settings that
    // must hold from the start are written before this call. It has to be shown, because
    // isVisible() is false for children of a hidden window. The returned reference lasts until the
    // next make() or the end of the test.
    Inspector &make()
    {
        inspector = std::make_unique<Inspector>(study, study, &windows);
        inspector->resize(250, 900);
        inspector->show();
        inspectorui::settle();
        return *inspector;
    }

    Workspace study;
    std::shared_ptr<Volume> ct;
    std::shared_ptr<Volume> pet;
    CTWindowLibrary windows{UserDefaults::standard(), [] { return true; }};
    // Declared last so that it is destroyed first: members go in reverse order, and the inspector
    // was built on study and windows, which must outlive it.
    std::unique_ptr<Inspector> inspector;
};

// --- Image display --------------------------------------------------------------------------

TEST_F(InspectorView, IconRowSetsTheToolAndTogglesTheTextsAndPatientData)
{
    Inspector &view = make();
    ASSERT_TRUE(view.windowIcon() && view.hideTextIcon() && view.hidePatientDataIcon());
    EXPECT_EQ(view.windowIcon()->accessibleName(), u"Window / Level");
    EXPECT_FALSE(view.windowIcon()->isSelected());
    QTest::mouseClick(view.windowIcon(), Qt::LeftButton);
    EXPECT_EQ(study.marks().tool(), DrawTool::window);
    inspectorui::settle();
    EXPECT_TRUE(view.windowIcon()->isSelected());

    // The icon stands for hiding, so its state is the inverse of the workspace's: selected and
    // "On" go with viewportTextVisible being false.
    QTest::mouseClick(view.hideTextIcon(), Qt::LeftButton);
    EXPECT_FALSE(study.viewportTextVisible());
    inspectorui::settle();
    EXPECT_TRUE(view.hideTextIcon()->isSelected());
    EXPECT_TRUE(view.hideTextIcon()->accessibleDescription().contains(u"On"));
    QTest::mouseClick(view.hideTextIcon(), Qt::LeftButton);
    inspectorui::settle();
    EXPECT_TRUE(study.viewportTextVisible());
    EXPECT_TRUE(view.hideTextIcon()->accessibleDescription().contains(u"Off"));

    QTest::mouseClick(view.hidePatientDataIcon(), Qt::LeftButton);
    EXPECT_TRUE(DefaultsFlag::hidePatientData().value());
    inspectorui::settle();
    EXPECT_TRUE(view.hidePatientDataIcon()->isSelected());
    // The flag outlives the test's workspace, so it is put back here.
    DefaultsFlag::hidePatientData().setValue(false);
}

TEST_F(InspectorView, AReferenceSeriesDisablesEveryImageDisplayControl)
{
    Inspector &view = make();
    ASSERT_TRUE(view.imageDisplayContent());
    EXPECT_TRUE(view.imageDisplayContent()->isEnabled());
    ReferenceSeries series;
    series.id = QStringLiteral("1.2.3.4");
    study.referenceSeries.set(series);
    inspectorui::settle();
    // The section stays in view with a reference series loaded; its controls are disabled, not
    // hidden.
    EXPECT_TRUE(view.imageDisplayContent()->isVisible());
    // The casts give the three pointers one common type, which the braced list needs to be looped
    // over.
    for (QWidget *control : {static_cast<QWidget *>(view.windowIcon()), static_cast<QWidget *>(view.balanceSlider()),
                             static_cast<QWidget *>(view.paletteSelector())})
        EXPECT_FALSE(control->isEnabled());
}

TEST_F(InspectorView, BalanceSliderWritesTheWeightAndLocksWithOneVolume)
{
    Inspector &view = make();
    EXPECT_EQ(view.balancePercent()->text(), u"50%");
    EXPECT_EQ(view.balanceSlider()->value(), 50);
    EXPECT_TRUE(view.balanceSlider()->isEnabled());
    // Changing the value sends the same signal as a drag, and the weight is written at once: 0
    // percent becomes 0.0. The percent label follows after the next turn of the loop.
    view.balanceSlider()->setValue(0);
    EXPECT_FLOAT_EQ(study.alpha(), 0.0f);
    inspectorui::settle();
    EXPECT_EQ(view.balancePercent()->text(), u"0%");

    study.nuclear.set(nullptr);
    inspectorui::settle();
    EXPECT_FALSE(view.balanceSlider()->isEnabled());
}

TEST_F(InspectorView, ColourMapOfADetectorViewIsTheNMLUTOfThePETOnlyPane)
{
    Inspector &view = make();
    EXPECT_EQ(view.paletteSelector()->title(), u"Fusion LUT");

    std::shared_ptr<Volume> planar = inspectortest::volume(QStringLiteral("NM"), QStringLiteral("counts"));
    planar->detectorView = Volume::DetectorView{QStringLiteral("1.2.9"), QStringLiteral("ANT"), false, false};
    study.nuclear.set(planar);
    inspectorui::settle();
    EXPECT_EQ(view.paletteSelector()->title(), u"NM LUT");
    const Palette fusionBefore = study.fusionPalette();
    // Looks for a palette that neither pane uses: jet, or iron if one of them already has jet.
    // With jet on the PET-only pane and iron on the fused one, the choice would equal
    // fusionBefore, and the assertion below stops the test, since an unchanged fusion palette
    // would then prove nothing.
    const Palette other =
        study.palette(Pane::emission) == Palette::jet || fusionBefore == Palette::jet ? Palette::iron : Palette::jet;
    ASSERT_NE(other, fusionBefore);
    // The menu is opened before it is asked for, and its row is clicked as a user would. The
    // choice must land on the PET-only pane even though the fused pane has the focus.
    view.paletteSelector()->open();
    ASSERT_TRUE(view.paletteSelector()->menu());
    ASSERT_TRUE(view.paletteSelector()->menu()->row(other));
    view.paletteSelector()->menu()->row(other)->click();
    EXPECT_EQ(study.palette(Pane::emission), other);
    EXPECT_EQ(study.fusionPalette(), fusionBefore);
}

TEST_F(InspectorView, SUVPickerAsksOnceOutsideTheSettingsWindowAndARefusalChangesNothing)
{
    inspectorui::CountingGate gate;
    Inspector::setAdministratorGate(&gate);
    StationConfiguration configuration = StationConfiguration::defaults();
    // Security is switched on and a normalization this PET has no factor for is stored before
    // make(), so the inspector starts with the note showing.
    configuration.security = true;
    configuration.normalization = QStringLiteral("SUVlbm / SUL");
    StationPreferences::shared().setConfiguration(configuration);

    Inspector &view = make();
    ASSERT_TRUE(view.suvPicker());
    EXPECT_TRUE(view.suvPicker()->isVisible());
    EXPECT_TRUE(view.suvNote()->isVisible()) << "no lean-body-mass factor: the display fell back to SUVbw";
    const int bsa = view.suvPicker()->findData(QStringLiteral("SUVbsa"));
    ASSERT_GE(bsa, 0);
    // A combo box emits activated for a choice made by the user, not for an index set by code.
    // Emitting it here runs the picker's handler directly, without opening its popup.
    view.suvPicker()->activated(bsa);
    // Comparing the whole list checks the wording and the count together: a second request would
    // add an entry and fail.
    EXPECT_EQ(gate.reasons, QStringList{QStringLiteral("Change SUV normalization")});
    EXPECT_EQ(StationPreferences::current().normalization, u"SUVlbm / SUL");
    EXPECT_EQ(view.suvPicker()->currentData().toString(), u"SUVlbm / SUL");

    // Granted, the record changes and the display follows.
    gate.grants = true;
    view.suvPicker()->activated(bsa);
    EXPECT_EQ(StationPreferences::current().normalization, u"SUVbsa");
    inspectorui::settle();
    EXPECT_FALSE(view.suvNote()->isVisible());
    // The gate is a local of this test while the inspector's pointer to it is static, so the
    // pointer is cleared before the gate goes out of scope.
    Inspector::setAdministratorGate(nullptr);

    // Only an emission volume stored in SUVbw offers the picker.
    study.nuclear.set(inspectortest::volume(QStringLiteral("PT"), QStringLiteral("Bq/ml")));
    inspectorui::settle();
    EXPECT_FALSE(view.suvPicker()->isVisible());
    EXPECT_FALSE(view.suvNote()->isVisible());
}

TEST_F(InspectorView, MARControlsSwitchTheStrengthAndKeepItWhileOff)
{
    Inspector &view = make();
    MARControls *mar = view.marControls();
    ASSERT_NE(mar, nullptr);
    EXPECT_EQ(mar->toggle()->accessibleName(), u"Metal Artifact Reduction");
    EXPECT_EQ(mar->plate()->accessibleName(), u"MAR strength");
    // The on/off state and the strength live in a controller reached through the volume, not in
    // the widgets. That is why the test reads them here, and why they survive the controls being
    // removed and made again.
    MetalReduction &controller = metalReductionOf(*ct);
    EXPECT_FALSE(controller.enabled());
    for (const MARStrength strength : allCases<MARStrength>())
        EXPECT_FALSE(mar->segment(strength)->isSelected());

    // One click on a strength does two things: it turns the correction on and selects that
    // strength.
    QTest::mouseClick(mar->segment(MARStrength::high), Qt::LeftButton);
    EXPECT_TRUE(controller.enabled());
    EXPECT_EQ(controller.strength(), MARStrength::high);
    EXPECT_TRUE(mar->segment(MARStrength::high)->isSelected());
    EXPECT_TRUE(mar->toggle()->isChecked());

    // Switching off clears the highlighted segment but leaves the controller's strength at high,
    // so the next click on the toggle brings high back without a new choice.
    QTest::mouseClick(mar->toggle(), Qt::LeftButton);
    EXPECT_FALSE(controller.enabled());
    for (const MARStrength strength : allCases<MARStrength>())
        EXPECT_FALSE(mar->segment(strength)->isSelected());
    QTest::mouseClick(mar->toggle(), Qt::LeftButton);
    EXPECT_TRUE(controller.enabled());
    EXPECT_EQ(controller.strength(), MARStrength::high);
    EXPECT_TRUE(mar->segment(MARStrength::high)->isSelected());

    // The PET-only pane has nothing to correct.
    study.focus(Pane::emission);
    inspectorui::settle();
    EXPECT_EQ(view.marControls(), nullptr);
    study.focus(Pane::anatomy);
    inspectorui::settle();
    // The controls are asked for again instead of reusing mar, because they were gone while the
    // PET-only pane had the focus.
    ASSERT_NE(view.marControls(), nullptr);
    EXPECT_TRUE(view.marControls()->segment(MARStrength::high)->isSelected()) << "the state is the volume's";
    controller.select(false, MARStrength::medium, ct);
}

TEST_F(InspectorView, MARStatusShowsTheMessageInTheSecondaryColour)
{
    Inspector &view = make();
    MARControls *mar = view.marControls();
    ASSERT_NE(mar, nullptr);
    EXPECT_FALSE(mar->progress()->isVisible());
    // No metal in the volume: the controller explains it.
    QTest::mouseClick(mar->toggle(), Qt::LeftButton);
    // The message arrives some time after the click, so the test polls for it with a time limit
    // instead of relying on one short settle().
    ASSERT_TRUE(testloop::spinUntil([&] { return !metalReductionOf(*ct).message().isEmpty(); }, 10000));
    inspectorui::settle();
    EXPECT_TRUE(mar->message()->isVisible());
    EXPECT_EQ(mar->message()->text(), metalReductionOf(*ct).message());
    EXPECT_FALSE(mar->progress()->isVisible());
    EXPECT_EQ(mar->message()->palette().color(QPalette::WindowText), secondaryTextColor(*mar));
    metalReductionOf(*ct).select(false, MARStrength::medium, ct);
}

// --- Measurements & ROI ---------------------------------------------------------------------

TEST_F(InspectorView, ListShowsARowPerMarkAndClicksSelectOrExtend)
{
    Inspector &view = make();
    ASSERT_TRUE(view.list());
    EXPECT_FALSE(view.list()->isVisible()) << "no marks, no list";
    EXPECT_FALSE(view.clearAllButton()->isEnabled());

    const ImageMeasurement first = inspectorui::circle(ct, 1);
    study.marks().measurements.set({first});
    inspectorui::settle();
    ASSERT_TRUE(view.list()->isVisible());
    // One row makes the list 25 high. Five rows would need 125, but the list stops at 100, the
    // height of four, as checked below.
    EXPECT_EQ(view.list()->height(), 25);
    EXPECT_EQ(view.list()->accessibleName(), u"Measurements & ROI list");

    std::vector<ImageMeasurement> five;
    for (int i = 1; i <= 5; ++i)
        five.push_back(inspectorui::circle(ct, i));
    study.marks().measurements.set(five);
    inspectorui::settle();
    EXPECT_EQ(view.list()->height(), 100);
    std::vector<MeasurementRows *> groups = view.rowGroups();
    // Marks that all lie on the same CT form a single group, whose rows keep the order of the
    // marks: index 2 is the mark numbered 3.
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0]->rows().size(), 5u);
    EXPECT_EQ(groups[0]->rows()[2]->accessibleName(), u"ROI3");

    // The row's dot in the mark's colour.
    MeasurementRow *row = groups[0]->rows()[0];
    const QImage face = widgettest::grab(*row);
    const QColor dot = face.pixelColor(row->dotCentre());
    const QColor expected = measurementColor(five[0]);
    EXPECT_NEAR(dot.red(), expected.red(), 40);
    EXPECT_NEAR(dot.green(), expected.green(), 40);
    EXPECT_NEAR(dot.blue(), expected.blue(), 40);

    QTest::mouseClick(groups[0]->rows()[0], Qt::LeftButton);
    EXPECT_EQ(study.marks().selectedIDs(), std::vector<QUuid>{five[0].id});
    inspectorui::settle();
    // The rows are fetched again after each settle(), since the inspector may have rebuilt them to
    // follow the new selection and older pointers could be stale.
    groups = view.rowGroups();
    QTest::mouseClick(groups[0]->rows()[1], Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(study.marks().selectedIDs().size(), 2u);
    inspectorui::settle();
    groups = view.rowGroups();
    EXPECT_TRUE(groups[0]->rows()[0]->isSelected());
    EXPECT_TRUE(groups[0]->rows()[1]->isSelected());
    // A plain click replaces the selection, here dropping the two rows gathered with Ctrl.
    QTest::mouseClick(groups[0]->rows()[3], Qt::LeftButton);
    EXPECT_EQ(study.marks().selectedIDs(), std::vector<QUuid>{five[3].id});
    widgettest::keepArtifact(widgettest::grab(view), QStringLiteral("inspector-list.png"));
}

TEST_F(InspectorView, InspectedRegionShowsItsStatisticsBoxAndASphereItsMTVSlider)
{
    Inspector &view = make();
    ImageMeasurement region = inspectorui::circle(pet, 1);
    // The statistics are filled in by hand, so the box is tested without measuring voxels. The
    // figures agree with each other: 4 values with a mean of 2.41 add up to 9.64.
    RegionStatistics d;
    d.count = 4;
    d.mean = 2.41;
    d.median = 2.4;
    d.sd = 0.3;
    d.minimum = 1;
    d.maximum = 4;
    d.sum = 9.64;
    region.stats.distribution = d;
    study.marks().measurements.set({region});
    study.marks().inspectedID.set(region.id);
    inspectorui::settle();
    QGroupBox *box = view.statisticsBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->title(), u"PET region statistics");
    QStringList texts;
    // The box's labels are collected by searching its children, so the check covers the texts
    // shown and not their position.
    for (QLabel *label : box->findChildren<QLabel *>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(u"Mean SUV"));
    EXPECT_TRUE(texts.contains(u"2.41 SUVbw"));
    EXPECT_FALSE(view.mtvBlock()->isVisible());

    ImageMeasurement sphere = region;
    // The copy needs an id of its own, because selection and inspection find marks by id and the
    // region stays in the list beside it.
    sphere.id = QUuid::createUuid();
    sphere.tool = DrawTool::voi;
    study.marks().measurements.set({region, sphere});
    study.marks().selectedIDs.set({sphere.id});
    study.marks().inspectedID.set(sphere.id);
    inspectorui::settle();
    ASSERT_TRUE(view.mtvBlock()->isVisible());
    EXPECT_EQ(view.mtvTitle()->text(), QString::fromUtf8("MTV threshold \u00B7 SUVbw"));
    // The slider counts in hundredths of an SUV, as its values are whole numbers: 300 stands for
    // 3.0, and a maximum of at least 3000 reaches 30 SUV.
    EXPECT_GE(view.mtvSlider()->maximum(), 30 * 100);
    view.mtvSlider()->setValue(300);
    EXPECT_FLOAT_EQ(study.marks().threshold(), 3.0f);

    // While the slider is held, a change elsewhere leaves it where it is.
    view.mtvSlider()->setSliderDown(true);
    view.mtvSlider()->setValue(450);
    study.marks().threshold.set(1.0f);
    inspectorui::settle();
    EXPECT_EQ(view.mtvSlider()->value(), 450);
    view.mtvSlider()->setSliderDown(false);
    widgettest::keepArtifact(widgettest::grab(view), QStringLiteral("inspector-statistics.png"));
}

TEST_F(InspectorView, ChangesAreFollowedOnTheNextTurnOfTheEventLoop)
{
    Inspector &view = make();
    study.marks().measurements.set({inspectorui::circle(ct, 1)});
    // This check has to stay ahead of settle(): it shows that the write returns before the list is
    // updated, which is why the other tests wait before they look at widgets.
    EXPECT_FALSE(view.list()->isVisible()) << "not rebuilt inside the write";
    inspectorui::settle();
    EXPECT_TRUE(view.list()->isVisible());
}

TEST_F(InspectorView, ClearAllDeletesTheMarksOfTheWindow)
{
    Inspector &view = make();
    study.marks().measurements.set({inspectorui::circle(ct, 1)});
    // The button becomes enabled only once the inspector has followed the new mark, and a disabled
    // button ignores clicks, so the wait must come before the click.
    inspectorui::settle();
    ASSERT_TRUE(view.clearAllButton());
    EXPECT_TRUE(view.clearAllButton()->isEnabled());
    QTest::mouseClick(view.clearAllButton(), Qt::LeftButton);
    EXPECT_TRUE(study.marks().measurements->empty());
    inspectorui::settle();
    EXPECT_FALSE(view.clearAllButton()->isEnabled());
}
