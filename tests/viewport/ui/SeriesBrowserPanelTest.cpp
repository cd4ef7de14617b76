// The series browser column over a recording port: what its rows draw, what
// a click and a header do, and a row dragged onto a pane of the grid.

#include "browser/ui/SeriesBrowserPanel.h"

#include "browser/ui/DragTestEvents.h"
#include "browser/ui/PaneDropTarget.h"
#include "browser/ui/SeriesBrowserRow.h"
#include "browser/ui/VolumeThumbnailView.h"
#include "browser/ui/WorkstationDrag.h"
#include "browser/ui/WorkstationDragSource.h"
#include "preferences/ui/WorkstationStyle.h"
#include "support/WidgetApplication.h"
#include "viewport/ui/FakePorts.h"
#include "viewport/ui/WorkspaceScene.h"
#include "grid/ui/WorkstationGrid.h"
#include "volume/Volume.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace viewporttest;

namespace {

using widgettest::channelDistance;

// Every voxel at the window centre: the thumbnail is grey 128.
std::shared_ptr<Volume> midGrey(const QString &modality, const QString &name)
{
    // The window is 100 wide around 50, so it runs from 0 to 100 and a voxel of 50 falls half way,
    // at grey 128. The voxel count has to match the size: 4 × 4 × 3 = 48.
    Volume::Parameters p;
    p.modality = modality;
    p.name = name;
    p.size = {4, 4, 3};
    p.voxels.assign(48, 50.0f);
    auto volume = Volume::create(std::move(p));
    volume->defaultWindow = {100, 50};
    return volume;
}

// Members are destroyed in reverse order, so the panel goes before the port it was built over. The
// port has to be filled before the panel is made, since the constructor builds the first list from
// it.
struct PanelFixture {
    FakeBrowserPort port;
    std::shared_ptr<Volume> ct = midGrey(QStringLiteral("CT"), QStringLiteral("Chest"));
    std::shared_ptr<Volume> pet = midGrey(QStringLiteral("PT"), QStringLiteral("Whole body"));
    std::unique_ptr<SeriesBrowserPanel> panel;

    PanelFixture()
    {
        widgettest::ensureApplication();
        useDefaultPreferences();
        BrowserAcquisition acquisition;
        acquisition.id = QStringLiteral("A");
        acquisition.title = QStringLiteral("PET/CT");
        acquisition.volumes = {ct, pet};
        acquisition.expanded = true;
        BrowserStudy study;
        study.id = QStringLiteral("S");
        study.title = QStringLiteral("PET/CT");
        // A study with a single acquisition gets one header for both, which is why the list has
        // four items and not five.
        study.acquisitions = {acquisition};
        port.content.studies = {study};
        port.content.session = QUuid::createUuid();
        port.content.volumeCount = 2;
        // This makes the PET row the one in use; the CT row stays plain and serves as the
        // comparison.
        port.content.nuclear = pet->id;
        port.context.firstStudyID = QStringLiteral("S");
        port.context.layoutPanes = {Pane::anatomy, Pane::emission, Pane::fused, Pane::mip};
        panel = std::make_unique<SeriesBrowserPanel>(port);
        panel->resize(SeriesBrowserPanel::panelWidth, 500);
        panel->show();
        QCoreApplication::processEvents();
    }

    // The drag is a single object shared by the whole process, so one left active by a failed test
    // would carry over into the next.
    ~PanelFixture() { WorkstationDrag::instance().cancel(); }

    // Gives null for an item that is not a series row, such as the header or the divider. The
    // index itself is not checked.
    SeriesBrowserRow *row(std::size_t item) const { return qobject_cast<SeriesBrowserRow *>(panel->itemWidgets()[item]); }
};

} // namespace

TEST(SeriesBrowserPanel, RowsDrawTheirThumbnailAndInUseState)
{
    PanelFixture fixture;
    ASSERT_EQ(fixture.panel->itemWidgets().size(), 4u); // header, two rows, divider
    SeriesBrowserRow *ctRow = fixture.row(1);
    SeriesBrowserRow *petRow = fixture.row(2);
    ASSERT_NE(ctRow, nullptr);
    ASSERT_NE(petRow, nullptr);

    auto *thumbnail = ctRow->findChild<VolumeThumbnailView *>();
    ASSERT_NE(thumbnail, nullptr);
    ASSERT_FALSE(thumbnail->image().isNull());
    EXPECT_EQ(thumbnail->image().format(), QImage::Format_Grayscale8);
    const QImage ctImage = ctRow->grab().toImage();
    const QPoint centre = thumbnail->mapTo(ctRow, thumbnail->rect().center());
    EXPECT_LT(channelDistance(ctImage.pixelColor(centre), QColor(128, 128, 128)), 6);

    // The row in use has the accent fill and a stronger accent border.
    const QImage petImage = petRow->grab().toImage();
    const QColor accent = currentAccentColor();
    // The same two points are read from both rows, so the rows have to be of equal size. This one
    // lies in the fill, six pixels from the right end; the later one is in the last column, on the
    // border.
    const QPoint inside(petImage.width() - 6, petImage.height() / 2);
    const QColor plainFill = ctImage.pixelColor(inside);
    const QColor usedFill = petImage.pixelColor(inside);
    EXPECT_LT(channelDistance(usedFill, accent), channelDistance(plainFill, accent));
    const QPoint edge(petImage.width() - 1, petImage.height() / 2);
    EXPECT_LT(channelDistance(petImage.pixelColor(edge), accent), channelDistance(ctImage.pixelColor(edge), accent));
    EXPECT_LT(channelDistance(petImage.pixelColor(edge), accent), channelDistance(usedFill, accent));
}

