// The drop target of a pane under the program's drags: the border decided at
// entry (grey, accent or none, seen in the grabbed pixels), the one drop it
// performs and the border gone afterwards.

#include "browser/ui/PaneDropTarget.h"

#include "browser/ui/DragTestEvents.h"
#include "browser/ui/WorkstationDrag.h"
#include "browser/ui/WorkstationDragSource.h"
#include "preferences/ui/WorkstationStyle.h"
#include "support/WidgetApplication.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The series and the pane drag of these tests both carry this session id.
const QUuid session = QUuid::createUuid();
const BrowserSeries series{session, BrowserSeries::Volume{QUuid::createUuid()}, false};

using widgettest::channelDistance;

// A source and a black pane side by side in one window.
struct DropFixture {
    // The application comes before the first widget member.
    bool applicationReady = (widgettest::ensureApplication(), true);
    // The window is declared before the source and the target because both take it as their parent
    // in their initialisers. Qt deletes children with their parent, so the raw pointers below need
    // no delete of their own.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    WorkstationDragSource *source = new WorkstationDragSource(window.get());
    PaneDropTarget *target = new PaneDropTarget(window.get());
    // The functions given to the target read mode and swappable when they are called, so a test
    // can change the answers after setup, even between two entries of one drag.
    SeriesDropMode mode = SeriesDropMode::assign;
    bool swappable = true;
    // These count the calls of the drop functions, so a test can tell one drop from two and a
    // series drop from a swap.
    int accepted = 0;
    int swapped = 0;

    // The functions capture this, so a fixture has to stay where it was built and must not be
    // copied or moved. With paneDrag the source offers a pane instead of a series, and the target
    // stays the same.
    explicit DropFixture(bool paneDrag = false)
    {
        widgettest::ensureApplication();
        window->resize(300, 120);
        source->setGeometry(0, 0, 60, 40);
        // The target spans x 100 to 220 and y 10 to 110 and does not overlap the source, so a
        // point lies over one of them at most. The black content gives the borders a known
        // background.
        target->setGeometry(100, 10, 120, 100);
        auto *content = new QWidget;
        content->setAutoFillBackground(true);
        QPalette palette = content->palette();
        palette.setColor(QPalette::Window, Qt::black);
        content->setPalette(palette);
        target->setContent(content);
        // The comma expressions count the call first and then return true, so the target sees each
        // drop as performed.
        target->setFunctions({[this](const BrowserSeries &) { return ++accepted, true; },
                              [this](const BrowserSeries &) { return mode; },
                              [this](const PaneDrag &) { return swappable; },
                              [this](const PaneDrag &) { return ++swapped, true; }});
        WorkstationDragSource::Config config;
        if (paneDrag) {
            config.item = WorkstationDragSource::encoder(PaneDrag{session, 1});
            config.type = WorkstationType::pane;
            config.operation = Qt::MoveAction;
        } else {
            config.item = WorkstationDragSource::encoder(series);
            config.type = WorkstationType::series;
        }
        config.name = QStringLiteral("CT");
        source->setConfig(std::move(config));
        window->show();
    }

    // The drag is one object shared by the whole program and outlives the fixture. This body runs
    // before the members are destroyed, so a drag that a test left running ends while its source
    // still exists and does not reach the next test.
    ~DropFixture() { WorkstationDrag::instance().cancel(); }

    // The first move, 4 points down, starts the drag while the pointer is still over the source.
    // The second goes to the source too, because a pressed widget keeps receiving the mouse:
    // target point (60, 50) is window point (160, 60), which is also (160, 60) in the source at
    // the origin.
    void dragOverTarget()
    {
        dragtest::press(source, {10, 10});
        dragtest::move(source, {10, 14});
        dragtest::moveOver(source, target, {60, 50});
    }

    // The colour of the target's left edge and of its middle, as drawn.
    std::pair<QColor, QColor> edgeAndMiddle() const
    {
        // Column 0 lies in the border if there is one, and (60, 50) is the centre of the 120 by
        // 100 target. Image pixels equal widget points only at a device pixel ratio of 1.
        const QImage image = target->grab().toImage();
        return {image.pixelColor(0, 50), image.pixelColor(60, 50)};
    }
};

} // namespace

