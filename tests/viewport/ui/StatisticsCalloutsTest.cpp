// The statistics cards over panes, drawn offscreen: the region card's panel
// and texts, when a region card computes its statistics, and the cards of a
// projection with their places, collapsed states and leaders.

#include "viewport/ui/MIPRegionStatistics.h"
#include "viewport/ui/MeasurementCardContent.h"
#include "viewport/ui/RegionCallout.h"

#include "measure/ui/MeasurementColor.h"
#include "viewport/ui/WorkspaceScene.h"
#include "volume/SUVNormalizations.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "support/EventLoop.h"
#include "support/WidgetApplication.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>

namespace {

using namespace testloop;

// The condition never holds, so the event loop runs for the whole time limit. Tests call this
// before checking that something did not happen, or to let a finished computation's result reach
// its card.
void settle()
{
    spinUntil([] { return false; }, 100);
}

// A small uniform volume, 8 × 8 × 4 voxels all equal to 1. Only modality, unit and normalizations
// vary, since those are what the cards react to in these tests.
std::shared_ptr<Volume> volume(const QString &modality, const QString &unit,
                               std::optional<SUVNormalizations> normalizations = std::nullopt)
{
    Volume::Parameters p;
    p.modality = modality;
    p.unit = unit;
    p.frame = QStringLiteral("1.2.3");
    p.study = QStringLiteral("1.2.840.1");
    p.size = {8, 8, 4};
    // One value per voxel: the count has to follow the size set above, 8 · 8 · 4 = 256.
    p.voxels.assign(8 * 8 * 4, 1.0f);
    p.normalizations = normalizations;
    p.metalSliceIndices = std::vector<std::int64_t>{};
    return Volume::create(std::move(p));
}

// A volume mark lying in the plane with normal z, its second point 2 along x from the centre. The
// one number serves as both the mark's number and its series number; callers pass 1 and 2 to get
// marks of different colours.
ImageMeasurement sphere(std::int64_t number, Vec3 centre = {3.5f, 3.5f, 1.5f})
{
    ImageMeasurement mark;
    mark.tool = DrawTool::voi;
    mark.normal = {0, 0, 1};
    mark.a = centre;
    mark.b = centre + Vec3{2, 0, 0};
    mark.number = number;
    mark.seriesNumber = number;
    return mark;
}

QColor at(const QImage &image, int x, int y)
{
    return image.pixelColor(x, y);
}

// Compares channel by channel and ignores alpha. Each channel may differ by up to the tolerance,
// which leaves room for anti-aliasing.
bool near(QColor a, QColor b, int tolerance = 40)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The widget painted over a plain background.
QImage rendered(QWidget &widget, QColor background)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(background);
    // DrawChildren alone leaves out DrawWindowBackground, so the widget's own background is not
    // painted and the filled colour shows wherever the widget draws nothing or draws
    // translucently. The pixel checks depend on that.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// --- Card content ----------------------------------------------------------------------

TEST(MeasurementCardContentTest, CollapsedCardIsADarkPanelFramedInTheMarkColour)
{
    viewporttest::useDefaultPreferences();
    StatisticsCard card;
    card.mark = sphere(1);
    // The card counts as collapsed because its own pane, set on the next line, is in this list.
    // That gives it the 110 × 22 size asserted below.
    card.mark.collapsedStatisticsPanes = {Pane::axial};
    card.pane = Pane::axial;
    ASSERT_EQ(card.size(), QSizeF(110, 22));
    MeasurementCardContent content;
    content.setContent(card, true, QStringLiteral("SUVbw"), {{"Mean", "1.2"}});
    content.resize(110, 22);
    const QImage image = rendered(content, Qt::blue);

    const QColor orange = measurementColor(card.mark);
    // Row 11 is halfway down the 22 pixel height, clear of the rounded corners, so the first and
    // last columns there show the border alone.
    EXPECT_TRUE(near(at(image, 0, 11), orange)) << at(image, 0, 11).name().toStdString();
    EXPECT_TRUE(near(at(image, 109, 11), orange));
    // Black at 0.88 over blue inside; the rounded corner lets the blue through.
    EXPECT_TRUE(near(at(image, 4, 18), QColor(0, 0, 31), 12)) << at(image, 4, 18).name().toStdString();
    // Inside the panel blue is down to about 255 · 0.12 ≈ 31, so a value above 150 in the corner
    // means the panel does not reach it.
    EXPECT_GT(at(image, 0, 0).blue(), 150);
    EXPECT_EQ(content.accessibilityValue(), "Collapsed · SUVbw");
    EXPECT_EQ(content.accessibleName(), card.mark.label() + " statistics");
}

TEST(MeasurementCardContentTest, UnselectedBorderIsThinnerAndFainter)
{
    viewporttest::useDefaultPreferences();
    StatisticsCard card;
    card.mark = sphere(2);
    // No collapsed pane is set on this mark, so the card is expanded and takes this size.
    card.expandedContentSize = {138, 110};
    MeasurementCardContent content;
    content.setContent(card, false, QStringLiteral("HU"), {{"Mean", "1.2"}, {"Max", "3.4"}});
    content.resize(138, 110);
    const QImage unselected = rendered(content, Qt::black);
    // The same widget is drawn again with only the selected flag changed, so any difference
    // between the two images comes from the selection.
    content.setContent(card, true, QStringLiteral("HU"), {{"Mean", "1.2"}, {"Max", "3.4"}});
    const QImage selected = rendered(content, Qt::black);
    const QColor green = measurementColor(card.mark); // (0.63, 1, 0.2)
    EXPECT_TRUE(near(at(selected, 0, 60), green, 30));
    // Over black, a thinner or more transparent stroke leaves a smaller green value in the edge
    // column. Only the order of the two is checked, not the exact fading.
    EXPECT_LT(at(unselected, 0, 60).green(), at(selected, 0, 60).green());
    // An expanded card reads its rows out as label and value pairs, whereas a collapsed one gives
    // its state and unit.
    EXPECT_EQ(content.accessibilityValue(), "Mean 1.2, Max 3.4");
    EXPECT_EQ(content.title(), card.mark.label());
}

TEST(MeasurementCardContentTest, EveryRowOfAnSUVAndAnHUCardReadsWholeInTheCardFont)
{
    viewporttest::useDefaultPreferences();
    // Every length below is multiplied by this factor, so the test holds for whatever size the
    // card font has, as long as it does not shrink the card.
    const double k = MeasurementCardContent::fontScale();
    ASSERT_GE(k, 1);
    StatisticsCard card;
    card.mark = sphere(1);
    card.expandedContentSize = StatisticsCard::referenceSize * k;
    const std::vector<StatisticRow> suv{{"Volume", "4188.79 mm³"}, {"SUVmax", "12.53 SUVbw"},
                                        {"SUVmean", "10.34 SUVbw"}, {"SUVpeak", "11.82 SUVbw"},
                                        {"MTV", "4.19 cm³"},        {"TLG", "123.17 g"}};
    const std::vector<StatisticRow> hu{{"Volume", "4188.79 mm³"}, {"Mean", "494.74 HU"}, {"Median", "40.00 HU"},
                                       {"SD", "479.33 HU"},       {"Min", "-1000.00 HU"}, {"Max", "1200.00 HU"},
                                       {"Sum", "2193320.00 HU"}};
    for (const auto &[unit, rows] : {std::pair{QStringLiteral("SUVbw"), suv}, std::pair{QStringLiteral("HU"), hu}}) {
        MeasurementCardContent content;
        content.setContent(card, true, unit, rows);
        content.resize(card.expandedContentSize.toSize());
        // Taken after the resize, so that the rows are placed for the card's real size.
        const StatisticsCardLayout::Layout placed = content.layout();
        ASSERT_EQ(placed.rows.size(), rows.size()) << unit.toStdString();
        EXPECT_TRUE(placed.title.fits);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_TRUE(placed.rows[i].label.fits) << rows[i].label.toStdString();
            EXPECT_TRUE(placed.rows[i].value.fits) << rows[i].value.toStdString();
            // The last row has to leave a bottom padding of 4 · k; the tiny addition absorbs
            // floating point rounding.
            EXPECT_LE(placed.rows[i].value.rect.bottom(), card.expandedContentSize.height() - 4 * k + 1e-9);
        }
        // Drawn: text reaches the inner edge on the right, and nothing but the
        // dark panel lies between that edge and the border.
        const QImage image = rendered(content, Qt::blue);
        // Text may extend up to 7 · k from the right edge. Rounding down keeps a partly covered
        // column out of the strip that must stay dark.
        const int innerRight = int(std::floor(image.width() - 7 * k));
        // Looks at red and green only, because the blue background shines through the translucent
        // panel and must not count as text.
        const auto bright = [](QColor c) { return c.red() > 110 || c.green() > 110; };
        // The strip starts just right of the text edge and stops 3 columns short of the card's
        // edge, leaving those to the border. With a width of 138 and k = 1, innerRight is 131 and
        // the strip covers columns 132 to 134. Top and bottom are cut by 4 · k each.
        const QRect margin(innerRight + 1, int(4 * k), image.width() - 3 - innerRight - 1, image.height() - int(8 * k));
        EXPECT_EQ(widgettest::countPixels(image, margin, bright), 0) << unit.toStdString();
        // The 12 columns just left of the text edge must hold some text. Without this check, a
        // card that drew no text at all would pass the one above.
        EXPECT_GT(widgettest::countPixels(image, QRect(innerRight - 12, margin.top(), 12, margin.height()), bright), 20)
            << unit.toStdString();
    }
}