TEST(SeriesBrowserPanel, ClickClosesTheExportTabThenShowsTheSeries)
{
    PanelFixture fixture;
    WorkstationDragSource *source = fixture.row(1)->dragSource();
    QTest::mouseClick(source, Qt::LeftButton, {}, QPoint(20, 10));
    // The order matters as much as the calls: the export tab is closed before the series is shown.
    EXPECT_EQ(fixture.port.calls, (QStringList{QStringLiteral("closeExport"), QStringLiteral("fuseVolume Chest")}));

    fixture.port.calls.clear();
    // With an assignment active, the same click places the series instead of fusing it. The
    // context is changed on the port alone, without telling the panel, so the panel has to read it
    // at the moment of the click.
    fixture.port.context.activeAssignment = 1;
    QTest::mouseClick(source, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(fixture.port.calls, (QStringList{QStringLiteral("closeExport"), QStringLiteral("placeSeries 1 PET Only")}));
}

TEST(SeriesBrowserPanel, HeaderTogglesItsStudy)
{
    PanelFixture fixture;
    // The desktop asks for reduced motion: the group closes at once.
    QApplication::setEffectEnabled(Qt::UI_General, false);
    auto *header = qobject_cast<BrowserHeader *>(fixture.panel->itemWidgets().front());
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(header->isExpanded());
    EXPECT_EQ(header->accessibleName(), QStringLiteral("PET/CT"));
    QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(20, 5));
    EXPECT_EQ(fixture.port.calls, QStringList{QStringLiteral("toggleStudy S")});
    QCoreApplication::processEvents();
    // Header and divider are what remains of the four items. The header is looked up again below
    // because the list may have been rebuilt with new widgets.
    ASSERT_EQ(fixture.panel->itemWidgets().size(), 2u);
    EXPECT_FALSE(qobject_cast<BrowserHeader *>(fixture.panel->itemWidgets().front())->isExpanded());
}

namespace {

// The total height the list gives the frames of these items.
int framesHeight(const SeriesBrowserPanel &panel, std::size_t from, std::size_t to)
{
    // The end is exclusive, so 1 to 3 covers the two rows between header and divider. A list that
    // has become shorter gives a smaller sum rather than a read past its end.
    int total = 0;
    for (std::size_t i = from; i < to && i < panel.itemFrames().size(); ++i)
        total += panel.itemFrames()[i]->height();
    return total;
}

// The animation placed at a moment, and the list laid out for it.
void seekExpansion(SeriesBrowserPanel &panel, int milliseconds)
{
    QAbstractAnimation *animation = panel.expansionAnimation();
    if (!animation)
        return;
    // Pausing first keeps the real clock from moving the animation on. Setting a time past the
    // duration still ends it: 200 is cut to 160, and the animation stops. A caller must therefore
    // ask the panel for the animation again after a seek.
    animation->pause();
    animation->setCurrentTime(milliseconds);
    QCoreApplication::processEvents();
    // A second round, since handling the first can post further layout requests.
    QCoreApplication::processEvents();
}

} // namespace

TEST(SeriesBrowserPanel, WithReducedMotionTheListIsFinalRightAfterTheClick)
{
    PanelFixture fixture;
    // The effect switch belongs to the application and not to the fixture, so a test that depends
    // on it has to set it itself.
    QApplication::setEffectEnabled(Qt::UI_General, false);
    auto *header = qobject_cast<BrowserHeader *>(fixture.panel->itemWidgets().front());
    ASSERT_NE(header, nullptr);
    QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(20, 5));
    // No event loop turn in between.
    EXPECT_EQ(fixture.panel->itemWidgets().size(), 2u);
    EXPECT_EQ(fixture.panel->expansionAnimation(), nullptr);
    // The first click changed the list, so the old header pointer must not be used for the second.
    header = qobject_cast<BrowserHeader *>(fixture.panel->itemWidgets().front());
    QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(20, 5));
    EXPECT_EQ(fixture.panel->itemWidgets().size(), 4u);
    EXPECT_EQ(fixture.panel->expansionAnimation(), nullptr);
}

