#include "workspace/Workspace.h"

#include "base/ImportError.h"
#include "support/DicomTools.h"
#include "support/EventLoop.h"
#include "support/MovieTools.h"
#include "support/PlanarNMStudy.h"
#include "support/TestApplication.h"
#include "volume/Volume.h"
#include "workspace/PlanarExportWindow.h"
#include "workspace/ViewportCapture.h"
#include "workspace/WorkspaceFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace planarcineexporttest {

using namespace workspacetest;

// The grey of a frame: its hottest count, a third of it, so that each frame
// of the fixture has a grey of its own.
std::uint8_t greyOf(const Volume &volume)
{
    // Starting at 0 makes a volume without voxels, or with negative values alone, black.
    float hottest = 0;
    for (std::int64_t i = 0; i < volume.voxelCount(); ++i)
        hottest = std::max(hottest, volume.voxels.data()[i]);
    // A hottest count of 300 gives grey 100; from 765 on the grey stays at 255, and frames could
    // no longer be told apart.
    return std::uint8_t(std::clamp(hottest / 3.0f, 0.0f, 255.0f));
}

// Renders a plain image of the camera's size from the copy's emission
// volume: the frame's grey on the left half, black on the right.
class ScriptedRenderer final : public PlanarExportWindow
{
public:
    // Writes into the renderer that made it, because the export owns the progress object and the
    // tests still need the numbers after it is gone. The renderer has to outlive it.
    class CountingProgress final : public Progress
    {
    public:
        explicit CountingProgress(ScriptedRenderer &owner) : owner_(owner) {}
        void advance(int done) override { owner_.advanced.push_back(done); }
        bool cancelled() override
        {
            // The empty check must come before back(), which is undefined on an empty vector. With
            // cancelAfter at 5 the answer turns true once step 5 has been reported.
            return owner_.cancelAfter && !owner_.advanced.empty() && owner_.advanced.back() >= *owner_.cancelAfter;
        }

    private:
        ScriptedRenderer &owner_;
    };

    std::optional<int> chooseFormat(const FormatAlert &) override { return 3; }
    std::optional<QString> chooseFile(const SaveRequest &) override { return path; }
    QByteArray encode(const Bitmap &, ImageFormat) override { return {}; }
    RenderedImage renderFrame(const Workspace &copy, Pane pane, const Camera &camera) override
    {
        // Noted before the failure below, so a render that throws still counts as one attempt.
        renderedPanes.push_back(pane);
        if (failRender)
            throw ImportError(*failRender);
        const int width = int(camera.size.width());
        const int height = int(camera.size.height());
        // The copy must hold an emission volume here. The export checks that first: a frame
        // without one ends it before the renderer is called.
        const std::uint8_t grey = greyOf(*copy.nuclear());
        greys.push_back(grey);
        // Four bytes a pixel, starting as zero, so the right half is black without being written.
        std::vector<std::uint8_t> bgra(std::size_t(width * height * 4), 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width / 2; ++x) {
                std::uint8_t *p = bgra.data() + std::size_t((y * width + x) * 4);
                p[0] = p[1] = p[2] = grey;
            }
        // Starts at the fourth byte of the first pixel and steps by whole pixels, which makes each
        // pixel opaque.
        for (std::size_t i = 3; i < bgra.size(); i += 4)
            bgra[i] = 255;
        return RenderedImage{width, height, SharedBytes::adopt(std::move(bgra))};
    }
    RenderedImage burnIn(const RenderedImage &image, const Workspace &copy, Pane, const Camera &) override
    {
        // Keeps the marks as they are at this frame; the copy is changed again for the next one.
        // The image goes back untouched, since the tests check the marks and not their drawing.
        burned.push_back(copy.tabs().exportMarks);
        return image;
    }
    std::unique_ptr<Progress> showProgress(const QString &title, int steps) override
    {
        progressTitle = title;
        progressSteps = steps;
        return std::make_unique<CountingProgress>(*this);
    }

    std::optional<QString> path;
    std::optional<QString> failRender;
    std::optional<int> cancelAfter;
    std::vector<Pane> renderedPanes;
    std::vector<std::uint8_t> greys;
    std::vector<std::vector<ImageMeasurement>> burned;
    std::vector<int> advanced;
    QString progressTitle;
    // Stays at -1 until progress is shown, which tells that apart from an export of 0 steps.
    int progressSteps = -1;
};