// --- Region callout sampling ----------------------------------------------------------------

// A computation that counts its runs, records what it was given and waits
// until the test lets it finish. Its mean is the region's centre x.
struct Gate {
    // Guards open and thresholds, which the pool threads and the test thread share. The two
    // counters are atomic, so a test can poll them without taking the lock.
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    std::atomic<int> runs{0};
    std::atomic<int> finished{0};
    std::vector<float> thresholds;

    // The returned function keeps a pointer to this gate, so the gate must outlive every
    // computation. TearDown sees to that by waiting for the pool.
    RegionCallout::Compute compute()
    {
        return [this](const Volume &, const Region &region, bool, float threshold, std::stop_token) {
            std::unique_lock guard(lock);
            // Counted before the wait, so a test can see that a computation has started while it
            // is still held.
            ++runs;
            thresholds.push_back(threshold);
            // Waiting gives up the lock, which lets further computations enter and be counted
            // while this one is held. If the gate is already open, it passes straight through.
            changed.wait(guard, [this] { return open; });
            Measurements result;
            result.distribution = RegionStatistics{.count = 1, .mean = region.center.x, .maximum = 3};
            // Raised before the result is returned, so seeing this count does not mean the card
            // has the values yet. Tests settle afterwards for that reason.
            ++finished;
            return result;
        };
    }
    // The gate stays open for later computations too, until hold is called.
    void release()
    {
        std::lock_guard guard(lock);
        open = true;
        changed.notify_all();
    }
    // Stops only computations that have not yet passed the wait; one that is already through runs
    // to its end.
    void hold()
    {
        std::lock_guard guard(lock);
        open = false;
    }
};

class RegionCalloutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        viewporttest::useDefaultPreferences();
        // The gate holds up to three computations at once, each on a thread of
        // the global pool, which has only as many threads as the machine has
        // cores: on two cores the third would never start.
        QThreadPool *pool = QThreadPool::globalInstance();
        // Kept so that TearDown can restore it: the global pool is shared by all tests in the
        // process.
        poolThreads = pool->maxThreadCount();
        pool->setMaxThreadCount(std::max(poolThreads, 4));
    }
    void TearDown() override
    {
        // Must come before waitForDone, which would otherwise block forever on a computation still
        // held at the gate. The wait in turn keeps the gate alive until the last computation has
        // left it.
        gate.release();
        QThreadPool::globalInstance()->waitForDone();
        QThreadPool::globalInstance()->setMaxThreadCount(poolThreads);
    }

    // Builds a complete set of inputs for mark 1. The region is taken from the mark itself, so the
    // two agree, and calling this again with the same arguments describes the same region.
    RegionCallout::Inputs inputs(const std::shared_ptr<Volume> &shownVolume, float threshold,
                                 Vec3 centre = {3.5f, 3.5f, 1.5f})
    {
        RegionCallout::Inputs in;
        in.card.mark = sphere(1, centre);
        in.region = *in.card.mark.region();
        in.volume = shownVolume;
        in.threshold = threshold;
        return in;
    }
    std::unique_ptr<RegionCallout> callout(StationConfiguration station = StationConfiguration::defaults())
    {
        // The callout has no parent widget, so the unique_ptr is its sole owner. The station is
        // captured by value and stays valid after this function returns.
        return std::make_unique<RegionCallout>(nullptr, gate.compute(), [station] { return station; });
    }

    Gate gate;
    int poolThreads = 0;
};