TEST(SeriesBrowserPanel, GroupsGrowAndShrinkOverTheAnimation)
{
    PanelFixture fixture;
    QApplication::setEffectEnabled(Qt::UI_General, true);
    SeriesBrowserPanel &panel = *fixture.panel;
    ASSERT_EQ(panel.itemWidgets().size(), 4u);
    // The full height of the two rows, taken before anything moves; the later heights are measured
    // against it.
    const int open = framesHeight(panel, 1, 3);
    ASSERT_GT(open, 0);

    // Closing: the two rows shrink before they go.
    QTest::mouseClick(qobject_cast<BrowserHeader *>(panel.itemWidgets().front()), Qt::LeftButton, {}, QPoint(20, 5));
    ASSERT_NE(panel.expansionAnimation(), nullptr);
    EXPECT_EQ(panel.expansionAnimation()->duration(), 160);
    // 80 of 160 ms is the midpoint, where a symmetric curve has covered half the way. The check
    // allows a tenth of the full height for rounding and layout.
    seekExpansion(panel, 80);
    ASSERT_EQ(panel.itemWidgets().size(), 4u) << "the leaving rows stay while they shrink";
    const int half = framesHeight(panel, 1, 3);
    EXPECT_GT(half, 0);
    EXPECT_LT(half, open);
    EXPECT_NEAR(half, open / 2.0, open * 0.1) << "half way along the symmetric curve";
    // Past the end, so the animation finishes and the two rows are finally removed.
    seekExpansion(panel, 200);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel.expansionAnimation(), nullptr);
    ASSERT_EQ(panel.itemWidgets().size(), 2u);
    EXPECT_FALSE(qobject_cast<BrowserHeader *>(panel.itemWidgets().front())->isExpanded());

    // Opening: the new rows grow from nothing.
    QTest::mouseClick(qobject_cast<BrowserHeader *>(panel.itemWidgets().front()), Qt::LeftButton, {}, QPoint(20, 5));
    // Opening runs the other way round from closing: the rows are in the list at once, with a
    // fraction of 0, and then grow. Closing keeps them until its end.
    ASSERT_EQ(panel.itemWidgets().size(), 4u);
    ASSERT_NE(panel.expansionAnimation(), nullptr);
    EXPECT_EQ(panel.itemFrames()[1]->fraction(), 0.0);
    seekExpansion(panel, 80);
    const int growing = framesHeight(panel, 1, 3);
    EXPECT_GT(growing, 0);
    EXPECT_LT(growing, open);
    seekExpansion(panel, 200);
    EXPECT_EQ(panel.expansionAnimation(), nullptr);
    EXPECT_EQ(framesHeight(panel, 1, 3), open);
    EXPECT_EQ(panel.itemFrames()[1]->fraction(), 1.0);
    QApplication::setEffectEnabled(Qt::UI_General, false);
}

TEST(SeriesBrowserPanel, EmptyWorkspaceSaysSo)
{
    // Without the fixture nothing else creates the application, which has to exist before the
    // first widget.
    widgettest::ensureApplication();
    FakeBrowserPort port;
    SeriesBrowserPanel panel(port);
    // The model is complete after construction; the panel is neither shown nor given an event loop
    // turn.
    EXPECT_TRUE(panel.model().showsEmptyText);
    EXPECT_EQ(panel.model().seriesCount, QStringLiteral("0"));
    EXPECT_TRUE(panel.itemWidgets().empty());
}

TEST(SeriesBrowserPanel, RowDraggedOntoAPaneDropsTheSeriesThere)
{
    PanelFixture fixture;
    FakeGridPort gridPort;
    // Panel and grid share one session, so the series the row carries belongs to the workspace the
    // grid shows. The comparison at the end checks that session too.
    gridPort.state.browserSession = fixture.port.content.session;
    WorkstationGrid grid(gridPort, GridViewFactories{});
    grid.resize(401, 201);
    grid.show();

    WorkstationDragSource *source = fixture.row(2)->dragSource();
    dragtest::press(source, {20, 10});
    // Three pixels from the press are enough to turn it into a drag. This is asserted before the
    // pointer goes to the grid, as the steps after it mean nothing without an active drag.
    dragtest::move(source, {23, 10});
    ASSERT_TRUE(WorkstationDrag::instance().isActive());
    PaneDropTarget *fused = grid.cell(2);
    dragtest::moveOver(source, fused, {40, 40});
    // The border is the pane's answer to a hovering drag: grey while the pointer is over it, and
    // no valid colour once the drop is done.
    EXPECT_EQ(fused->borderColor(), PaneDropTarget::grey());
    dragtest::releaseOver(source, fused, {40, 40});
    EXPECT_EQ(gridPort.calls, QStringList{QStringLiteral("dropSeries 2 Fused PET/CT")});
    ASSERT_TRUE(gridPort.lastSeries);
    // The pane receives the volume by its identifier together with the session, so this also shows
    // that the PET row was dragged and not the CT row above it.
    EXPECT_EQ(*gridPort.lastSeries,
              (BrowserSeries{fixture.port.content.session, BrowserSeries::Volume{fixture.pet->id}, false}));
    EXPECT_FALSE(fused->borderColor().isValid());
    // The drag clicked nothing.
    EXPECT_TRUE(fixture.port.calls.isEmpty());
}