TEST(PaneDropTarget, ModesDrawTheirBorders)
{
    struct Case {
        SeriesDropMode mode;
        // No colour means a refused drop: the edge stays black and the release must not count as
        // accepted.
        std::optional<QColor> border;
    };
    // The table below asks for the accent colour before the first fixture exists, so the
    // application has to be made here.
    widgettest::ensureApplication();
    const Case cases[] = {
        {SeriesDropMode::fusion, currentAccentColor()},
        {SeriesDropMode::assign, QColor(170, 170, 170)},
        {SeriesDropMode::reviewFusion, QColor(170, 170, 170)},
        {SeriesDropMode::unavailable, std::nullopt},
    };
    for (const Case &c : cases) {
        // A new fixture for each mode starts the counters at 0 and cancels the drag of the mode
        // before it.
        DropFixture fixture;
        fixture.mode = c.mode;
        fixture.dragOverTarget();
        const auto [edge, middle] = fixture.edgeAndMiddle();
        // The middle stays black in all modes: the border is drawn at the edge and does not tint
        // the content.
        EXPECT_LT(channelDistance(middle, Qt::black), 8) << int(c.mode);
        if (c.border) {
            EXPECT_LT(channelDistance(edge, *c.border), 8) << int(c.mode);
            const QImage image = fixture.target->grab().toImage();
            // Columns 0 and 1 carry the border and column 2 is content again, which fixes the
            // width at two. Row 99 is the last of the 100 rows.
            EXPECT_LT(channelDistance(image.pixelColor(1, 50), *c.border), 8) << "2 points wide";
            EXPECT_LT(channelDistance(image.pixelColor(2, 50), Qt::black), 8) << "2 points wide";
            EXPECT_LT(channelDistance(image.pixelColor(60, 99), *c.border), 8) << "bottom edge";
        } else {
            EXPECT_LT(channelDistance(edge, Qt::black), 8) << int(c.mode);
        }
        dragtest::releaseOver(fixture.source, fixture.target, {60, 50});
        EXPECT_EQ(fixture.accepted, c.border ? 1 : 0) << int(c.mode);
        // An invalid colour is how the target reports that it has no border.
        EXPECT_FALSE(fixture.target->borderColor().isValid());
        EXPECT_LT(channelDistance(fixture.edgeAndMiddle().first, Qt::black), 8) << "border gone after the drop";
    }
}

TEST(PaneDropTarget, LeavingRemovesTheBorderAndReenteringDecidesAgain)
{
    DropFixture fixture;
    fixture.dragOverTarget();
    EXPECT_TRUE(fixture.target->borderColor().isValid());
    dragtest::moveOver(fixture.source, fixture.source, {30, 20});
    EXPECT_FALSE(fixture.target->borderColor().isValid());
    // The mode changes while the pointer is outside. Grey at the first entry and accent at the
    // second show that the answer is asked for again and not kept.
    fixture.mode = SeriesDropMode::fusion;
    dragtest::moveOver(fixture.source, fixture.target, {50, 50});
    EXPECT_EQ(fixture.target->borderColor(), currentAccentColor());
    // A release outside every target drops nothing.
    dragtest::releaseOver(fixture.source, fixture.source, {30, 20});
    // The mode at this point would accept a series, so the count of 0 comes from the place of the
    // release alone.
    EXPECT_EQ(fixture.accepted, 0);
}

TEST(PaneDropTarget, PaneDragsSwapOnceOrAreRefusedWithoutBorder)
{
    DropFixture fixture(true);
    fixture.dragOverTarget();
    EXPECT_EQ(fixture.target->borderColor(), PaneDropTarget::grey());
    dragtest::releaseOver(fixture.source, fixture.target, {60, 50});
    EXPECT_EQ(fixture.swapped, 1);
    // A pane must not reach the series function, although the mode is still assign.
    EXPECT_EQ(fixture.accepted, 0);
    EXPECT_FALSE(fixture.target->borderColor().isValid());

    // A pane dropped on its own cell: canSwap refuses, and there is no series.
    fixture.swappable = false;
    fixture.dragOverTarget();
    EXPECT_FALSE(fixture.target->borderColor().isValid());
    dragtest::releaseOver(fixture.source, fixture.target, {60, 50});
    // The count still holds the swap of the first drag, so 1 means that the refused one added
    // nothing.
    EXPECT_EQ(fixture.swapped, 1);
}

TEST(PaneDropTarget, UndecodableAndForeignPayloadsAreRefused)
{
    DropFixture fixture;
    QMimeData garbage;
    // The format is the right one, but session is a number instead of an id, so decoding has to
    // fail. The target is called directly here, without a source or a running drag.
    garbage.setData(WorkstationType::series, "{\"session\": 3}");
    EXPECT_EQ(fixture.target->dragEntered(garbage), Qt::IgnoreAction);
    EXPECT_FALSE(fixture.target->borderColor().isValid());
    EXPECT_FALSE(fixture.target->dropped(garbage));

    QMimeData text;
    // This is a valid series payload offered as plain text: the format decides, and text that
    // happens to decode is not enough.
    text.setText(QString::fromUtf8(series.payload()));
    EXPECT_EQ(fixture.target->dragEntered(text), Qt::IgnoreAction);
    EXPECT_FALSE(fixture.target->dropped(text));
    EXPECT_EQ(fixture.accepted, 0);

    // The targets never take platform drags.
    EXPECT_FALSE(fixture.target->acceptDrops());
    EXPECT_FALSE(fixture.window->acceptDrops());
}