// Answers with a fixed pane size, so an export can run without a widget. A grabbed picture would
// be empty.
class PaneOfSize final : public ViewportCapture
{
public:
    Grab find(Workspace &, Pane) override
    {
        return [] { return Bitmap{}; };
    }
    std::optional<QSizeF> paneSize(Workspace &, Pane) override { return size; }
    QSizeF size{64, 48};
};

// The failure alone cannot tell a finished export from one still running, and a cancel also ends
// without one, hence the separate flag.
struct Outcome {
    bool ended = false;
    std::optional<QString> failure;
};

class PlanarCineExport : public WorkspaceTest
{
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        dicomtest::ensureCoreApplication();
        ASSERT_TRUE(folder.isValid());
        // The rate is taken from the preferences when an export runs, not when the workspace is
        // made: the first test changes it between runs of the same workspace.
        usePreferences([](StationConfiguration &station) { station.fps = 10; });
        series = dicomtest::planarSeriesOf(dicomtest::dynamicPlanarFile(12));
        workspace.showReferenceSeries(series, 0);
        // The exports below need the workspace to show the planar series, so the test stops here
        // if it does not.
        ASSERT_TRUE(workspace.showsDetectorView());
        destination = folder.filePath(QStringLiteral("Dynamic NM Cine.mp4"));
    }

    // Runs the export and waits for its end.
    Outcome run(const ReferenceSeries &exported, QSizeF size)
    {
        Outcome outcome;
        workspace.exportPlanarCine(exported, destination, size, window, [&](const std::optional<QString> &failure) {
            // A second call would otherwise go unnoticed, as it would just overwrite the first
            // outcome.
            EXPECT_FALSE(outcome.ended) << "told twice";
            outcome.ended = true;
            outcome.failure = failure;
        });
        // Turns the event loop until the callback has come, for at most two minutes. The callback
        // refers to the local outcome, so this function must not return before it.
        EXPECT_TRUE(testloop::spinUntil([&] { return outcome.ended; }, 120000));
        return outcome;
    }

    void putOldFile()
    {
        QFile old(destination);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an earlier movie");
    }
    // A file that cannot be opened reads as empty, which also differs from the old movie's bytes.
    QByteArray destinationBytes() const
    {
        QFile file(destination);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QStringList leftovers() const
    {
        // Unfinished movies have names starting with a dot, which a listing leaves out unless
        // hidden files are asked for.
        return QDir(folder.path()).entryList({QStringLiteral(".nm-*")}, QDir::Files | QDir::Hidden);
    }

    // Public: the tables of cases arrange them.
public:
    QTemporaryDir folder;
    Workspace workspace;
    ScriptedRenderer window;
    ReferenceSeries series;
    QString destination;
};

