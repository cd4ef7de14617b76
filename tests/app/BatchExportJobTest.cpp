/*
 * Runs batch export jobs to their end, into a cancel, into their destruction and into a failing
 * frame, and looks at what is left in the destination folder. The fixture supplies a small volume,
 * a plan, and fake frame and encoder functions. A job reports back through its progressed and
 * ended signals, which the fixture stores, so a test starts a job and spins the event loop until
 * ended has a value.
 */
#include "app/BatchExportJob.h"

#include "base/ImportError.h"
#include "export/BatchPlan.h"
#include "support/EventLoop.h"
#include "support/TestApplication.h"
#include "volume/DerivedVolumeCapture.h"
#include "volume/Volume.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QSemaphore>
#include <QThreadPool>

#include <atomic>

namespace {

// The two strings of the ended signal: the written folder after a success, the message after a
// failure, and both empty after a cancel.
struct Ended {
    QString written;
    QString message;
};

class BatchExportJobTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { dicomtest::ensureCoreApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // 8 × 8 × 12 = 768 voxels of one value; the picture content plays no part here.
        std::vector<float> voxels(8 * 8 * 12, 100.0f);
        volume = Volume::create({.name = QStringLiteral("CT"),
                                 .modality = QStringLiteral("CT"),
                                 .size = {8, 8, 12},
                                 .spacing = {1, 1, 2},
                                 .voxels = std::move(voxels)});
        BatchPlan live;
        live.configure(*volume, QStringLiteral("CT"), nullptr, {}, nullptr);
        live.target.set(Pane::axial);
        live.thickness.set(2.0f);
        live.format.set(BatchFormat::png);
        // The job works on a copy, and live itself goes away at the end of this function.
        plan = live.copy();
    }

    // The encoder runs on the pool and reads onWrite through the fixture, so the pool has to be
    // idle before the members are destroyed.
    void TearDown() override { QThreadPool::globalInstance()->waitForDone(); }

    // A job whose frames are small grey images and whose encoder writes a
    // few bytes; `onFrame` runs on the main thread as each frame renders.
    BatchExportJob *makeJob(std::function<void(std::int64_t)> onFrame = {})
    {
        BatchWriter::Run run;
        run.plan = plan.get();
        // A plain pointer: the fixture's plan has to outlive the job.
        run.capture = derivedCapture(*volume);
        run.destination = folder.path();
        run.frames = [onFrame](std::int64_t i, const Camera &) {
            if (onFrame)
                onFrame(i);
            // Two by two pixels with four bytes each make the 16 bytes.
            return RenderedImage{2, 2, SharedBytes::adopt(std::vector<std::uint8_t>(16, 200))};
        };
        run.images = [this](const RenderedImage &, BatchFormat) {
            if (onWrite)
                onWrite();
            return QByteArray("frame");
        };
        auto *job = new BatchExportJob(std::move(run), nullptr);
        QObject::connect(job, &BatchExportJob::progressed, job, [this](std::int64_t done) { progress.push_back(done); });
        QObject::connect(job, &BatchExportJob::ended, job, [this](const QString &written, const QString &message) {
            ended = Ended{written, message};
        });
        // The job has no parent, so the caller owns it. The tests put it into a unique_ptr.
        return job;
    }

    QStringList entries() const
    {
        return QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir folder;
    std::shared_ptr<Volume> volume;
    std::unique_ptr<BatchPlan> plan;
    std::vector<std::int64_t> progress;
    std::optional<Ended> ended;
    std::function<void()> onWrite; // on the pool, as each frame is written
};

} // namespace

