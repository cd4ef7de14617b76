/*
 * Drives the MetalReduction controller through select() and checks what it shows, signals and
 * caches, with a FakeWorker in place of the real one. The controller corrects on the worker's
 * executor, keeps the corrected slices and blends them at the chosen strength. Results come back
 * through the event loop, which tests turn with waitUntil or settle. The fake's gate holds a
 * correction until open() or a stop, so a test can act while the work runs. Scripted results and
 * errors must be in place before the run that uses them.
 */
#include "mar/MetalReduction.h"

#include "mar/MARWorker.h"
#include "support/TestApplication.h"
#include "volume/Volume.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace {

const QString noMetal = QString::fromUtf8(MetalReduction::noMetalMessage);

// Stands in for the process-wide worker: runs on its own thread, holds the
// slice correction until the test opens its gate, reports scripted progress
// and fails with a scripted message.
class FakeWorker final : public MARWorkerInterface
{
public:
    FakeWorker() { pool_.setMaxThreadCount(1); }
    // A run may still be held at the gate or be using the lock. Opening the gate lets it go on,
    // and the wait ends it while the members still exist. The pool's own destructor would wait too
    // late: pool_ is declared before lock_ and changed_, so it is destroyed after them.
    ~FakeWorker() override
    {
        open();
        pool_.waitForDone();
    }

    QThreadPool *executor() override { return &pool_; }

    // Runs on the pool's thread. The counter rises before the gate, so a test that sees
    // corrections == 1 knows that a run has begun and is being held. Progress is also reported
    // ahead of the gate, which keeps the last scripted value on show until the test opens it.
    // After the gate a stop takes precedence over the scripted error, and the error over the
    // result.
    MARSlices correctSlice(const MARSlicePipeline::Input &input, const MARSlicePipeline::Progress &progress,
                           std::stop_token stop) override
    {
        ++corrections;
        lastDepth = input.depth;
        for (const double fraction : progressSteps)
            progress(fraction);
        waitForGate(stop);
        throwIfStopped(stop);
        // Read the first listed slice, as a run does.
        std::vector<float> values(std::size_t(input.width * input.height));
        // Without a list slice 0 is read. A list that is given must have an entry, or at(0)
        // throws; the controller starts no correction for an empty one.
        input.readSlice(input.metalSliceIndices.value_or(std::vector<std::int64_t>{0}).at(0), values.data());
        firstValue = values.at(0);
        if (!correctionError.isEmpty())
            throw ImportError(correctionError);
        return result;
    }

    // Notes the strength before looking at the stop, so a blend that is cancelled or fails is
    // counted too. The lock covers just the note, since assemblies() copies the list from the test
    // thread. The display is not blended: it holds the original voxels in a volume of its own.
    std::shared_ptr<const MARDisplay> assembleVolume(const Volume &volume, const MARSlices &, MARStrength strength,
                                                     std::stop_token stop) override
    {
        {
            const std::lock_guard<std::mutex> guard(lock_);
            assembled.push_back(strength);
        }
        throwIfStopped(stop);
        if (!assemblyError.isEmpty())
            throw ImportError(assemblyError);
        return std::make_shared<const MARDisplay>(MARDisplay{volume.withVoxels(volume.voxels), strength});
    }

    // Nothing closes the gate again, so later corrections pass straight through.
    void open()
    {
        const std::lock_guard<std::mutex> guard(lock_);
        open_ = true;
        changed_.notify_all();
    }

    std::vector<MARStrength> assemblies()
    {
        const std::lock_guard<std::mutex> guard(lock_);
        return assembled;
    }

    // Set before the work starts.
    std::vector<double> progressSteps;
    QString correctionError;
    QString assemblyError;
    MARSlices result;

    // Atomic because tests poll them while a run is writing them on the pool's thread. The plain
    // fields above have no such protection.
    std::atomic<int> corrections{0};
    std::atomic<std::int64_t> lastDepth{0};
    std::atomic<float> firstValue{0};
    std::atomic<bool> sawStop{false};

private:
    void waitForGate(const std::stop_token &stop)
    {
        // The stop callback wakes the wait (made before locking: it runs at
        // once when the stop came first); the timeout only guards a broken test.
        std::stop_callback wake(stop, [this] {
            // The lock closes the gap between the waiter's check of its condition and its sleep. A
            // wake-up sent in that gap would be lost, and the wait would last its full ten
            // seconds.
            const std::lock_guard<std::mutex> inner(lock_);
            changed_.notify_all();
        });
        // Declared after the callback and therefore released before the callback is destroyed.
        // That destructor waits for a call running on another thread, and the call needs this
        // lock: in the opposite order the two could block each other for good.
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait_for(guard, std::chrono::seconds(10), [&] { return open_ || stop.stop_requested(); });
        if (stop.stop_requested())
            sawStop = true;
    }

