// An assigned slot in the grid: its series popover, the frame stepper of a
// reference capture, clicks on the capture, and its controls as drawn.

#include "grid/ui/AssignedPane.h"

#include "preferences/ui/WorkstationStyle.h"
#include "support/WidgetApplication.h"
#include "viewport/ui/FakePorts.h"
#include "viewport/ui/WorkspaceScene.h"
#include "grid/ui/WorkstationGrid.h"
#include "volume/Volume.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using namespace viewporttest;

namespace {

using widgettest::channelDistance;

// The popover's titles come from modality and name, so a single voxel will do. The id is left to
// the volume; a test that needs it reads it back.
std::shared_ptr<Volume> namedVolume(const QString &modality, const QString &name)
{
    Volume::Parameters p;
    p.modality = modality;
    p.name = name;
    p.size = {1, 1, 1};
    p.voxels = {0};
    return Volume::create(std::move(p));
}

// Frames of one grey each (frame i at 40 × (i + 1)).
ReferenceSeries captures(int count)
{
    ReferenceSeries series;
    // Series made here share this id, and the popover still lists two of them as two choices.
    series.id = QStringLiteral("1.2.840.9");
    series.name = QStringLiteral("Surview");
    for (int i = 0; i < count; ++i) {
        ReferenceCapture capture;
        // Three frames get 40, 80 and 120. Six frames are the limit of a byte: a seventh would be
        // 280 and wrap to 24.
        const auto grey = std::uint8_t(40 * (i + 1));
        std::vector<std::uint8_t> pixels;
        // 4 × 4 pixels of four bytes. The three colour bytes are equal, so their order does not
        // matter, and 255 makes the pixel opaque.
        for (int pixel = 0; pixel < 16; ++pixel)
            pixels.insert(pixels.end(), {grey, grey, grey, 255});
        // The pixels move into a shared read-only buffer, so copies of the frame share it.
        capture.image = Bitmap{4, 4, std::make_shared<const std::vector<std::uint8_t>>(std::move(pixels))};
        series.frames.push_back(capture);
    }
    return series;
}

// Puts a real pane on slot 2 of a fake port. The port is declared first and so outlives the pane
// built on it. Its state and slot are filled in before the pane is made and refreshed, since the
// pane takes its content from there. Slots count from 0 and texts from 1, so this one reads as
// pane 3.
struct PaneFixture {
    FakeGridPort port;
    std::unique_ptr<AssignedPane> pane;

    explicit PaneFixture(std::optional<ReferenceSeries> series = std::nullopt, int frame = 0)
    {
        widgettest::ensureApplication();
        useDefaultPreferences();
        port.state.assignedSlots[2] = true;
        AssignedSlotView view;
        view.referenceSeries = std::move(series);
        view.referenceFrame = frame;
        port.slots[2] = view;
        pane = std::make_unique<AssignedPane>(port, 2, GridViewFactories{});
        pane->resize(300, 200);
        pane->refresh(3);
        pane->show();
    }

    // Tests change the port's fields directly, which does not tell the pane. This runs pending
    // events and then has the pane read the port again.
    void settle()
    {
        QCoreApplication::processEvents();
        pane->refresh(3);
    }
};

// Gives the raw button texts, so an ampersand in a name comes out doubled.
QStringList choiceTitles(const SeriesPopover &popover)
{
    QStringList titles;
    for (QAbstractButton *button : popover.choices())
        titles.append(button->text());
    return titles;
}

} // namespace