TEST_F(RegionCalloutTest, ThresholdChangesRecomputeOnlySUVCards)
{
    const auto ct = volume("CT", "HU");
    auto card = callout();
    gate.release();
    card->setInputs(inputs(ct, 2.5f));
    ASSERT_TRUE(spinUntil([&] { return card->values().has_value(); }));
    card->setInputs(inputs(ct, 4.0f));
    // Gives an unwanted second computation time to start; without it the count below would pass
    // too early.
    settle();
    EXPECT_EQ(gate.runs, 1);
    EXPECT_TRUE(card->values());

    const auto pet = volume("PT", "SUVbw");
    // This second callout shares the gate, so the count goes on: run 1 was the CT card, run 2 is
    // this card's first computation and run 3 the one for the changed threshold.
    auto suv = callout();
    suv->setInputs(inputs(pet, 2.5f));
    ASSERT_TRUE(spinUntil([&] { return suv->values().has_value(); }));
    // Closed only after the first values have arrived, so that the next computation is held and
    // the card can be observed while it has none.
    gate.hold();
    suv->setInputs(inputs(pet, 4.0f));
    ASSERT_TRUE(spinUntil([&] { return gate.runs == 3; }));
    // The old values belong to the old threshold, so they are dropped as soon as it changes, and
    // the rows show a dash until the new ones arrive.
    EXPECT_FALSE(suv->values());
    const auto &rows = suv->content()->metrics();
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const StatisticRow &row) { return row.value == "—"; }));
    gate.release();
    EXPECT_TRUE(spinUntil([&] { return suv->values().has_value(); }));
}

TEST_F(RegionCalloutTest, MovingARegionMidComputationShowsOnlyTheFinalValues)
{
    const auto pet = volume("PT", "SUVbw");
    auto card = callout();
    // The gate starts closed, so none of these computations can finish before the next move. All
    // three are pending together, and the order in which they end is left to the threads.
    card->setInputs(inputs(pet, 2.5f, {1, 1, 1.5f}));
    card->setInputs(inputs(pet, 2.5f, {2, 2, 1.5f}));
    card->setInputs(inputs(pet, 2.5f, {6, 6, 1.5f}));
    ASSERT_TRUE(spinUntil([&] { return gate.runs == 3; }));
    gate.release();
    ASSERT_TRUE(spinUntil([&] { return gate.finished == 3; }));
    settle();
    const auto values = card->values();
    ASSERT_TRUE(values && values->distribution);
    // The gate returns the region's centre x as the mean, so 6 identifies the last position; 1 or
    // 2 would be a result from an earlier one.
    EXPECT_EQ(values->distribution->mean, 6);
}

TEST_F(RegionCalloutTest, StoredValuesShowAtOnceAndComputeNothing)
{
    const auto pet = volume("PT", "SUVbw");
    auto card = callout();
    RegionCallout::Inputs in = inputs(pet, 2.5f);
    in.usesStoredValues = true;
    in.card.mark.stats.distribution = RegionStatistics{.count = 4, .mean = 1.5, .maximum = 2};
    card->setInputs(in);
    // Checked without running the event loop in between: stored values must be there when
    // setInputs returns.
    ASSERT_TRUE(card->values());
    EXPECT_EQ(card->values()->distribution->mean, 1.5);
    // A new threshold makes a computing SUV card start again, but must not do so for a card with
    // stored values.
    in.threshold = 3;
    card->setInputs(in);
    settle();
    EXPECT_EQ(gate.runs, 0);
}

TEST_F(RegionCalloutTest, ANaNThresholdComputesOncePerKeyAndShowsNothing)
{
    const auto pet = volume("PT", "SUVbw");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto card = callout();
    gate.release();
    card->setInputs(inputs(pet, nan));
    ASSERT_TRUE(spinUntil([&] { return gate.finished == 1; }));
    settle();
    // NaN is not equal to itself, so a plain comparison of the old and new threshold would see a
    // change on each call and compute every time. The count must stay at 1.
    card->setInputs(inputs(pet, nan));
    card->setInputs(inputs(pet, nan));
    settle();
    EXPECT_EQ(gate.runs, 1);
    // Empty although the gate did return a distribution.
    EXPECT_FALSE(card->values());
    // Moving the centre changes the key even though the threshold is still NaN, so exactly one
    // more computation runs.
    card->setInputs(inputs(pet, nan, {2, 2, 1.5f}));
    settle();
    EXPECT_EQ(gate.runs, 2);
}