    QThreadPool pool_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
    std::vector<MARStrength> assembled;
};

// Turns the event loop by hand, since the controller's results arrive as events on the test thread
// and no loop is running there. Gives up with false after ten seconds. Callers wrap it in
// ASSERT_TRUE, so a result that never comes ends the test before a null display is used.
template <typename Predicate>
bool waitUntil(Predicate done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 10000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// Lets queued deliveries arrive.
void settle()
{
    // Twenty turns with a sleep of 2 ms each give at least 40 ms. This is for tests that expect
    // nothing further to happen and so have no condition to wait for.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}

// Makes 2 × 2 × 3 = 12 voxels, with slice 1 listed as metal by default. An empty list and nullopt
// differ: the first says that no slice has metal, the second that there is no list.
std::shared_ptr<Volume> volumeOf(const QString &modality, const QString &unit,
                                 std::optional<std::vector<std::int64_t>> metal = std::vector<std::int64_t>{1})
{
    Volume::Parameters p;
    p.name = modality + QStringLiteral(" volume");
    p.modality = modality;
    p.study = QStringLiteral("1.2.3");
    p.unit = unit;
    p.size = {2, 2, 3};
    for (int z = 0; z < 3; ++z)
        for (int i = 0; i < 4; ++i)
            p.voxels.push_back(1000.0f + float(z)); // slice z holds 1000 + z
    p.metalSliceIndices = std::move(metal);
    return Volume::create(std::move(p));
}

MARSlices oneSlice()
{
    MARSlices slices;
    slices.corrected[1] = std::vector<float>(4, 200.0f);
    return slices;
}

// Counts the controller's signals.
struct Watch {
    std::vector<std::pair<bool, MARStrength>> selections;
    std::vector<std::optional<double>> progress;
    int displays = 0;

    // The progress slot asks the controller at the moment of the signal, so the list holds what a
    // view would have shown then. The slots keep the address of this Watch, which must stay in
    // place while the controller can still signal.
    explicit Watch(MetalReduction &controller)
    {
        QObject::connect(&controller, &MetalReduction::selectionChanged,
                         [this](bool enabled, MARStrength strength) { selections.emplace_back(enabled, strength); });
        QObject::connect(&controller, &MetalReduction::progressChanged,
                         [this, &controller] { progress.push_back(controller.progress()); });
        QObject::connect(&controller, &MetalReduction::displayChanged, [this] { ++displays; });
    }
};

// Tests create their controller as a local, so it is destroyed before the fixture's worker, whose
// pointer it was given.
class MetalReductionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dicomtest::ensureCoreApplication();
        worker.result = oneSlice();
    }
    FakeWorker worker;
};

} // namespace

TEST(MARStrength, RawValuesAreTheShownTitlesInOrder)
{
    const auto cases = allCases<MARStrength>();
    ASSERT_EQ(cases.size(), 3u);
    EXPECT_EQ(rawValue(cases[0]), QStringLiteral("Low"));
    EXPECT_EQ(rawValue(cases[1]), QStringLiteral("Med"));
    EXPECT_EQ(rawValue(cases[2]), QStringLiteral("High"));
    // The text must match exactly: the longer "Medium" and the lower-case "high" give no strength.
    EXPECT_EQ(fromRawValue<MARStrength>(u"Med"), MARStrength::medium);
    EXPECT_EQ(fromRawValue<MARStrength>(u"Medium"), std::nullopt);
    EXPECT_EQ(fromRawValue<MARStrength>(u"high"), std::nullopt);
}

TEST_F(MetalReductionTest, StartsOffAtMediumWithNothingComputed)
{
    MetalReduction controller(&worker);
    EXPECT_FALSE(controller.enabled());
    EXPECT_EQ(controller.strength(), MARStrength::medium);
    EXPECT_EQ(controller.progress(), std::nullopt);
    EXPECT_EQ(controller.message(), QString());
    EXPECT_FALSE(controller.display());
    EXPECT_FALSE(controller.reconstruction());
    EXPECT_EQ(controller.generation(), 0);
    EXPECT_FALSE(controller.isBlending());
    EXPECT_FALSE(controller.isWorking());
    EXPECT_TRUE(controller.cacheKeys().isEmpty());
}

