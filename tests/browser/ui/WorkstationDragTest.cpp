// The drag source over a view and the program's own drag: clicks, the
// threshold, the modifier read at the threshold, the label window and the
// one format a target receives.

#include "browser/ui/WorkstationDrag.h"
#include "browser/ui/WorkstationDragSource.h"

#include "browser/BrowserSeries.h"
#include "browser/ui/DragTestEvents.h"
#include "preferences/ui/WorkstationStyle.h"
#include "support/WidgetApplication.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

const QUuid session = QUuid::createUuid();
// The last value leaves fusionOnly false, which the tests rely on to tell this item from the
// modified one.
const BrowserSeries plain{session, BrowserSeries::Volume{QUuid::createUuid()}, false};

// A source of 100 by 40 points in a shown window, with its clicks counted. The click function
// captures this, so the fixture must not be copied or moved.
struct SourceFixture {
    // The application comes before the first widget member.
    bool applicationReady = (widgettest::ensureApplication(), true);
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // The window owns the source as its child. A test may still delete the source itself, because
    // a deleted child leaves its parent's list and is not deleted again with the window.
    WorkstationDragSource *source = new WorkstationDragSource(window.get());
    int clicks = 0;

    explicit SourceFixture(bool withModified, bool withClick = true)
    {
        widgettest::ensureApplication();
        window->resize(200, 100);
        source->setGeometry(20, 20, 100, 40);
        WorkstationDragSource::Config config;
        config.item = WorkstationDragSource::encoder(plain);
        config.type = WorkstationType::series;
        config.name = QStringLiteral("Chest CT");
        if (withClick)
            config.click = [this] { ++clicks; };
        if (withModified) {
            // The modified item is a copy that differs only in fusionOnly, so that one flag tells
            // which item a drag carried.
            BrowserSeries fusion = plain;
            fusion.fusionOnly = true;
            config.modifiedItem = WorkstationDragSource::encoder(fusion);
        }
        source->setConfig(std::move(config));
        window->show();
    }

    // Some tests end with the button still held. Cancelling here ends that drag before the window
    // and the source are destroyed and keeps it out of the next test.
    ~SourceFixture() { WorkstationDrag::instance().cancel(); }

    // Decodes what a target would receive from the running drag. The result is empty when the drag
    // has no data, so tests assert it before they read fusionOnly.
    std::optional<BrowserSeries> dragged() const
    {
        const QMimeData *data = WorkstationDrag::instance().data();
        if (!data)
            return std::nullopt;
        return BrowserSeries::fromPayload(data->data(WorkstationType::series));
    }
};

} // namespace

TEST(WorkstationDragSource, ShortMovementClicksOnceAndLongerDrags)
{
    SourceFixture fixture(false);
    dragtest::press(fixture.source, {10, 10});
    // A move of 2.9 points stays under the threshold of 3, so the release still counts as a click.
    dragtest::move(fixture.source, {12.9, 10});
    EXPECT_FALSE(WorkstationDrag::instance().isActive());
    dragtest::release(fixture.source, {12.9, 10});
    EXPECT_EQ(fixture.clicks, 1);

    dragtest::press(fixture.source, {10, 10});
    // Exactly 3 points already start the drag: the threshold itself belongs to dragging.
    dragtest::move(fixture.source, {10, 13});
    EXPECT_TRUE(WorkstationDrag::instance().isFrom(fixture.source));
    dragtest::release(fixture.source, {10, 13});
    EXPECT_FALSE(WorkstationDrag::instance().isActive());
    EXPECT_EQ(fixture.clicks, 1); // the release that ended the drag clicked nothing

    // Released outside the source: no click.
    dragtest::press(fixture.source, {98, 10});
    // The pointer moves 2.5 points, too few for a drag, but ends at x 100.5, beyond the source's
    // width of 100. The missing click is therefore due to the place of the release, not to the
    // distance.
    dragtest::release(fixture.source, {100.5, 10});
    EXPECT_EQ(fixture.clicks, 1);
}

TEST(WorkstationDragSource, AltAtTheThresholdCarriesTheModifiedItem)
{
    SourceFixture fixture(true);
    dragtest::press(fixture.source, {10, 10});
    dragtest::move(fixture.source, {11, 10}); // Alt pressed only after the press
    // The first move covers 1 point without Alt and decides nothing. This one is 4 points from the
    // press and crosses the threshold, so its modifiers choose the item.
    dragtest::move(fixture.source, {14, 10}, Qt::LeftButton, Qt::AltModifier);
    ASSERT_TRUE(fixture.dragged());
    EXPECT_TRUE(fixture.dragged()->fusionOnly);
    dragtest::release(fixture.source, {14, 10});

    // A second drag from the same source without Alt carries the plain item, so the earlier choice
    // is not kept.
    dragtest::press(fixture.source, {10, 10});
    dragtest::move(fixture.source, {14, 10});
    ASSERT_TRUE(fixture.dragged());
    EXPECT_FALSE(fixture.dragged()->fusionOnly);
    dragtest::release(fixture.source, {14, 10});

    // The right button always carries the modified item, and never clicks.
    dragtest::press(fixture.source, {10, 10}, Qt::RightButton);
    dragtest::move(fixture.source, {10, 20}, Qt::RightButton);
    ASSERT_TRUE(fixture.dragged());
    EXPECT_TRUE(fixture.dragged()->fusionOnly);
    dragtest::release(fixture.source, {10, 20}, Qt::RightButton);
    // A press and release in place would click with the left button. Here the count must stay 0.
    dragtest::press(fixture.source, {10, 10}, Qt::RightButton);
    dragtest::release(fixture.source, {10, 10}, Qt::RightButton);
    EXPECT_EQ(fixture.clicks, 0);
}