TEST_F(RegionCalloutTest, TheComputationGetsTheStoredThreshold)
{
    const auto pet = volume("PT", "SUVbw", SUVNormalizations(0.8f, std::nullopt));
    StationConfiguration station = StationConfiguration::defaults();
    station.normalization = QStringLiteral("SUVlbm / SUL");
    const Volume::DisplayUnit unit = pet->displayUnit(station.normalization);
    ASSERT_EQ(unit.unit, "SUL");
    ASSERT_FLOAT_EQ(unit.scale, 0.8f);
    auto card = callout(station);
    gate.release();
    card->setInputs(inputs(pet, 2.5f));
    ASSERT_TRUE(spinUntil([&] { return gate.finished == 1; }));
    // The vector is written on a pool thread, so it is read under the same lock.
    std::lock_guard guard(gate.lock);
    // The threshold is entered in the displayed unit and divided by that unit's scale before it is
    // passed on: 2.5 / 0.8 = 3.125.
    EXPECT_FLOAT_EQ(gate.thresholds[0], 3.125f);
}

// --- Projection cards --------------------------------------------------------------------------

class MIPRegionStatisticsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        viewporttest::useDefaultPreferences();
        model = std::make_unique<Workspace>();
        model->nuclear.set(pet);
        // Low in the pane: what the marks take over a turn of the
        // projection lies below the cards' column.
        for (std::int64_t n : {1, 2}) {
            // The marks sit at x = -60 and x = -120, both at y = 110. With the pane's centre at
            // (200, 150), they project to (140, 260) and (80, 260).
            ImageMeasurement mark = sphere(n, {-60.0f * float(n), 110, 0});
            mark.targetVolume = pet;
            mark.stats.distribution = RegionStatistics{.count = 8, .mean = 2, .maximum = 12.3};
            marks.push_back(mark);
        }
        host.resize(400, 300);
        layer = new MIPRegionStatistics(model.get(), &host, [] { return StationConfiguration::defaults(); });
        layer->setGeometry(0, 0, 400, 300);
        // Counts the requests to store a card's state, so tests can tell a lasting change from a
        // mere click or a tiny movement.
        layer->storeCallout = [this](const QUuid &) { ++stores; };
        showMarks();
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }

    // The marks as the study's notes and the layer's inputs, in their order,
    // on a 400 × 300 projection.
    void showMarks()
    {
        std::map<QUuid, PatientNotes::Entry> entries;
        MIPRegionStatistics::Inputs in;
        for (std::size_t i = 0; i < marks.size(); ++i) {
            entries[marks[i].id] = PatientNotes::Entry{model.get(), marks[i], std::int64_t(i)};
            // Added in the order of marks, which is what lets the tests pair cards()[i] with
            // marks[i].
            in.entries.push_back(entries[marks[i].id]);
        }
        // The workspace and the layer get the same entries, because the tests act on the layer and
        // then read selection, anchors and collapsed cards from the workspace.
        model->marks().patientNotes->setEntries(entries);
        in.volume = pet;
        // The axes match x and y, and the camera's size equals the pane's, so one unit in the
        // volume's frame is one pixel on the projection.
        in.camera.right = {1, 0, 0};
        in.camera.down = {0, 1, 0};
        in.camera.normal = {0, 0, 1};
        in.camera.size = QSizeF(400, 300);
        layer->setInputs(in);
    }

    // Finds a callout by the label its accessible name starts with. Any id other than the first
    // mark's is taken to be the second's. Returns null if there is no such callout, and tests look
    // the callout up again after a click instead of keeping the pointer.
    MIPCallout *calloutOf(const QUuid &id)
    {
        for (MIPCallout *callout : layer->callouts())
            if (callout->accessibleName().startsWith(marks[id == marks[0].id ? 0 : 1].label()))
                return callout;
        return nullptr;
    }
    // Delivers the event directly and synchronously, so its effects can be checked on the next
    // line. The left button is always the one that changes; buttons holds those still down
    // afterwards, which is none on a release.
    void send(QWidget *widget, QEvent::Type type, QPointF local, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers modifiers = {})
    {
        const QPointF scene = widget->mapTo(widget->window(), local);
        QMouseEvent event(type, local, scene, widget->mapToGlobal(local), Qt::LeftButton, buttons, modifiers);
        QApplication::sendEvent(widget, &event);
    }

    std::shared_ptr<Volume> pet = volume("PT", "SUVbw");
    std::unique_ptr<Workspace> model;
    std::vector<ImageMeasurement> marks;
    // Declared after the workspace and so destroyed before it, taking the layer, its child, along
    // while the workspace the layer points to still exists.
    QWidget host;
    MIPRegionStatistics *layer = nullptr;
    int stores = 0;
};

