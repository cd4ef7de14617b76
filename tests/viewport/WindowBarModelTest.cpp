/*
 * Pins down what a window bar computes and writes for a CT or an emission pane, without drawing
 * anything. A test builds a workspace, puts a model on one of its panes, acts on the model and
 * then reads the result back from the workspace, or changes the workspace and reads the model. The
 * two share the workspace's state, so marks follow a new window even without a refresh; the
 * refresh matters for the CT scale, which remembers how far it has grown. Drags need a column size
 * first and run as press, drag, release.
 */
#include "viewport/WindowBarModel.h"

#include "pane/CTWindowLibrary.h"
#include "platform/UserDefaults.h"
#include "viewport/WindowControlsFixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace windowcontrolstest;
using Handle = WindowBarModel::Handle;

constexpr float infinity = std::numeric_limits<float>::infinity();

class WindowBar : public ::testing::Test
{
protected:
    // The station configuration is shared by the whole process, so each test starts by putting the
    // defaults back; otherwise the huge SUV maximum set by one test would reach the next.
    void SetUp() override { usePreferences(); }
    // The label test switches the default locale to German, and this undoes it for whatever runs
    // afterwards.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

// A bar laid out in a column 24 wide and h high.
WindowBarModel bar(Workspace &workspace, Pane pane, double h, std::optional<bool> anatomical = std::nullopt)
{
    // The model works on the caller's workspace, which therefore has to outlive the returned bar.
    WindowBarModel model(workspace, pane, anatomical);
    model.setColumnSize({24, h});
    model.refresh();
    return model;
}

// Width and level are compared as floats with a few units of rounding allowed, since drags compute
// them from column fractions.
void expectWindow(const Workspace &workspace, Pane pane, float width, float level)
{
    const Vec2 window = workspace.intensity(pane).window();
    EXPECT_FLOAT_EQ(window.x, width);
    EXPECT_FLOAT_EQ(window.y, level);
}

TEST_F(WindowBar, KindFollowsTheGivenFlagElseThePaneRole)
{
    struct Case {
        Pane pane;
        std::optional<bool> anatomical;
        bool ct;
        const char *unit;
    };
    // The first three rows leave the flag out, so the pane's role decides; the last two give a
    // flag that contradicts the role, and the flag wins.
    const Case cases[] = {
        {Pane::anatomy, std::nullopt, true, "HU"},
        {Pane::fused, std::nullopt, false, "SUVbw"},
        {Pane::emission, std::nullopt, false, "SUVbw"},
        {Pane::fused, true, true, "HU"},
        {Pane::anatomy, false, false, "SUVbw"},
    };
    Scene workspace = petCT();
    for (const Case &c : cases) {
        const WindowBarModel model(*workspace, c.pane, c.anatomical);
        EXPECT_EQ(model.isCT(), c.ct) << rawValue(c.pane).toStdString();
        EXPECT_EQ(model.unit(), QString::fromLatin1(c.unit)) << rawValue(c.pane).toStdString();
    }
    // A pane whose fusion was cleared shows the CT alone, so it gets the CT bar.
    workspace->clearFusion(Pane::fused);
    EXPECT_TRUE(WindowBarModel(*workspace, Pane::fused).isCT());
}

TEST_F(WindowBar, NumberTextsHaveTwoDecimalsInTheLocaleWithoutGrouping)
{
    Scene workspace = petCT();
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const WindowBarModel ctBar(*workspace, Pane::anatomy);
    // The edges are level plus and minus half the width: 40 + 200 = 240 and 40 - 200 = -160.
    EXPECT_EQ(ctBar.numberText(Handle::maximum, english), QStringLiteral("240.00"));
    EXPECT_EQ(ctBar.numberText(Handle::minimum, english), QStringLiteral("-160.00"));
    workspace->applyCTWindow(Pane::anatomy, std::nullopt, 4095, 1023.5f); // -1024 … 3071
    // Four digits are needed to show that no group separator is inserted, which US English would
    // otherwise write as 3,071.00.
    EXPECT_EQ(ctBar.numberText(Handle::maximum, english), QStringLiteral("3071.00"));

    workspace->setEmissionRange({2.5, 7}, Pane::emission, false);
    const WindowBarModel emissionBar(*workspace, Pane::emission);
    EXPECT_EQ(emissionBar.numberText(Handle::minimum, QLocale(QLocale::German, QLocale::Germany)),
              QStringLiteral("2,50"));
}

TEST_F(WindowBar, LabelsNameThePaneTheEdgeAndTheUnit)
{
    Scene workspace = petCT();
    const WindowBarModel ctBar(*workspace, Pane::anatomy);
    const WindowBarModel emissionBar(*workspace, Pane::emission);
    EXPECT_EQ(ctBar.fieldLabel(Handle::maximum, QStringLiteral("CT Only")), QStringLiteral("CT Only max HU"));
    EXPECT_EQ(ctBar.fieldLabel(Handle::minimum, QStringLiteral("CT Only")), QStringLiteral("CT Only min HU"));
    EXPECT_EQ(emissionBar.sliderLabel(Handle::maximum, QStringLiteral("PET Only")),
              QStringLiteral("PET Only maximum SUVbw"));
    EXPECT_EQ(emissionBar.sliderLabel(Handle::minimum, QStringLiteral("PET Only")),
              QStringLiteral("PET Only minimum SUVbw"));
    // Slider values are read by machines: a full stop whatever the locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(WindowBarModel::sliderValueText(7), QStringLiteral("7.00"));
}

TEST_F(WindowBar, CTScaleGrowsToHoldEveryWindowShownAndNeverShrinks)
{
    Scene workspace = petCT();
    WindowBarModel model = bar(*workspace, Pane::anatomy, 200);
    // The starting scale is far wider than the 400 / 40 window, whose edges are only -160 and 240.
    EXPECT_EQ(model.scale(), (ClosedRange{-1024, 3071}));

    // This window lies wholly inside the starting scale, so the refresh has nothing to grow.
    workspace->applyCTWindow(Pane::anatomy, std::nullopt, 4000, 1000); // -1000 … 3000
    model.refresh();
    EXPECT_EQ(model.scale(), (ClosedRange{-1024, 3071}));

    workspace->applyCTWindow(Pane::anatomy, std::nullopt, 6000, 1000); // -2000 … 4000
    // The strip holds the window at once, before the bar has followed.
    EXPECT_EQ(model.scale(), (ClosedRange{-2000, 4000}));
    // Refreshing while the wide window is still set is what makes the growth last; the narrow
    // window that follows then leaves the scale at -2000 … 4000.
    model.refresh();
    workspace->applyCTWindow(Pane::anatomy, std::nullopt, 400, 40);
    model.refresh();
    EXPECT_EQ(model.scale(), (ClosedRange{-2000, 4000}));
    EXPECT_EQ(model.huScale(), (ClosedRange{-2000, 4000}));
}

TEST_F(WindowBar, EmissionScaleRunsToTheWindowLimitAndMarksSitOutsideTheRange)
{
    Scene workspace = petCT();
    const WindowBarModel model = bar(*workspace, Pane::emission, 300);
    EXPECT_EQ(model.scale(), (ClosedRange{0, 30}));
    // The value 7 on 0 … 30 sits at 300 × (1 - 7/30) = 230, and the maximum's mark is centred 2
    // above that. The minimum at 0 sits at 300 with its mark 2 below, and 12 is half the column's
    // width.
    EXPECT_EQ(model.markCentre(Handle::maximum), QPointF(12, 228));
    EXPECT_EQ(model.markCentre(Handle::minimum), QPointF(12, 302));

    workspace->setEmissionRange({0, 30}, Pane::emission, false);
    // An upper bound at the limit has its edge at 0, so the mark goes to -2, outside the column.
    // No refresh is needed for this.
    EXPECT_EQ(model.markCentre(Handle::maximum), QPointF(12, -2));
}

TEST_F(WindowBar, ColumnHeightIsAtLeastOne)
{
    Scene workspace = petCT();
    const WindowBarModel flat = bar(*workspace, Pane::emission, 0);
    EXPECT_EQ(flat.columnHeight(), 1);
    // With the height raised to 1 the bottom is at 1, and the minimum's mark 2 below it is at 3.
    EXPECT_EQ(flat.markCentre(Handle::minimum), QPointF(12, 3));
    // NaN fails every ordering comparison, so a lower bound of 1 has to be written in a way that
    // catches it too.
    const WindowBarModel broken = bar(*workspace, Pane::emission, std::nan(""));
    EXPECT_EQ(broken.columnHeight(), 1);
}

TEST_F(WindowBar, PressGrabsTheHandleOnItsSideOfTheMidpointAndFocusesThePane)
{
    // 400 / 40 on -1024 … 3071 in 200: marks' window edges at 138.27 and
    // 157.80, midpoint 148.034.
    struct Case {
        double y;
        Handle grabbed;
    };
    // The first two positions lie on either side of the midpoint; -3 and 203 lie outside the
    // column and still grab the handle at their end.
    const Case cases[] = {
        {148, Handle::maximum}, {148.1, Handle::minimum}, {-3, Handle::maximum}, {203, Handle::minimum},
    };
    for (const Case &c : cases) {
        Scene workspace = petCT();
        // Focus starts on another pane, so that the check below can only pass if the press moved
        // it.
        workspace->focus(Pane::axial);
        WindowBarModel model = bar(*workspace, Pane::anatomy, 200);
        EXPECT_EQ(model.press(c.y), c.grabbed) << c.y;
        EXPECT_EQ(model.dragging(), c.grabbed);
        EXPECT_EQ(workspace->focusedPane(), Pane::anatomy);
        // The span is the whole scale, 3071 + 1024, and not the width of the window.
        EXPECT_EQ(model.dragSpan(), 4095);
        model.release();
        EXPECT_FALSE(model.dragging());
    }
    // Exactly halfway between the two edges' positions grabs the maximum.
    Scene workspace = petCT();
    WindowBarModel model = bar(*workspace, Pane::anatomy, 200);
    // The midpoint is computed from the model's own positions, so it is the exact tie; the next
    // double above it already belongs to the minimum.
    const double mid = (*model.y(240) + *model.y(-160)) / 2;
    EXPECT_NEAR(mid, 148.034, 0.001);
    EXPECT_EQ(model.press(mid), Handle::maximum);
    model.release();
    EXPECT_EQ(model.press(std::nextafter(mid, 1000.0)), Handle::minimum);
}

TEST_F(WindowBar, CTDragMovesTheGrabbedEdgeByTheTravelWithinTheScale)
{
    Scene workspace = petCT();
    WindowBarModel model = bar(*workspace, Pane::anatomy, 200);
    model.press(148);
    EXPECT_EQ(model.initialValue(), Decimal(240));
    model.drag(-20); // a tenth of the column: a tenth of 4095
    // The upper edge rises by 409.5 to 649.5 while the lower stays at -160, which gives a width of
    // 809.5 and a level of 244.75.
    expectWindow(*workspace, Pane::anatomy, 809.5f, 244.75f);
    // A dragged window no longer carries a preset name.
    EXPECT_EQ(workspace->intensity(Pane::anatomy).anatomicalSetting.presetName, std::nullopt);
    // A full column upwards would take the edge to at least 240 + 4095 = 4335, so it stops at the
    // top of the scale.
    model.drag(-200);
    EXPECT_EQ(workspace->intensity(Pane::anatomy).windowRange().upper, 3071);
    model.drag(-1e9);
    EXPECT_EQ(workspace->intensity(Pane::anatomy).windowRange().upper, 3071);
    model.release();

    // Below the midpoint the lower edge moves, and stops at the bottom.
    Scene other = petCT();
    WindowBarModel lower = bar(*other, Pane::anatomy, 200);
    // 190 lies below the midpoint of 148.034, so this takes the minimum. Two columns of downward
    // travel would carry it to -160 - 8190, far below the scale.
    lower.press(190);
    lower.drag(400);
    EXPECT_EQ(other->intensity(Pane::anatomy).windowRange().lower, -1024);
    EXPECT_EQ(other->intensity(Pane::anatomy).windowRange().upper, 240);
}

TEST_F(WindowBar, PressWithoutMovementKeepsTheWindow)
{
    Scene workspace = petCT();
    WindowBarModel model = bar(*workspace, Pane::anatomy, 200);
    // The press lands well above the maximum's edge at 138.27. The edge must not jump to the
    // pointer, because only travel moves it.
    model.press(100);
    model.drag(0);
    expectWindow(*workspace, Pane::anatomy, 400, 40);
}

TEST_F(WindowBar, EmissionDragMovesTheBoundWithinZeroAndTheLimit)
{
    Scene workspace = petCT();
    WindowBarModel model = bar(*workspace, Pane::emission, 300);
    // The edges are at 230 and 300 with their midpoint at 265, so 200 takes the maximum. Moving up
    // 30 of 300 adds a tenth of the scale, 3, and 7 becomes 10.
    EXPECT_EQ(model.press(200), Handle::maximum);
    model.drag(-30);
    EXPECT_DOUBLE_EQ(workspace->intensity(Pane::emission).emission.upper, 10);
    EXPECT_DOUBLE_EQ(workspace->intensity(Pane::emission).emission.lower, 0);
    model.release();

    workspace->setEmissionRange({2, 7}, Pane::emission, false);
    // With 2 … 7 the edges are at 280 and 230 and the midpoint at 255, so 290 takes the minimum.
    // Moving down 50 would subtract 5 and give -3, which is held at 0.
    EXPECT_EQ(model.press(290), Handle::minimum);
    model.drag(50);
    EXPECT_DOUBLE_EQ(workspace->intensity(Pane::emission).emission.lower, 0);
    EXPECT_DOUBLE_EQ(workspace->intensity(Pane::emission).emission.upper, 7);
}

TEST_F(WindowBar, EmissionScaleWithoutFiniteWidthPutsBothMarksAtTheBottomAndIgnoresDrags)
{
    // An SUV maximum beyond the float range makes the limit infinite.
    usePreferences([](StationConfiguration &station) { station.suvMax = 1e300; });
    Scene workspace = petCT();
    WindowBarModel model = bar(*workspace, Pane::emission, 300);
    // Both edges fall back to the bottom at 300, and the marks still sit 2 above and 2 below it.
    EXPECT_EQ(model.markCentre(Handle::maximum), QPointF(12, 298));
    EXPECT_EQ(model.markCentre(Handle::minimum), QPointF(12, 302));
    model.press(100);
    model.drag(-150);
    EXPECT_EQ(workspace->intensity(Pane::emission).emission, (ClosedRange{0, 7}));
}

TEST_F(WindowBar, NonFiniteWindowNeverEntersTheScaleNorBecomesAPosition)
{
    Scene workspace = petCT();
    WindowBarModel model = bar(*workspace, Pane::anatomy, 200);
    // As a damaged saved workspace may hold it; the bar's own paths refuse it.
    workspace->setAnatomicalWindow(std::nullopt, Pane::anatomy, false, infinity, 40);
    // The refresh runs while the infinite window is set, which is when a scale that only grows
    // could be spoilt for good.
    model.refresh();
    EXPECT_EQ(model.scale(), (ClosedRange{-1024, 3071}));
    EXPECT_FALSE(model.markCentre(Handle::maximum));
    EXPECT_FALSE(model.markCentre(Handle::minimum));
    model.press(10);
    model.drag(-50);
    // Neither the press nor the drag may write here: the window keeps its infinite width until
    // something sets a finite one.
    EXPECT_EQ(workspace->intensity(Pane::anatomy).window().x, infinity);

    // Back to a finite window, the scale is as it was.
    workspace->setAnatomicalWindow(std::nullopt, Pane::anatomy, false, 400, std::nanf(""));
    model.refresh();
    EXPECT_EQ(model.huScale(), (ClosedRange{-1024, 3071}));
    workspace->setAnatomicalWindow(std::nullopt, Pane::anatomy, false, 400, 40);
    // The marks return without a refresh. The assertion protects the dereference below, where
    // 136.27 is the edge at 138.27 less 2.
    ASSERT_TRUE(model.markCentre(Handle::maximum));
    EXPECT_NEAR(model.markCentre(Handle::maximum)->y(), 136.27, 0.01);
}

TEST_F(WindowBar, TypedValuesGoToTheWorkspaceUnclamped)
{
    Scene workspace = petCT();
    WindowBarModel ctBar = bar(*workspace, Pane::anatomy, 200);
    // 5000 lies beyond the scale's top of 3071, where a drag would have stopped.
    ctBar.setValue(Handle::maximum, Decimal(5000));
    EXPECT_EQ(workspace->intensity(Pane::anatomy).windowRange().upper, 5000);
    // The workspace keeps the edges one apart.
    ctBar.setValue(Handle::minimum, Decimal(6000));
    EXPECT_EQ(workspace->intensity(Pane::anatomy).windowRange().lower, 4999);

    WindowBarModel emissionBar = bar(*workspace, Pane::emission, 300);
    emissionBar.setValue(Handle::maximum, Decimal(12.5));
    EXPECT_DOUBLE_EQ(workspace->intensity(Pane::emission).emission.upper, 12.5);
    // A NaN is refused and the old lower bound of 0 stays.
    emissionBar.setValue(Handle::minimum, Decimal(std::nan("")));
    EXPECT_DOUBLE_EQ(workspace->intensity(Pane::emission).emission.lower, 0);
}

TEST_F(WindowBar, FieldIdentityIsTheShownVolume)
{
    Scene workspace = petCT();
    EXPECT_EQ(WindowBarModel(*workspace, Pane::anatomy).fieldIdentity(), workspace->anatomy()->id);
    EXPECT_EQ(WindowBarModel(*workspace, Pane::emission).fieldIdentity(), workspace->nuclear()->id);
    // The flag makes this an emission bar while the workspace holds only a CT, so there is no
    // volume to take an identity from.
    Scene ctOnly = scene(ct(), nullptr);
    EXPECT_FALSE(WindowBarModel(*ctOnly, Pane::emission, false).fieldIdentity());
}

TEST_F(WindowBar, ContextClickIsARightPressOrAControlLeftPress)
{
    EXPECT_TRUE(WindowBarModel::isContextClick(Qt::RightButton, Qt::NoModifier));
    EXPECT_TRUE(WindowBarModel::isContextClick(Qt::RightButton, Qt::ShiftModifier));
    EXPECT_TRUE(WindowBarModel::isContextClick(Qt::LeftButton, Qt::ControlModifier));
    EXPECT_FALSE(WindowBarModel::isContextClick(Qt::LeftButton, Qt::NoModifier));
    EXPECT_FALSE(WindowBarModel::isContextClick(Qt::LeftButton, Qt::AltModifier | Qt::ShiftModifier));
    // Control counts only together with the left button, and the other modifiers do not turn a
    // left press into a context click.
    EXPECT_FALSE(WindowBarModel::isContextClick(Qt::MiddleButton, Qt::ControlModifier));
}

TEST_F(WindowBar, CTMenuListsBuiltInsBeforeSavedAndMarksTheRememberedAmongEqualWindows)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.ini")));
    CTWindowLibrary library(defaults, [] { return true; });
    // The saved window has the same 400 / 40 as the built-in Soft Tissue, so its values alone
    // cannot tell the two apart.
    library.save(QStringLiteral("Wide"), Vec2{400, 40});