TEST_F(MetalReductionTest, CacheKeyIsTheUpperCaseIdAndTheStrength)
{
    const auto volume = volumeOf(QStringLiteral("CT"), QStringLiteral("HU"));
    const QString id = volume->id.toString(QUuid::WithoutBraces).toUpper();
    EXPECT_EQ(MetalReduction::cacheKey(*volume, MARStrength::low), id + QStringLiteral("Low"));
    EXPECT_EQ(MetalReduction::cacheKey(*volume, MARStrength::medium), id + QStringLiteral("Med"));
    EXPECT_EQ(MetalReduction::cacheKey(*volume, MARStrength::high), id + QStringLiteral("High"));
    // 32 hexadecimal digits and 4 hyphens make 36 characters. The strength's raw value follows
    // without a separator.
    EXPECT_EQ(id.size(), 36);
}

TEST_F(MetalReductionTest, TheSameSelectionChangesNothing)
{
    const auto volume = volumeOf(QStringLiteral("CT"), QStringLiteral("HU"));
    MetalReduction controller(&worker);
    Watch watch(controller);
    // Off at medium is the state a controller starts in, so this selection raises no signal and
    // leaves the generation at 0.
    controller.select(false, MARStrength::medium, volume);
    EXPECT_TRUE(watch.selections.empty());
    EXPECT_EQ(controller.generation(), 0);

    worker.open();
    controller.select(true, MARStrength::medium, volume);
    ASSERT_TRUE(waitUntil([&] { return controller.display() != nullptr; }));
    controller.select(true, MARStrength::medium, volume);
    EXPECT_EQ(watch.selections.size(), 1u);
    EXPECT_EQ(worker.corrections, 1);
}

TEST_F(MetalReductionTest, IgnoresVolumesThatAreNotCTInHU)
{
    MetalReduction controller(&worker);
    Watch watch(controller);
    // A wrong modality, a wrong unit and no volume at all. The selection is refused as a whole:
    // the strength stays at medium although high was asked for.
    for (const auto &volume : {volumeOf(QStringLiteral("MR"), QStringLiteral("HU")),
                               volumeOf(QStringLiteral("CT"), QStringLiteral("a.u.")), std::shared_ptr<Volume>()}) {
        controller.select(true, MARStrength::high, volume);
        EXPECT_FALSE(controller.enabled());
        EXPECT_EQ(controller.strength(), MARStrength::medium);
    }
    settle();
    EXPECT_TRUE(watch.selections.empty());
    EXPECT_EQ(worker.corrections, 0);
}

TEST_F(MetalReductionTest, CorrectsThenBlendsAndShowsTheDisplay)
{
    const auto volume = volumeOf(QStringLiteral("CT"), QStringLiteral("HU"));
    MetalReduction controller(&worker);
    Watch watch(controller);
    worker.open();
    controller.select(true, MARStrength::low, volume);
    // select() sets this state before it returns. The result needs a turn of the event loop, so it
    // cannot get ahead of these checks even though the gate is open.
    EXPECT_TRUE(controller.enabled());
    EXPECT_EQ(controller.progress(), 0.0);
    EXPECT_TRUE(controller.isWorking());
    ASSERT_TRUE(waitUntil([&] { return controller.display() != nullptr; }));
    EXPECT_EQ(controller.display()->strength, MARStrength::low);
    EXPECT_NE(controller.display()->volume->id, volume->id);
    EXPECT_EQ(controller.progress(), std::nullopt);
    EXPECT_FALSE(controller.isWorking());
    EXPECT_FALSE(controller.isBlending());
    ASSERT_TRUE(controller.reconstruction());
    EXPECT_EQ(controller.reconstruction()->corrected.size(), 1u);
    EXPECT_EQ(worker.lastDepth, 3);
    EXPECT_EQ(worker.firstValue, 1001.0f) << "the run reads the volume's listed slice";
    // Progress: 0 when correcting starts, 0.95 while blending, none when shown.
    ASSERT_GE(watch.progress.size(), 3u);
    EXPECT_EQ(watch.progress.front(), 0.0);
    EXPECT_EQ(watch.progress[watch.progress.size() - 2], 0.95);
    EXPECT_EQ(watch.progress.back(), std::nullopt);
    EXPECT_EQ(watch.displays, 1);
    EXPECT_EQ(watch.selections, (std::vector<std::pair<bool, MARStrength>>{{true, MARStrength::low}}));
}