TEST_F(PlanarCineExport, TheMovieHasThePaneSizeMadeEvenAndTheStationRate)
{
    struct Case {
        const char *name;
        QSizeF pane;
        std::int64_t fps;
        int width;
        int height;
        const char *rate;
        double seconds;
    };
    const Case cases[] = {
        {"601 x 401 at 10 fps", {601, 401}, 10, 600, 400, "10/1", 1.2},
        {"512 x 511 at 0 fps", {512, 511}, 0, 512, 510, "1/1", 12},
        {"1 point wide at 1 fps", {1, 64}, 1, 2, 64, "1/1", 12},
        {"capped at 60 fps", {64, 64}, 240, 64, 64, "60/1", 0.2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        usePreferences([&](StationConfiguration &station) { station.fps = c.fps; });
        // The window serves each case in turn, so the steps of the last run have to go before they
        // are compared.
        window.advanced.clear();
        const Outcome outcome = run(series, c.pane);
        ASSERT_EQ(outcome.failure, std::nullopt);
        const std::optional<movietest::Probe> probe = movietest::probe(destination);
        ASSERT_TRUE(probe);
        EXPECT_EQ(probe->codec, QStringLiteral("h264"));
        EXPECT_EQ(probe->pixelFormat, QStringLiteral("yuv420p"));
        EXPECT_EQ(probe->width, c.width);
        EXPECT_EQ(probe->height, c.height);
        EXPECT_EQ(probe->frames, 12);
        EXPECT_EQ(probe->frameRate, QString::fromLatin1(c.rate));
        EXPECT_NEAR(probe->duration, c.seconds, 0.01);
        EXPECT_EQ(leftovers(), QStringList());
        EXPECT_EQ(window.progressTitle, QStringLiteral("Exporting Dynamic NM Cine\u2026"));
        EXPECT_EQ(window.progressSteps, 12);
        EXPECT_EQ(window.advanced, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    }
}

TEST_F(PlanarCineExport, EachFrameIsTheRenderOfItsVolumeAndTheShownWorkspaceStays)
{
    // Shows a frame other than the first, so that an export that starts from the shown frame or
    // moves it is noticed.
    workspace.referenceFrame.set(4);
    const std::shared_ptr<Volume> shown = workspace.nuclear();
    const Pane pane = workspace.focusedPane();
    ASSERT_EQ(run(series, {96, 64}).failure, std::nullopt);
    ASSERT_EQ(window.greys.size(), 12u);
    EXPECT_EQ(window.renderedPanes, std::vector<Pane>(12, pane));
    for (int k = 0; k < 12; ++k) {
        SCOPED_TRACE(k);
        const std::optional<std::vector<std::uint8_t>> decoded = movietest::decodedFrame(destination, k);
        ASSERT_TRUE(decoded);
        // The decoded frame has three bytes a pixel, so this is the rendered picture without its
        // alpha: the frame's grey in the first 48 of 96 columns, black in the rest.
        std::vector<std::uint8_t> expected(std::size_t(96 * 64 * 3), 0);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 48; ++x)
                for (int c = 0; c < 3; ++c)
                    expected[std::size_t((y * 96 + x) * 3 + c)] = window.greys[std::size_t(k)];
        // H.264 as written here is lossy, above all along the edge between the halves, so the mean
        // difference is bounded instead of asking for equal bytes.
        EXPECT_LT(movietest::meanDifference(*decoded, expected), 3.0);
    }
    // If the greys were all alike, frames in the wrong order would pass the comparison above.
    EXPECT_NE(window.greys.front(), window.greys.back()) << "the frames differ";
    EXPECT_EQ(workspace.nuclear(), shown) << "only the frozen copy changed";
    EXPECT_EQ(workspace.referenceFrame(), 4);
    EXPECT_TRUE(window.burned.empty()) << "burn-in is off by default";
}

// Marks are burned in when the preference is on and the viewport texts are shown; with the texts
// hidden the step is skipped. For each frame the readings are measured anew on that frame's
// volume, on the copy, so the marks of the shown workspace keep their values.
TEST_F(PlanarCineExport, BurnInGivesEachFrameTheReadingsOfThatFrame)
{
    ImageMeasurement region;
    region.tool = DrawTool::roi;
    region.normal = {0, 0, 1};
    region.a = workspace.nuclear()->center();
    region.b = region.a + Vec3{80, 0, 0};
    region.targetVolume = workspace.nuclear();
    workspace.marks().measurements.set({region});
    // Another workspace's shared mark comes after the own ones.
    Workspace other;
    ImageMeasurement shared = region;
    // A new id, as the mark is otherwise a copy of the own one and the two could not be told apart
    // in the checks.
    shared.id = QUuid::createUuid();
    shared.b = region.a + Vec3{20, 0, 0};
    // The entry names the other workspace as its owner, which makes the mark a shared one; that
    // workspace stays alive until the test ends.
    workspace.marks().patientNotes->setEntries({{shared.id, PatientNotes::Entry{&other, shared, 1}}});

    for (const bool textsShown : {false, true}) {
        SCOPED_TRACE(textsShown ? "texts shown" : "texts hidden");
        usePreferences([](StationConfiguration &station) { station.burn = true; });
        workspace.viewportTextVisible.set(textsShown);
        window.burned.clear();
        ASSERT_EQ(run(series, {64, 64}).failure, std::nullopt);
        if (!textsShown) {
            EXPECT_TRUE(window.burned.empty());
            continue;
        }
        ASSERT_EQ(window.burned.size(), 12u);
        std::vector<double> means;
        for (std::size_t k = 0; k < 12; ++k) {
            const std::vector<ImageMeasurement> &marks = window.burned[k];
            ASSERT_EQ(marks.size(), 2u);
            EXPECT_EQ(marks[0].id, region.id);
            EXPECT_EQ(marks[1].id, shared.id);
            // Ties the readings to the frame: the region was drawn on the shown volume, but its
            // source must now be the volume of frame k.
            EXPECT_EQ(marks[0].emissionSourceID, series.frames[k].planarVolume->id);
            ASSERT_TRUE(marks[0].stats.distribution);
            means.push_back(marks[0].stats.distribution->mean);
        }
        EXPECT_LT(means.front(), means.back()) << "the counts rise frame by frame";
    }
    EXPECT_EQ(workspace.marks().measurements(), std::vector<ImageMeasurement>{region}) << "the shown marks stay";
}

// However the export ends early, the old file keeps its bytes and no temporary file stays. The
// movie must therefore be written beside the destination and take its place just at a successful
// end.
TEST_F(PlanarCineExport, AFailureOrACancelLeavesTheDestinationAsItWas)
{
    struct Case {
        const char *name;
        std::function<void(PlanarCineExport &, ReferenceSeries &)> arrange;
        std::optional<QString> failure;
        int rendered;
    };
    const Case cases[] = {
        {"second frame without its volume",
         [](PlanarCineExport &, ReferenceSeries &s) { s.frames[1].planarVolume = nullptr; },
         QStringLiteral("Missing NM frame 2"), 1},
        {"renderer fails",
         [](PlanarCineExport &t, ReferenceSeries &) { t.window.failRender = QStringLiteral("No OpenGL."); },
         QStringLiteral("No OpenGL."), 1},
        {"cancel at frame 5", [](PlanarCineExport &t, ReferenceSeries &) { t.window.cancelAfter = 5; },
         std::nullopt, 5},
        {"no frames", [](PlanarCineExport &, ReferenceSeries &s) { s.frames.clear(); },
         QStringLiteral("Movie could not be finalized."), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears both the script and the records of the last case. It has to come before arrange,
        // which sets the failure or the cancel on this window.
        window = ScriptedRenderer();
        putOldFile();
        // The cases drop volumes or frames, so they work on a copy and the later runs still find
        // the full series.
        ReferenceSeries exported = series;
        c.arrange(*this, exported);
        const Outcome outcome = run(exported, {64, 64});
        // A cancel is no failure: the export ends with no message, and the unchanged file is the
        // sign that nothing was written.
        EXPECT_EQ(outcome.failure, c.failure);
        // The counts show where the export stopped. Cancelling at 5 leaves five renders, since the
        // question comes after step 5 and before the sixth frame.
        EXPECT_EQ(int(window.renderedPanes.size()), c.rendered);
        EXPECT_EQ(destinationBytes(), QByteArray("an earlier movie"));
        EXPECT_EQ(leftovers(), QStringList());
    }

    // Success over the existing file replaces it.
    window = ScriptedRenderer();
    ASSERT_EQ(run(series, {64, 64}).failure, std::nullopt);
    const std::optional<movietest::Probe> probe = movietest::probe(destination);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->frames, 12);

    // A folder that is not there: the system's message, nothing made.
    destination = folder.filePath(QStringLiteral("gone/Dynamic NM Cine.mp4"));
    const Outcome missing = run(series, {64, 64});
    ASSERT_TRUE(missing.failure);
    EXPECT_FALSE(missing.failure->isEmpty());
    // The missing folder is not made on the way, so a mistaken path leaves no trace.
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("gone"))));
}