// Opening makes the slot active, and that is the one call the port gets. With nothing loaded the
// popover is a 250 × 64 note. With 7 volumes and 2 capture series it offers 9 choices, volumes
// first, at a height of 320.
TEST(AssignedPane, PopoverListsTheSeriesOrSaysThereAreNone)
{
    PaneFixture fixture;
    fixture.pane->toggleAssigning();
    ASSERT_NE(fixture.pane->popover(), nullptr);
    EXPECT_TRUE(fixture.pane->popover()->windowFlags().testFlag(Qt::Popup));
    EXPECT_EQ(fixture.pane->popover()->size(), QSize(250, 64));
    QStringList texts;
    for (QLabel *label : fixture.pane->popover()->findChildren<QLabel *>())
        texts.append(label->text());
    EXPECT_TRUE(texts.contains(QStringLiteral("Series for pane 3")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Load a study to assign a series.")));
    EXPECT_EQ(fixture.port.calls, QStringList{QStringLiteral("activeAssignment 2")});
    fixture.pane->toggleAssigning();
    // The closed popover has to be gone once events have run. The next toggle then opens one that
    // lists the series added in between.
    QCoreApplication::processEvents();
    EXPECT_EQ(fixture.pane->popover(), nullptr);

    for (int i = 0; i < 7; ++i)
        fixture.port.seriesVolumes.push_back(namedVolume(QStringLiteral("CT"), QStringLiteral("Chest %1").arg(i)));
    fixture.port.seriesReferences = {captures(1), captures(2)};
    fixture.pane->toggleAssigning();
    ASSERT_NE(fixture.pane->popover(), nullptr);
    EXPECT_EQ(fixture.pane->popover()->height(), 320);
    const QStringList titles = choiceTitles(*fixture.pane->popover());
    ASSERT_EQ(titles.size(), 9);
    EXPECT_EQ(titles.front(), QString::fromUtf8("CT \u00b7 Chest 0"));
    EXPECT_EQ(titles.back(), QStringLiteral("Surview"));
}

// Qt takes a single & in a button's text as a mnemonic marker and derives a shortcut from it, so
// the names are escaped. The shortcut has to be empty as well, or a key press could place a
// series.
TEST(AssignedPane, SeriesNamesWithAnAmpersandReadAsWritten)
{
    PaneFixture fixture;
    fixture.port.seriesVolumes = {namedVolume(QStringLiteral("CT"), QStringLiteral("Chest & Abdomen"))};
    ReferenceSeries scout = captures(1);
    scout.name = QStringLiteral("Scout & Surview");
    fixture.port.seriesReferences = {scout};
    fixture.pane->toggleAssigning();
    ASSERT_NE(fixture.pane->popover(), nullptr);
    const std::vector<QAbstractButton *> choices = fixture.pane->popover()->choices();
    ASSERT_EQ(choices.size(), 2u);
    // "&&" shows one "&"; a single one would be hidden as a mnemonic.
    EXPECT_EQ(choices[0]->text(), QString::fromUtf8("CT \u00b7 Chest && Abdomen"));
    EXPECT_EQ(choices[1]->text(), QStringLiteral("Scout && Surview"));
    for (QAbstractButton *choice : choices)
        EXPECT_TRUE(choice->shortcut().isEmpty());
}

TEST(AssignedPane, TheSeriesPopoverOpensAboveItsButtonInsideTheScreen)
{
    PaneFixture fixture;
    for (int i = 0; i < 9; ++i)
        fixture.port.seriesVolumes.push_back(namedVolume(QStringLiteral("CT"), QStringLiteral("Chest %1").arg(i)));
    // A pane in the bottom row of a window that reaches the screen's bottom.
    const QRect screen = fixture.pane->screen()->availableGeometry();
    // The pane has no parent, so move() takes screen coordinates. QRect::bottom() is the last row
    // inside, hence the + 1: on a screen with rows 0 to 799, a pane 200 high goes to y = 600 and
    // ends on row 799.
    fixture.pane->move(screen.left() + 40, screen.bottom() + 1 - fixture.pane->height());
    QCoreApplication::processEvents();
    fixture.pane->toggleAssigning();
    SeriesPopover *popover = fixture.pane->popover();
    ASSERT_NE(popover, nullptr);
    // Mapped to global coordinates to compare with the popover, which is a window of its own.
    const QRect button(fixture.pane->assignButton()->mapToGlobal(QPoint(0, 0)), fixture.pane->assignButton()->size());
    EXPECT_TRUE(screen.contains(popover->geometry()))
        << popover->x() << "," << popover->y() << " " << popover->width() << "x" << popover->height();
    EXPECT_LT(popover->geometry().bottom(), button.top()) << "above the button";
    // Within 1, because QRect::center() rounds to whole points.
    EXPECT_NEAR(popover->geometry().center().x(), button.center().x(), 1);

    // Near the screen's top there is no room above: it opens below.
    fixture.pane->toggleAssigning();
    QCoreApplication::processEvents();
    fixture.pane->move(screen.left() + 40, screen.top());
    QCoreApplication::processEvents();
    // The assign button is 22 high and ends 6 above the pane's bottom, so in a pane 60 high its
    // top is at 60 − 6 − 22 = 32. A popover 320 high, as nine choices make it, cannot fit above
    // that.
    fixture.pane->resize(300, 60);
    fixture.pane->toggleAssigning();
    popover = fixture.pane->popover();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(screen.contains(popover->geometry()));
    EXPECT_GT(popover->geometry().top(), fixture.pane->assignButton()->mapToGlobal(QPoint(0, 0)).y());
}

// The fake port logs a call as text, with the slot first. A volume is passed on by browser session
// and volume id, while a capture series goes by its own id and starts at frame 0.
TEST(AssignedPane, ChoosingASeriesPlacesItIntoTheSlot)
{
    PaneFixture fixture;
    const auto ct = namedVolume(QStringLiteral("CT"), QStringLiteral("Chest"));
    fixture.port.seriesVolumes = {ct};
    fixture.port.seriesReferences = {captures(2)};
    fixture.pane->toggleAssigning();
    fixture.pane->popover()->choices().front()->click();
    EXPECT_EQ(fixture.port.calls.back(), QStringLiteral("placeSeries 2 Fused PET/CT"));
    ASSERT_TRUE(fixture.port.lastSeries);
    EXPECT_EQ(*fixture.port.lastSeries,
              (BrowserSeries{fixture.port.state.browserSession, BrowserSeries::Volume{ct->id}, false}));
    // Choosing also closes the popover, so the toggle below opens it again rather than closing it.
    QCoreApplication::processEvents();
    EXPECT_EQ(fixture.pane->popover(), nullptr);

    fixture.pane->toggleAssigning();
    fixture.pane->popover()->choices().back()->click();
    EXPECT_EQ(fixture.port.calls.back(), QStringLiteral("showReferenceSeries 2 1.2.840.9 0"));
}

// The first frame has no previous one and the last no next one. Pressing next asks the port for
// frame 1; the test then puts the slot on frame 2, the last of three, itself.
TEST(AssignedPane, ChevronsStopAtTheFirstAndLastFrame)
{
    PaneFixture fixture(captures(3));
    EXPECT_EQ(fixture.pane->state().content, AssignedPaneState::Content::capture);
    EXPECT_FALSE(fixture.pane->previousButton()->isEnabled());
    EXPECT_TRUE(fixture.pane->nextButton()->isEnabled());
    fixture.pane->nextButton()->click();
    EXPECT_EQ(fixture.port.calls, (QStringList{QStringLiteral("activeAssignment 2"), QStringLiteral("referenceFrame 2 1")}));
    fixture.port.slots[2].referenceFrame = 2;
    fixture.settle();
    EXPECT_TRUE(fixture.pane->previousButton()->isEnabled());
    EXPECT_FALSE(fixture.pane->nextButton()->isEnabled());
    // The shown frame's grey fills the middle of the pane.
    const QImage image = fixture.pane->grab().toImage();
    // Frame 2 is 40 × 3 = 120 grey.
    EXPECT_LT(channelDistance(image.pixelColor(150, 100), QColor(120, 120, 120)), 6);
}

TEST(AssignedPane, ClickSelectsTheSlotAndDoubleClickMaximises)
{
    PaneFixture fixture(captures(1));
    QWidget *capture = fixture.pane->content();
    ASSERT_NE(capture, nullptr);
    QTest::mouseClick(capture, Qt::LeftButton, {}, QPoint(150, 60));
    EXPECT_EQ(fixture.port.calls, QStringList{QStringLiteral("activeAssignment 2")});
    QTest::mouseDClick(capture, Qt::LeftButton, {}, QPoint(150, 60));
    // A double click also sends ordinary presses and releases, which may log further calls, so
    // this looks for the entry and does not compare the whole list.
    EXPECT_TRUE(fixture.port.calls.contains(QStringLiteral("toggleMaximized 2")));

    // The active assignment draws a 1-point accent line along the inside.
    fixture.settle();
    const QImage image = fixture.pane->grab().toImage();
    // Column 0 must be close to the accent colour and column 1 clearly away from it, which pins
    // the line to one point. Row 100 is mid-height, clear of the assign button near the bottom.
    EXPECT_LT(channelDistance(image.pixelColor(0, 100), currentAccentColor()), 30);
    EXPECT_GT(channelDistance(image.pixelColor(1, 100), currentAccentColor()), 60);
}

// Measured from the right and bottom edges of the 300 × 200 pane: x = 300 − 6 − 68 − 25 = 201 and
// y = 200 − 6 − 22 = 172. A single pane has no swap handle, so 68 becomes 40 and the button moves
// 28 points right. Its last column is then 253, since QRect::right() lies inside the rectangle.
TEST(AssignedPane, AssignButtonStandsLeftOfTheSwapHandle)
{
    PaneFixture fixture;
    QAbstractButton *button = fixture.pane->assignButton();
    EXPECT_EQ(button->geometry(), QRect(300 - 6 - 68 - 25, 200 - 6 - 22, 25, 22));
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Assign series to pane 3"));
    const QImage image = fixture.pane->grab().toImage();
    EXPECT_GT(widgettest::countPixels(image, button->geometry(),
                                      [](QColor c) { return channelDistance(c, currentAccentColor()) < 120; }),
              10);

    fixture.port.state.preset = PaneGridPreset::single();
    fixture.settle();
    EXPECT_EQ(button->geometry().right(), 300 - 6 - 40 - 1);

    fixture.port.text = false;
    fixture.settle();
    // isVisibleTo() asks whether the button is hidden within the pane, whether or not the window
    // itself is on screen.
    EXPECT_FALSE(button->isVisibleTo(fixture.pane.get()));
}

namespace {

// The fourth constructor argument is the badge row, which the pane passes on in its request to the
// factory. When it is left out, the request carries no badge row.
TEST(AssignedPane, TheFirstSlotOfAComparisonRowAsksForItsPaneWithTheRowsBadge)
{
    widgettest::ensureApplication();
    useDefaultPreferences();
    FakeGridPort port;
    port.state.assignedSlots[4] = true;
    port.slots[4] = AssignedSlotView{};
    // Declared ahead of the factory and the panes, because the factory's lambda refers to it.
    std::vector<PaneRequest> requests;
    GridViewFactories factories;
    factories.pane = [&requests](const PaneRequest &request) -> QWidget * {
        requests.push_back(request);
        return new QWidget;
    };
    AssignedPane first(port, 4, factories, 1);
    first.refresh(5);
    AssignedPane inner(port, 4, factories);
    inner.refresh(6);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].badgeRow, 1) << "the prior row's first cell";
    EXPECT_TRUE(requests[0].assigned);
    EXPECT_EQ(requests[1].badgeRow, std::nullopt);
}

// The press that makes the slot the active one lands on the slot's pane:
// the pane must outlive the selection it causes, or the gesture it started
// goes with it. It is given the new selection and swap handle in place.
TEST(AssignedPane, SelectingTheSlotKeepsItsPaneAndRestylesIt)
{
    widgettest::ensureApplication();
    useDefaultPreferences();
    FakeGridPort port;
    port.state.assignedSlots[4] = true;
    port.slots[4] = AssignedSlotView{};
    // Counts the panes built, while restyled logs the updates made in place. Selecting the slot
    // must add to the log and leave the count at 1.
    int made = 0;
    std::vector<std::pair<QWidget *, PaneRequest>> restyled;
    GridViewFactories factories;
    factories.pane = [&made](const PaneRequest &) -> QWidget * {
        ++made;
        return new QWidget;
    };
    factories.restylePane = [&restyled](QWidget *pane, const PaneRequest &request) {
        restyled.emplace_back(pane, request);
    };
    AssignedPane slot(port, 4, factories);
    slot.refresh(5);
    ASSERT_EQ(made, 1);
    // Kept for comparison: the same pointer after the later refreshes means that the widget was
    // not replaced.
    QWidget *pane = slot.content();

    port.state.activeAssignment = 4;
    slot.refresh(5);
    ASSERT_FALSE(restyled.empty());
    EXPECT_EQ(restyled.back().first, pane);
    EXPECT_TRUE(restyled.back().second.selectedSlot);
    EXPECT_TRUE(restyled.back().second.assigned);
    EXPECT_TRUE(restyled.back().second.showsSwapHandle);
    port.state.preset = {1, 1, false};
    slot.refresh(5);
    EXPECT_FALSE(restyled.back().second.showsSwapHandle) << "one pane: nothing to swap";
    EXPECT_EQ(made, 1);
    EXPECT_EQ(slot.content(), pane);

    // Another pane of the slot's workspace is another view.
    port.slots[4].focusedPane = Pane::anatomy;
    // A change of the focused pane is not handled by restyling: the factory runs again and the
    // count goes to 2.
    slot.refresh(5);
    EXPECT_EQ(made, 2);
}

} // namespace