TEST_F(MetalReductionTest, AStrengthChangeWhileCorrectingKeepsTheWork)
{
    const auto volume = volumeOf(QStringLiteral("CT"), QStringLiteral("HU"));
    MetalReduction controller(&worker);
    Watch watch(controller);
    controller.select(true, MARStrength::medium, volume);
    ASSERT_TRUE(waitUntil([&] { return worker.corrections == 1; }));
    // Corrected slices do not depend on the strength, so the run in progress stays useful and the
    // generation does not move. The strength that counts is the one set when blending starts,
    // hence a single blend at high and none at medium.
    const std::int64_t generation = controller.generation();
    controller.select(true, MARStrength::high, volume);
    EXPECT_EQ(controller.generation(), generation);
    EXPECT_TRUE(controller.isWorking());
    EXPECT_EQ(controller.progress(), 0.0);
    worker.open();
    ASSERT_TRUE(waitUntil([&] { return controller.display() != nullptr; }));
    EXPECT_EQ(controller.display()->strength, MARStrength::high);
    EXPECT_EQ(worker.assemblies(), (std::vector<MARStrength>{MARStrength::high}));
    EXPECT_EQ(worker.corrections, 1);
    EXPECT_EQ(watch.selections.size(), 2u);
}

TEST_F(MetalReductionTest, StrengthsSeenBeforeComeBackFromTheCacheAtOnce)
{
    const auto volume = volumeOf(QStringLiteral("CT"), QStringLiteral("HU"));
    MetalReduction controller(&worker);
    worker.open();
    // The cache is shared by the controllers of the process, so the test compares the increase: 2
    // displays × 12 voxels × 8 bytes = 192.
    const qsizetype costBefore = MetalReduction::displayCache().totalCost();
    controller.select(true, MARStrength::low, volume);
    ASSERT_TRUE(waitUntil([&] { return controller.display() != nullptr; }));
    const auto low = controller.display();
    controller.select(true, MARStrength::medium, volume);
    ASSERT_TRUE(waitUntil([&] { return controller.display() && controller.display()->strength == MARStrength::medium; }));
    EXPECT_EQ(MetalReduction::displayCache().totalCost() - costBefore, 2 * 12 * 8) << "eight bytes per voxel each";

    controller.select(true, MARStrength::low, volume); // no event loop turn needed
    EXPECT_EQ(controller.display(), low);
    EXPECT_EQ(controller.progress(), std::nullopt);
    EXPECT_FALSE(controller.isWorking());
    EXPECT_EQ(worker.assemblies().size(), 2u);
    EXPECT_EQ(worker.corrections, 1) << "the slices are corrected once per volume";
    EXPECT_EQ(controller.cacheKeys(),
              (QSet<QString>{MetalReduction::cacheKey(*volume, MARStrength::low),
                             MetalReduction::cacheKey(*volume, MARStrength::medium)}));

    // Off and on again at a new strength blends again without correcting.
    controller.select(false, MARStrength::low, volume);
    EXPECT_FALSE(controller.display());
    // Switching off dropped the display but not the corrected slices. High is not in the cache
    // yet, so the work begins at the blending stage, at 0.95.
    controller.select(true, MARStrength::high, volume);
    EXPECT_TRUE(controller.isBlending());
    EXPECT_EQ(controller.progress(), 0.95);
    ASSERT_TRUE(waitUntil([&] { return controller.display() != nullptr; }));
    EXPECT_EQ(worker.corrections, 1);
}

// An empty list settles the matter inside select(): the text is there at once and no run starts.
// Finding no metal is not a failure, so the controller stays on. Switching off clears the text,
// and switching on brings it back.
TEST_F(MetalReductionTest, NoMetalSlicesReportsNoQualifyingCoreAndStaysOn)
{
    const auto volume = volumeOf(QStringLiteral("CT"), QStringLiteral("HU"), std::vector<std::int64_t>{});
    MetalReduction controller(&worker);
    controller.select(true, MARStrength::medium, volume);
    EXPECT_TRUE(controller.enabled());
    EXPECT_EQ(controller.message(), noMetal);
    EXPECT_EQ(controller.progress(), std::nullopt);
    EXPECT_FALSE(controller.display());
    EXPECT_FALSE(controller.isWorking());

    controller.select(false, MARStrength::medium, volume);
    EXPECT_EQ(controller.message(), QString());
    controller.select(true, MARStrength::medium, volume);
    EXPECT_EQ(controller.message(), noMetal);
    settle();
    EXPECT_EQ(worker.corrections, 0);
}