TEST_F(BatchExportJobTest, RunsEveryFrameAndReportsTheFolder)
{
    const std::int64_t count = plan->frameCount();
    // With fewer frames the order of the progress below would say little.
    ASSERT_GE(count, 3);
    std::unique_ptr<BatchExportJob> job(makeJob());
    job->start();
    ASSERT_TRUE(testloop::spinUntil([&] { return ended.has_value(); }));
    EXPECT_EQ(ended->message, QString());
    std::vector<std::int64_t> expected;
    // Counts from 1 up to count, each number once and in order, even though the frames are written
    // side by side.
    for (std::int64_t i = 1; i <= count; ++i)
        expected.push_back(i);
    EXPECT_EQ(progress, expected);
    // One folder and no staging leftovers beside it.
    ASSERT_EQ(entries().size(), 1);
    EXPECT_EQ(ended->written, folder.filePath(entries().front()));
    EXPECT_TRUE(entries().front().startsWith(QStringLiteral("CT MPR-")));
    EXPECT_EQ(QDir(ended->written).entryList(QDir::Files).size(), count);
    EXPECT_EQ(BatchExportJob::exportedMessage(12, QStringLiteral("/x/PT-CT MPR-0A1B2C3D")),
              QStringLiteral("Exported 12 images to /x/PT-CT MPR-0A1B2C3D"));
}

TEST_F(BatchExportJobTest, AStopOrTheJobsEndLeavesNothing)
{
    // Cancel while frame 2 renders: frame 2 is still written, then the run
    // ends without a message and without files.
    BatchExportJob *job = nullptr;
    // The callback refers to the variable job, which is assigned in this same expression. It is
    // read once frames render, and that is after start.
    std::unique_ptr<BatchExportJob> owned(job = makeJob([&job](std::int64_t i) {
        // Indexes begin at 0, so 1 is the second frame.
        if (i == 1)
            job->cancel();
    }));
    job->start();
    ASSERT_TRUE(testloop::spinUntil([&] { return ended.has_value(); }));
    EXPECT_EQ(ended->written, QString());
    EXPECT_EQ(ended->message, QString());
    EXPECT_LE(progress.size(), 2u);
    EXPECT_TRUE(entries().isEmpty()) << entries().join(u',').toStdString();

    // Destroyed mid-run (the column closing), while a frame is being written
    // (frames are written side by side): that write ends, then the staging
    // folder goes too.
    ended.reset();
    progress.clear();
    QSemaphore secondWrite;
    std::atomic<int> writes{0};
    std::atomic<bool> holding{false};
    onWrite = [&] {
        // Several pool threads can get here at once, hence the atomic counter. The second write
        // alone is held, and the others pass.
        if (++writes == 2) {
            holding = true;
            secondWrite.acquire();
        }
    };
    std::unique_ptr<BatchExportJob> second(makeJob());
    second->start();
    ASSERT_TRUE(testloop::spinUntil([&] { return holding.load(); }));
    ASSERT_FALSE(ended.has_value());
    // The staging folder is already in the destination while the run is under way.
    EXPECT_EQ(entries().size(), 1);
    // Released before the job is destroyed: destruction waits for the write in progress and would
    // hang on a held one.
    secondWrite.release();
    second.reset();
    EXPECT_TRUE(entries().isEmpty()) << entries().join(u',').toStdString();
    // A job destroyed in the middle of its run does not announce an end.
    EXPECT_FALSE(ended.has_value());
}

TEST_F(BatchExportJobTest, AFailingFrameEndsWithItsMessage)
{
    // Index 2 is the third frame. The two before it are still written and reported, which gives
    // the progress of 1 and 2, but their files are removed with the rest.
    std::unique_ptr<BatchExportJob> job(makeJob([](std::int64_t i) {
        if (i == 2)
            throw ImportError(QStringLiteral("The CPU renderer supports exports up to 4096 pixels per side."));
    }));
    job->start();
    ASSERT_TRUE(testloop::spinUntil([&] { return ended.has_value(); }));
    EXPECT_EQ(ended->message, QStringLiteral("The CPU renderer supports exports up to 4096 pixels per side."));
    EXPECT_EQ(progress, (std::vector<std::int64_t>{1, 2}));
    EXPECT_TRUE(entries().isEmpty());
}