TEST_F(MIPRegionStatisticsTest, CardsTakeTheirSizesAndTitles)
{
    ASSERT_EQ(layer->cards().size(), 2u);
    // The table's 118 × 76, grown in proportion with the card font.
    const auto expectGrown = [](QSizeF size, QSizeF table) {
        // The growth factor is derived from the width and the height is then held to it, so the
        // card may be larger than the table but must keep its proportions.
        const double k = size.width() / table.width();
        EXPECT_GE(k, 1);
        EXPECT_NEAR(size.height(), table.height() * k, 1e-9);
    };
    expectGrown(layer->cards()[0].expandedContentSize, QSizeF(118, 76));
    EXPECT_TRUE(layer->cards()[0].docked);
    MIPCallout *first = calloutOf(marks[0].id);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->title(), marks[0].label() + " SUVbw");
    // Every row reads whole in the card font.
    const StatisticsCardLayout::Layout placed = first->layout();
    EXPECT_EQ(placed.rows.size(), 5u);
    EXPECT_EQ(placed.hiddenRows, 0u);
    EXPECT_TRUE(placed.title.fits);
    for (const StatisticsCardLayout::Row &row : placed.rows)
        EXPECT_TRUE(row.label.fits && row.value.fits);

    first->collapseButton()->click();
    EXPECT_EQ(stores, 1);
    ASSERT_TRUE(model->marks().collapsedMIPCallouts().at(Pane::mip).count(marks[0].id));
    expectGrown(layer->cards()[0].expandedContentSize, QSizeF(135, 19));
    first = calloutOf(marks[0].id);
    // The collapsed title carries the stored maximum, 12.3, in place of the rows.
    EXPECT_EQ(first->title(), marks[0].label() + " · 12.3 SUVbw");
    EXPECT_EQ(first->collapseButton()->accessibleName(), "Expand " + marks[0].label());

    first->collapseButton()->click();
    EXPECT_EQ(stores, 2);
    // Expanding removes the mark from the pane's set, but the pane's own entry remains; at would
    // throw if it did not.
    EXPECT_FALSE(model->marks().collapsedMIPCallouts().at(Pane::mip).count(marks[0].id));
}

// A card collapsed for want of room (the second card's place lies on what
// the marks take over a turn of the projection) opens where it stands when
// its chevron is clicked: placed there by the user, it stays expanded.
TEST_F(MIPRegionStatisticsTest, ACrowdedCardOpensWhereItStands)
{
    // Both points move to the same height, so the sphere keeps its size and only its place
    // changes, from y = 260 to y = 150 in the pane.
    for (ImageMeasurement &mark : marks) {
        mark.a.y = 0;
        mark.b.y = 0;
    }
    showMarks();
    ASSERT_EQ(layer->cards().size(), 2u);
    EXPECT_FALSE(layer->cards()[0].isCollapsed());
    MIPCallout *second = calloutOf(marks[1].id);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(second->isCollapsed()) << "its place in the column lies on the marks' band";
    // Taken before the click, since expanding changes the frame. The centre is what has to stay in
    // place.
    const QPointF centre = layer->cards()[1].frame().center();

    second->collapseButton()->click();
    EXPECT_EQ(stores, 1);
    // Uses count and not at, because without a collapse by the user the pane has no entry at all.
    EXPECT_FALSE(model->marks().collapsedMIPCallouts().count(Pane::mip)) << "not collapsed by the user";
    const QPointF anchor = model->marks().mipCalloutAnchors().at(Pane::mip).at(marks[1].id);
    // Anchors are stored as fractions of the pane, so multiplying by 400 and 300 brings them back
    // to pixels.
    EXPECT_NEAR(anchor.x() * 400, centre.x(), 1e-9);
    EXPECT_NEAR(anchor.y() * 300, centre.y(), 1e-9);
    second = calloutOf(marks[1].id);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(second->isCollapsed());
}