// Here the volume does list slice 1, but the correction returns no slices. The text therefore
// comes only after a run, and no blend is asked for.
TEST_F(MetalReductionTest, SlicesWithoutAMaskEndTheSameWay)
{
    const auto volume = volumeOf(QStringLiteral("CT"), QStringLiteral("HU"));
    worker.result = {};
    worker.open();
    MetalReduction controller(&worker);
    controller.select(true, MARStrength::medium, volume);
    ASSERT_TRUE(waitUntil([&] { return !controller.isWorking(); }));
    EXPECT_TRUE(controller.enabled());
    EXPECT_EQ(controller.message(), noMetal);
    EXPECT_FALSE(controller.display());
    EXPECT_TRUE(worker.assemblies().empty());
}

TEST_F(MetalReductionTest, AFailureSwitchesOffWithItsTextUntilTheNextSelection)
{
    const auto volume = volumeOf(QStringLiteral("CT"), QStringLiteral("HU"));
    worker.correctionError = QStringLiteral("Insufficient Metal memory for the CT slice.");
    worker.open();
    MetalReduction controller(&worker);
    Watch watch(controller);
    controller.select(true, MARStrength::medium, volume);
    ASSERT_TRUE(waitUntil([&] { return !controller.enabled(); }));
    EXPECT_EQ(controller.message(), QStringLiteral("Insufficient Metal memory for the CT slice."));
    EXPECT_EQ(controller.progress(), std::nullopt);
    EXPECT_FALSE(controller.display());
    EXPECT_FALSE(controller.isWorking());
    EXPECT_EQ(watch.selections.size(), 1u) << "a failure is no selection";

    // A blending failure ends the same way.
    worker.correctionError.clear();
    worker.assemblyError = QStringLiteral("Insufficient memory for the corrected CT volume.");
    // The failure left the controller off, so the same arguments count as a new selection. The
    // failed run gave no slices to keep, so this one corrects first and then fails in the blend.
    controller.select(true, MARStrength::medium, volume);
    EXPECT_EQ(controller.message(), QString()) << "the next selection clears the text";
    ASSERT_TRUE(waitUntil([&] { return !controller.enabled(); }));
    EXPECT_EQ(controller.message(), QStringLiteral("Insufficient memory for the corrected CT volume."));
}

TEST_F(MetalReductionTest, ProgressRisesInStepsOfAtLeastOneHundredth)
{
    const auto volume = volumeOf(QStringLiteral("CT"), QStringLiteral("HU"));
    // 0.105 is 0.005 above the shown 0.1 and is dropped, 0.115 is 0.015 above it and passes, and
    // 0.12 is 0.005 above 0.115 and is dropped. The closed gate then holds the work at 0.5, so the
    // 0.95 of the blend cannot enter the list before it is compared.
    worker.progressSteps = {0.1, 0.105, 0.115, 0.12, 0.5};
    MetalReduction controller(&worker);
    Watch watch(controller);
    controller.select(true, MARStrength::medium, volume);
    ASSERT_TRUE(waitUntil([&] { return controller.progress() == 0.5; }));
    settle();
    EXPECT_EQ(watch.progress, (std::vector<std::optional<double>>{0.0, 0.1, 0.115, 0.5}));
    worker.open();
    ASSERT_TRUE(waitUntil([&] { return controller.display() != nullptr; }));
}

TEST_F(MetalReductionTest, SwitchingOffCancelsTheWorkAndDropsItsResult)
{
    const auto volume = volumeOf(QStringLiteral("CT"), QStringLiteral("HU"));
    MetalReduction controller(&worker);
    Watch watch(controller);
    controller.select(true, MARStrength::medium, volume);
    ASSERT_TRUE(waitUntil([&] { return worker.corrections == 1; }));
    controller.select(false, MARStrength::medium, volume);
    EXPECT_FALSE(controller.isWorking());
    EXPECT_EQ(controller.progress(), std::nullopt);
    // Switching on made it 1 and switching off 2: unlike a change of strength during the
    // correction, switching off moves the generation on.
    EXPECT_EQ(controller.generation(), 2);
    // The gate is still closed, so this shows that the stop reached the running correction.
    // Running into the time limit alone would not set sawStop.
    ASSERT_TRUE(waitUntil([&] { return bool(worker.sawStop); }));
    settle();
    EXPECT_FALSE(controller.display());
    EXPECT_FALSE(controller.reconstruction());
    EXPECT_EQ(controller.message(), QString()) << "a cancelled run shows nothing";
    EXPECT_FALSE(controller.enabled());
}