TEST(WorkstationDragSource, RightDragWithoutModifiedItemDoesNothing)
{
    // Without a modified item a right drag has nothing to carry, so even 20 points start no drag.
    SourceFixture fixture(false);
    dragtest::press(fixture.source, {10, 10}, Qt::RightButton);
    dragtest::move(fixture.source, {30, 10}, Qt::RightButton);
    EXPECT_FALSE(WorkstationDrag::instance().isActive());
    dragtest::release(fixture.source, {30, 10}, Qt::RightButton);
    EXPECT_EQ(fixture.clicks, 0);

    // An Alt drag carries the plain item.
    dragtest::press(fixture.source, {10, 10});
    // Alt falls back on the plain item where the right button gives up. No release follows, and
    // the fixture's destructor ends this drag.
    dragtest::move(fixture.source, {20, 10}, Qt::LeftButton, Qt::AltModifier);
    ASSERT_TRUE(fixture.dragged());
    EXPECT_FALSE(fixture.dragged()->fusionOnly);
}

TEST(WorkstationDrag, OneFormatAndALabelThatFollowsThePointer)
{
    SourceFixture fixture(false);
    dragtest::press(fixture.source, {10, 10});
    dragtest::move(fixture.source, {10, 20});
    const QMimeData *data = WorkstationDrag::instance().data();
    ASSERT_NE(data, nullptr);
    // A single format keeps other programs' text or file formats out of the payload, and a target
    // needs to look for this one only.
    EXPECT_EQ(data->formats(), QStringList{WorkstationType::series});
    EXPECT_EQ(BrowserSeries::fromPayload(data->data(WorkstationType::series)), plain);

    const DragLabel *label = WorkstationDrag::instance().label();
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible());
    EXPECT_TRUE(label->windowFlags().testFlag(Qt::ToolTip));
    // The offset from the pointer is not fixed by this test, so only the difference is compared:
    // from (10, 20) to (50, 30) is 40 right and 10 down. The same label pointer is read after the
    // move, so the label has to be moved and not made anew.
    const QPoint before = label->pos();
    dragtest::move(fixture.source, {50, 30});
    EXPECT_EQ(label->pos() - before, QPoint(40, 10));
}

TEST(WorkstationDrag, LabelIsTextPlusMarginsAtMost260)
{
    // Font metrics need a running application, and this test has no fixture to create it.
    widgettest::ensureApplication();
    const QFont font = workstationFont({workstationFontFamily, 12});
    const double advance = QFontMetricsF(font).horizontalAdvance(QStringLiteral("Pane 3"));
    // The width is the text's advance rounded up plus 16, at most 260. An advance of 36.2 would
    // give 37 + 16 = 53. The font above has to be the one the label uses, or the widths differ.
    EXPECT_EQ(DragLabel::sizeFor(QStringLiteral("Pane 3")),
              QSize(int(std::min(260.0, std::ceil(advance) + 16)), 24));
    EXPECT_LT(DragLabel::sizeFor(QStringLiteral("Pane 3")).width(), 260);
    // The text may take 244 points before the limit applies, so 200 letters reach it as soon as
    // each is wider than 1.22 points.
    EXPECT_EQ(DragLabel::sizeFor(QString(200, u'W')), QSize(260, 24));
}

TEST(WorkstationDrag, EscapeAndAVanishingSourceEndTheDrag)
{
    SourceFixture fixture(false);
    dragtest::press(fixture.source, {10, 10});
    dragtest::move(fixture.source, {10, 20});
    ASSERT_TRUE(WorkstationDrag::instance().isActive());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The key goes to the window and not to the source, so the drag has to notice Escape wherever
    // in the program it arrives.
    QApplication::sendEvent(fixture.window.get(), &escape);
    EXPECT_FALSE(WorkstationDrag::instance().isActive());
    EXPECT_EQ(WorkstationDrag::instance().label(), nullptr);

    dragtest::press(fixture.source, {10, 10});
    dragtest::move(fixture.source, {10, 20});
    ASSERT_TRUE(WorkstationDrag::instance().isActive());
    // The source disappears in the middle of its drag, so it can send neither a further move nor
    // the release that would end it.
    delete fixture.source;
    fixture.source = nullptr;
    // The drag is moved directly, since no widget is left to send the event to. By this move at
    // the latest it must find its source gone and end instead of using it.
    WorkstationDrag::instance().move(QPoint(5, 5));
    EXPECT_FALSE(WorkstationDrag::instance().isActive());
}