    const std::vector<CTWindowPreset> presets = WindowBarModel::menuPresets(library);
    // Seven built-in windows and the saved one. The size is asserted because the code below
    // indexes the list.
    ASSERT_EQ(presets.size(), 8u);
    EXPECT_EQ(presets.front().name, QStringLiteral("Soft Tissue"));
    EXPECT_EQ(presets.back().name, QStringLiteral("Wide"));

    Scene workspace = petCT();
    WindowBarModel model(*workspace, Pane::anatomy);
    // The scene sets its window without a name, so the first preset with equal values is marked.
    EXPECT_EQ(model.selectedPreset(presets), QStringLiteral("Soft Tissue"));
    workspace->applyCTWindow(Pane::anatomy, QStringLiteral("Wide"), 400, 40);
    EXPECT_EQ(model.selectedPreset(presets), QStringLiteral("Wide"));
    // One unit of width is enough for no preset to match.
    workspace->applyCTWindow(Pane::anatomy, std::nullopt, 401, 40);
    EXPECT_EQ(model.selectedPreset(presets), std::nullopt);

    workspace->focus(Pane::axial);
    model.openMenu();
    EXPECT_TRUE(model.menuOpen());
    EXPECT_EQ(workspace->focusedPane(), Pane::anatomy);
    // Choosing a preset closes the menu, applies the window and records the name.
    model.choosePreset(presets[1]);
    EXPECT_FALSE(model.menuOpen());
    expectWindow(*workspace, Pane::anatomy, 1500, -600);
    EXPECT_EQ(workspace->intensity(Pane::anatomy).anatomicalSetting.presetName, QStringLiteral("Lung"));
}

TEST_F(WindowBar, ClearFusionIsOfferedOnlyWhileThePaneFuses)
{
    Scene workspace = petCT();
    WindowBarModel fused(*workspace, Pane::fused);
    EXPECT_TRUE(fused.offersClearFusion());
    EXPECT_FALSE(WindowBarModel(*workspace, Pane::emission).offersClearFusion());
    fused.openMenu();
    // Clearing also closes the menu, and the entry is no longer offered because the pane has
    // stopped fusing.
    fused.clearFusion();
    EXPECT_FALSE(fused.menuOpen());
    EXPECT_TRUE(workspace->isFusionCleared(Pane::fused));
    EXPECT_FALSE(fused.offersClearFusion());

    WindowBarModel emission(*workspace, Pane::emission);
    // Choosing a palette focuses the pane as well, just as opening the menu does.
    emission.setPalette(Palette::rainbow);
    EXPECT_EQ(workspace->palette(Pane::emission), Palette::rainbow);
    EXPECT_EQ(workspace->focusedPane(), Pane::emission);
}

} // namespace