TEST_F(MetalReductionTest, ResultsOfSupersededWorkAreDropped)
{
    // On, then off and on again while the first correction still runs: the
    // first run is cancelled and only the second one's result is shown.
    const auto volume = volumeOf(QStringLiteral("CT"), QStringLiteral("HU"));
    MetalReduction controller(&worker);
    controller.select(true, MARStrength::medium, volume);
    ASSERT_TRUE(waitUntil([&] { return worker.corrections == 1; }));
    controller.select(false, MARStrength::medium, volume);
    // The pool has one thread, so this second run queues until the stop has sent the first one
    // past the gate. The first then ends in throwIfStopped, which gives 2 corrections but just 1
    // blend.
    controller.select(true, MARStrength::medium, volume);
    worker.open();
    ASSERT_TRUE(waitUntil([&] { return controller.display() != nullptr; }));
    settle();
    EXPECT_EQ(worker.corrections, 2);
    EXPECT_EQ(worker.assemblies().size(), 1u);
    EXPECT_TRUE(controller.enabled());
}

TEST_F(MetalReductionTest, AVolumeReleasedDuringTheCorrectionEndsIt)
{
    auto volume = volumeOf(QStringLiteral("CT"), QStringLiteral("HU"));
    const std::weak_ptr<Volume> watched = volume;
    MetalReduction controller(&worker);
    Watch watch(controller);
    controller.select(true, MARStrength::medium, volume);
    ASSERT_TRUE(waitUntil([&] { return worker.corrections == 1; }));
    // This was the last owner, so the voxels go while the run is held at the gate. The end is as
    // quiet as a cancellation: no text, no slices kept and no blend.
    volume.reset();
    EXPECT_TRUE(watched.expired()) << "the running correction does not keep the volume";
    worker.open();
    settle();
    EXPECT_FALSE(controller.display());
    EXPECT_FALSE(controller.reconstruction());
    EXPECT_EQ(watch.displays, 0);
    EXPECT_EQ(controller.message(), QString());
    EXPECT_TRUE(worker.assemblies().empty());
}

TEST_F(MetalReductionTest, DestroyingTheControllerRemovesItsCacheKeys)
{
    const auto volume = volumeOf(QStringLiteral("CT"), QStringLiteral("HU"));
    worker.open();
    auto controller = std::make_unique<MetalReduction>(&worker);
    controller->select(true, MARStrength::low, volume);
    ASSERT_TRUE(waitUntil([&] { return controller->display() != nullptr; }));
    controller->select(true, MARStrength::high, volume);
    ASSERT_TRUE(waitUntil([&] { return controller->display()->strength == MARStrength::high; }));
    const QString low = MetalReduction::cacheKey(*volume, MARStrength::low);
    const QString high = MetalReduction::cacheKey(*volume, MARStrength::high);
    // Both keys are seen in the cache first, so their absence later can be put down to the
    // controller's destruction. The cache outlives the controller, and entries left behind would
    // go on counting against its limit.
    EXPECT_TRUE(MetalReduction::displayCache().contains(low));
    EXPECT_TRUE(MetalReduction::displayCache().contains(high));
    controller.reset();
    EXPECT_FALSE(MetalReduction::displayCache().contains(low));
    EXPECT_FALSE(MetalReduction::displayCache().contains(high));
}

TEST_F(MetalReductionTest, TheCacheHoldsAnEighthOfThePhysicalMemory)
{
    // The limit is in bytes, like the cost of eight per voxel: a machine with 16 GiB gets a cache
    // of 2 GiB. The expected value comes from the machine that runs the test.
    const qsizetype physical = qsizetype(sysconf(_SC_PHYS_PAGES)) * qsizetype(sysconf(_SC_PAGESIZE));
    EXPECT_EQ(MetalReduction::displayCache().maxCost(), physical / 8);
}