// Goes through the whole export command, with the format and the file chosen by the scripted
// window, instead of calling the movie export directly. The size comes from the viewport: 81 x 41
// has to become 80 x 40.
TEST_F(PlanarCineExport, MP4CineFromTheExportRunsAtThePaneSizeAndPlaysOnAfter)
{
    PaneOfSize capture;
    capture.size = QSizeF(81, 41);
    window.path = destination;
    const Pane pane = workspace.focusedPane();
    // Playing has to be on beforehand, or neither the pause nor the return to playing could be
    // seen.
    workspace.views().setPlaying(true, pane);
    Outcome outcome;
    workspace.exportPlanarView(false, window, capture, [&](const std::optional<QString> &failure) {
        outcome.ended = true;
        outcome.failure = failure;
    });
    // Checked before the event loop turns: the pause happens within the call, and at the end of
    // the export the pane plays again.
    EXPECT_FALSE(workspace.views().isPlaying(pane)) << "paused while the movie is written";
    ASSERT_TRUE(testloop::spinUntil([&] { return outcome.ended; }, 120000));
    EXPECT_EQ(outcome.failure, std::nullopt);
    EXPECT_TRUE(workspace.views().isPlaying(pane));
    const std::optional<movietest::Probe> probe = movietest::probe(destination);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->width, 80);
    EXPECT_EQ(probe->height, 40);
}

} // namespace planarcineexporttest