TEST_F(MIPRegionStatisticsTest, DraggingAnchorsTheCardAsAFractionOfThePane)
{
    MIPCallout *card = calloutOf(marks[0].id);
    ASSERT_NE(card, nullptr);
    const QPointF centre = layer->cards()[0].frame().center();
    const QPointF inside(10, 10);
    send(card, QEvent::MouseButtonPress, inside, Qt::LeftButton);
    // Too short a movement to count as a drag, so nothing is stored and the card stays put. The
    // next position can therefore still be given relative to where the card was pressed.
    send(card, QEvent::MouseMove, inside + QPointF(2, 1), Qt::LeftButton);
    EXPECT_EQ(stores, 0);
    // The distance that brings the card's centre to the middle of the pane, which as a fraction is
    // 200 / 400 and 150 / 300, hence the anchor of 0.5 in both directions.
    const QPointF toCentre = QPointF(200, 150) - centre;
    send(card, QEvent::MouseMove, inside + toCentre, Qt::LeftButton);
    // Checked before the release: the drag itself already stores the new place.
    EXPECT_EQ(stores, 1);
    send(card, QEvent::MouseButtonRelease, inside + toCentre, Qt::NoButton);
    const QPointF anchor = model->marks().mipCalloutAnchors().at(Pane::mip).at(marks[0].id);
    EXPECT_NEAR(anchor.x(), 0.5, 1e-9);
    EXPECT_NEAR(anchor.y(), 0.5, 1e-9);
    EXPECT_TRUE(model->marks().selectedIDs().empty()); // a drag selects nothing
}

TEST_F(MIPRegionStatisticsTest, ClicksSelectAndModifiersExtend)
{
    MIPCallout *first = calloutOf(marks[0].id);
    MIPCallout *second = calloutOf(marks[1].id);
    ASSERT_TRUE(first && second);
    send(first, QEvent::MouseButtonPress, {30, 30}, Qt::LeftButton);
    send(first, QEvent::MouseButtonRelease, {30, 30}, Qt::NoButton);
    send(second, QEvent::MouseButtonPress, {30, 30}, Qt::LeftButton, Qt::ControlModifier);
    send(second, QEvent::MouseButtonRelease, {30, 30}, Qt::NoButton, Qt::ControlModifier);
    // The order matters in this comparison: the mark added with Control comes after the one
    // selected first.
    EXPECT_EQ(model->marks().selectedIDs(), (std::vector<QUuid>{marks[0].id, marks[1].id}));
    send(first, QEvent::MouseButtonPress, {30, 30}, Qt::LeftButton);
    send(first, QEvent::MouseButtonRelease, {30, 30}, Qt::NoButton);
    // A plain click on a card that is already part of a larger selection reduces the selection to
    // that card's mark.
    EXPECT_EQ(model->marks().selectedIDs(), std::vector<QUuid>{marks[0].id});
    EXPECT_EQ(stores, 0);
}

TEST_F(MIPRegionStatisticsTest, LeadersRunFromTheMarkToItsCard)
{
    const QImage image = rendered(*layer, Qt::black);
    // The first mark's orange, faded by the thin anti-aliased strokes over
    // black; the second mark's green has more green than red.
    ASSERT_EQ(measurementColor(marks[0]), QColor::fromRgbF(1.0f, 0.65f, 0.19f));
    const auto orange = [](QColor c) { return c.red() > 60 && c.red() > c.green() && c.green() > c.blue(); };
    const QPointF mark = QPointF(200 - 60, 150 + 110); // the first mark's projected centre
    // Counts the orange pixels in the 7 × 7 square around the mark's centre. At least 6 of the 49
    // are required, which tolerates differences in how thin strokes are smoothed.
    int ring = 0;
    for (int y = int(mark.y()) - 3; y <= int(mark.y()) + 3; ++y)
        for (int x = int(mark.x()) - 3; x <= int(mark.x()) + 3; ++x)
            ring += orange(image.pixelColor(x, y)) ? 1 : 0;
    EXPECT_GE(ring, 6);

    // Anchored over its mark, the card covers it: no leader and no circle.
    layer->moveCallout(marks[0].id, mark);
    ASSERT_TRUE(layer->cards()[0].frame().contains(mark));
    const QImage covered = rendered(*layer, Qt::black);
    // Searches the whole pane, since a leader could run anywhere between mark and card. The second
    // mark's leader may remain: its green exceeds its red, so it is not counted.
    int shown = 0;
    for (int y = 0; y < covered.height(); ++y)
        for (int x = 0; x < covered.width(); ++x)
            shown += orange(covered.pixelColor(x, y)) ? 1 : 0;
    EXPECT_EQ(shown, 0);
}

} // namespace
