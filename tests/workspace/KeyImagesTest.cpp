/*
 * Exercises taking a key image of the focused pane, from the capture to the stored DICOM file, the
 * series listed in the study browser, the short-lived message and the copy saved elsewhere. The
 * fixture sets up a temporary folder with a catalogue of one study and a window showing two
 * volumes of it. A snapshot asks the scripted capture for a pane, runs the grab it returns, writes
 * a file under the folder and adds a frame to the key image series. Failures end up in the
 * database's error instead, with the message cleared. A scripted chooser plays the save dialog for
 * the copies.
 */
#include "workspace/Workspace.h"

#include "base/ImportError.h"
#include "database/StudyDatabase.h"
#include "platform/SaveChooser.h"
#include "platform/UserDefaults.h"
#include "support/EventLoop.h"
#include "support/TestApplication.h"
#include "workspace/ViewportCapture.h"
#include "workspace/VolumeBoxes.h"
#include "workspace/WorkspaceFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace keyimagestest {

using namespace workspacetest;


const QString study = QStringLiteral("1.2.840.1");

// Four bytes per pixel, each 128. The byte count is computed as an int before it is widened, so
// width * height * 4 must fit in one; the largest use here, 65536 by 1, needs 262144.
Bitmap grey(int width, int height)
{
    return Bitmap{width, height, std::make_shared<std::vector<std::uint8_t>>(std::size_t(width * height * 4), 128)};
}

// Finds the pane when told to and grabs what the script says.
class ScriptedCapture final : public ViewportCapture
{
public:
    // Records the request before deciding, so a pane reported as not visible is counted too. An
    // empty Grab means that no viewport was found. The returned function looks at the script only
    // when it runs and holds a pointer to this object, which must still exist by then.
    Grab find(Workspace &workspace, Pane pane) override
    {
        asked.push_back({&workspace, pane});
        if (!visible)
            return {};
        return [this] { return grab ? grab() : grey(4, 2); };
    }

    bool visible = true;
    // When empty, a plain 4 by 2 image is delivered. A script may throw to play a refused capture,
    // or change the window to play an interruption.
    std::function<Bitmap()> grab;
    std::vector<std::pair<Workspace *, Pane>> asked;
};

class ScriptedChooser final : public SaveChooser
{
public:
    // Keeps the suggested name for the test to check. An answer without a value plays a cancelled
    // dialog.
    std::optional<QString> choose(const QString &name) override
    {
        offeredName = name;
        return answer;
    }

    std::optional<QString> answer;
    QString offeredName;
};

// A file that cannot be opened gives the same empty result as an empty file, so a test should
// first check that its reference bytes are not empty.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class KeyImages : public WorkspaceTest
{
protected:
    // Also called by hand between the failure cases, so it has to rebuild the database, both
    // volumes, the focus and the browser entry. It leaves the folder and the capture script as
    // they are.
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        dicomtest::ensureCoreApplication();
        ASSERT_TRUE(folder.isValid());
        defaults = std::make_unique<UserDefaults>(folder.filePath(QStringLiteral("defaults.ini")));
        StudyRecord record;
        record.id = study;
        record.folder = QStringLiteral("/data/study");
        QFile file(folder.filePath(QStringLiteral("Studies.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(StudyRecord::encodeCatalogue({record}));
        // Closing flushes the buffered catalogue to disk, which must happen before the database is
        // built on that path.
        file.close();
        database = std::make_unique<StudyDatabase>(folder.filePath(QStringLiteral("Studies.json")), *defaults);

        // Both volumes carry the id of the catalogued study, which ties a capture to its record;
        // without the record a snapshot is refused.
        anatomy = box({.study = study});
        emission = box({.modality = QStringLiteral("PT"), .study = study});
        window.anatomy.set(anatomy);
        window.nuclear.set(emission);
        window.focus(Pane::fused);
        BrowserStudy entry;
        entry.id = study;
        entry.volumes = {anatomy, emission};
        // Sorts the volumes into acquisitions, so they must be assigned first, and the entry goes
        // into the browser list only after that.
        entry.group();
        window.studies().browserStudies.set({entry});
    }

    // Waits for work still running in the global pool, which could otherwise touch the members or
    // the folder while they are being destroyed.
    void TearDown() override { QThreadPool::globalInstance()->waitForDone(); }

    void snapshot(Workspace &target) { window.captureKeyImage(target, *database, capture); }
    void snapshot() { snapshot(window); }

    // Searches all levels below the folder. Before the first key image is stored there is nothing
    // to walk and the list is empty.
    QStringList keyImageFiles() const
    {
        QStringList files;
        QDirIterator walk(folder.filePath(QStringLiteral("Derived Series")), {QStringLiteral("*.dcm")}, QDir::Files,
                          QDirIterator::Subdirectories);
        while (walk.hasNext())
            files.append(walk.next());
        return files;
    }

    // Finds the series by its name and gives nullptr when none is listed, which the failure cases
    // rely on.
    const ReferenceSeries *keyImageSeries() const
    {
        for (const ReferenceSeries &series : window.studies().references())
            if (series.name == u"Key Images / Film Print")
                return &series;
        return nullptr;
    }

public:
    // Public because the failure cases reach these members through a KeyImages reference, which
    // C++ does not let a derived test class do with protected ones. Members are destroyed in
    // reverse order, so the folder goes last.
    QTemporaryDir folder;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<StudyDatabase> database;
    std::shared_ptr<Volume> anatomy;
    std::shared_ptr<Volume> emission;
    Workspace window;
    ScriptedCapture capture;
};

TEST_F(KeyImages, EachKeyImageIsListedAndAnnounced)
{
    // The number in the message goes up with each image in the series: 1, 2, 3, matching the
    // instance numbers checked below.
    for (int n = 1; n <= 3; ++n) {
        snapshot();
        EXPECT_EQ(window.snapshotMessage(), QStringLiteral("Key image %1 saved").arg(n));
        EXPECT_FALSE(window.snapshotBusy());
        ASSERT_TRUE(window.lastSnapshot());
        EXPECT_TRUE(QFileInfo::exists(*window.lastSnapshot()));
    }
    EXPECT_EQ(database->error(), std::nullopt);
    ASSERT_EQ(capture.asked.size(), 3u);
    EXPECT_EQ(capture.asked.front(), std::make_pair(&window, Pane::fused));
    EXPECT_EQ(keyImageFiles().size(), 3);

    // One series of three images, each listed once, in the window and its study.
    const ReferenceSeries *series = keyImageSeries();
    ASSERT_NE(series, nullptr);
    ASSERT_EQ(series->frames.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(series->frames[i].instance, std::int64_t(i + 1));
    EXPECT_NE(series->frames[0].sop, series->frames[1].sop);
    const BrowserStudy &entry = window.studies().browserStudies().front();
    // Later images must join the series already listed with the study: one reference with three
    // frames, not three references with one frame each.
    ASSERT_EQ(entry.references.size(), 1u);
    EXPECT_EQ(entry.references.front().frames.size(), 3u);
    EXPECT_TRUE(window.studies().browserVisible());
}

// A key image stands with the acquisition it was taken of; listed with none,
// it made a heading of its own, titled like the study, below the study's.
TEST_F(KeyImages, AKeyImageIsListedWithTheAcquisitionItShows)
{
    // Both modalities get the same acquisition values, so they are grouped as one. The voxel count
    // must match the size: 4 * 4 * 4 = 64.
    const auto acquired = [](QString modality) {
        Volume::Parameters p;
        p.modality = std::move(modality);
        p.study = study;
        p.frame = QStringLiteral("1.2.3");
        p.size = {4, 4, 4};
        p.voxels.assign(64, 0.0f);
        p.metalSliceIndices = std::vector<std::int64_t>{};
        p.acquisition = AcquisitionInfo(QStringLiteral("20240105"), 555, QString());
        return Volume::create(std::move(p));
    };
    window.anatomy.set(acquired(QStringLiteral("CT")));
    window.nuclear.set(acquired(QStringLiteral("PT")));
    BrowserStudy entry;
    entry.id = study;
    entry.title = QStringLiteral("PETCT");
    entry.volumes = {window.anatomy(), window.nuclear()};
    entry.group();
    window.studies().browserStudies.set({entry});
    ASSERT_EQ(window.studies().browserStudies().front().acquisitions.size(), 1u);

    snapshot();
    snapshot();
    const BrowserStudy &listed = window.studies().browserStudies().front();
    ASSERT_EQ(listed.acquisitions.size(), 1u);
    // The id joins the three acquisition values with slashes. The third is empty, which leaves the
    // slash at the end.
    EXPECT_EQ(listed.acquisitions.front().id, QStringLiteral("20240105/555/"));
    ASSERT_EQ(listed.acquisitions.front().references.size(), 1u);
    EXPECT_EQ(listed.acquisitions.front().references.front().frames.size(), 2u);
}

TEST_F(KeyImages, ASnapshotWhileOneRunsDoesNothing)
{
    int inner = 0;
    // Issues the command again from inside the running grab. If the second call were not ignored,
    // it would reach this function again and recurse; the counter and the single recorded request
    // show that it stops before a pane is even looked up.
    capture.grab = [&] {
        EXPECT_TRUE(window.snapshotBusy());
        ++inner;
        snapshot(); // the command again, while capturing
        return grey(2, 2);
    };
    snapshot();
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(capture.asked.size(), 1u);
    EXPECT_EQ(keyImageFiles().size(), 1);
    EXPECT_EQ(window.snapshotMessage(), QStringLiteral("Key image 1 saved"));
    EXPECT_EQ(database->error(), std::nullopt);
}

TEST_F(KeyImages, EveryFailureGoesToTheDatabaseAlertAndWritesNothing)
{
    // Has the same study id as the volume it replaces, so the change can only be noticed by
    // comparing the volumes themselves and not their studies.
    const auto otherVolume = box({.study = study});
    struct Case {
        const char *what;
        // Runs after SetUp and before the snapshot. The cases that change something during the
        // capture install a grab here, so that the change happens after the pane was found but
        // before the image is stored.
        std::function<void(KeyImages &)> arrange;
        QString message;
    };
    // In the last case the width of 65536 is one more than the 16-bit column count of a DICOM
    // image can hold.
    const std::vector<Case> cases{
        {"nothing loaded",
         [](KeyImages &t) {
             t.window.anatomy.set(nullptr);
             t.window.nuclear.set(nullptr);
         },
         QStringLiteral("Select a loaded viewport first.")},
        {"pane not visible", [](KeyImages &t) { t.capture.visible = false; },
         QStringLiteral("Select a visible viewport first.")},
        {"capture refused",
         [](KeyImages &t) {
             t.capture.grab = []() -> Bitmap {
                 throw ImportError(QStringLiteral("The workstation window is unavailable for capture."));
             };
         },
         QStringLiteral("The workstation window is unavailable for capture.")},
        {"focus moved",
         [](KeyImages &t) {
             t.capture.grab = [&t] {
                 t.window.focus(Pane::axial);
                 return grey(2, 2);
             };
         },
         QStringLiteral("The selected study or viewport changed during capture.")},
        {"volume replaced",
         [otherVolume](KeyImages &t) {
             t.capture.grab = [&t, otherVolume] {
                 t.window.anatomy.set(otherVolume);
                 return grey(2, 2);
             };
         },
         QStringLiteral("The selected study or viewport changed during capture.")},
        {"study closed",
         [](KeyImages &t) {
             t.capture.grab = [&t] {
                 t.window.studies().browserStudies.set({});
                 return grey(2, 2);
             };
         },
         QStringLiteral("The selected study or viewport changed during capture.")},
        {"study not catalogued", [](KeyImages &t) { t.database->remove({study}); },
         QStringLiteral("The selected study is missing from the database.")},
        {"image too wide", [](KeyImages &t) { t.capture.grab = [] { return grey(65536, 1); }; },
         QStringLiteral("Unsupported DICOM image dimensions.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case from a loaded, catalogued study again. Without it, the emptied window
        // of the first case would make the later ones fail for the wrong reason.
        SetUp();
        // Values left from an earlier success, so the checks show that a failure clears them and
        // not merely that they were never set.
        window.lastSnapshot.set(QStringLiteral("/tmp/earlier.dcm"));
        window.snapshotMessage.set(QStringLiteral("Key image 4 saved"));
        c.arrange(*this);
        snapshot();
        EXPECT_EQ(database->error(), c.message);
        EXPECT_EQ(window.snapshotMessage(), QString());
        EXPECT_EQ(window.lastSnapshot(), std::nullopt);
        EXPECT_FALSE(window.snapshotBusy());
        // The folder is shared by all the cases, so this also fails if an earlier one left a file
        // behind.
        EXPECT_EQ(keyImageFiles(), QStringList());
        EXPECT_EQ(keyImageSeries(), nullptr);
        // SetUp does not touch the script, so a hidden pane or a throwing grab would carry over
        // into the next case.
        capture = ScriptedCapture();
    }
}

TEST_F(KeyImages, APlayingDynamicCinePausesForTheCaptureAndPlaysOn)
{
    ReferenceSeries series{.id = QStringLiteral("7.7"), .study = study};
    for (int i = 0; i < 3; ++i) {
        ReferenceCapture frame;
        frame.planarVolume = box({.modality = QStringLiteral("NM"), .frame = QString(), .size = {8, 8, 1}, .study = study});
        // The dynamic flag marks the frames as a cine over time; it decides whether a capture
        // pauses the playback.
        frame.planarVolume->detectorView = Volume::DetectorView{.series = series.id, .dynamic = true};
        series.frames.push_back(frame);
    }
    window.anatomy.set(nullptr);
    window.nuclear.set(series.frames[0].planarVolume);
    // Copies the series, but its frames still share their volumes with the window, so clearing the
    // flag on the first frame further down also changes the volume on display.
    window.planarSeries = series;
    window.focus(Pane::emission);

    // Outlives the loop: the capture below still reads it.
    std::optional<bool> playingDuringCapture;
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "failing" : "succeeding");
        window.views().setPlaying(true, Pane::emission);
        // Emptied for each pass, so a grab that never ran leaves no value and fails the comparison
        // with false, where a leftover from the previous pass would satisfy it.
        playingDuringCapture.reset();
        // Takes failing by copy because this function stays installed after the loop variable is
        // gone: the paused snapshot after the loop still runs the throwing one.
        capture.grab = [&, failing]() -> Bitmap {
            playingDuringCapture = window.views().isPlaying(Pane::emission);
            if (failing)
                throw ImportError(QStringLiteral("Cannot crop the selected viewport."));
            return grey(2, 2);
        };
        snapshot();
        EXPECT_EQ(playingDuringCapture, false);
        // Playback must resume on both paths, also when the grab threw. The message is empty only
        // in the failing pass.
        EXPECT_TRUE(window.views().isPlaying(Pane::emission));
        EXPECT_EQ(window.snapshotMessage().isEmpty(), failing);
    }

    // A paused cine stays paused; a static series is not touched.
    window.views().setPlaying(false, Pane::emission);
    snapshot();
    EXPECT_FALSE(window.views().isPlaying(Pane::emission));
    // Makes the series static, so the capture must run with the pane still playing.
    window.planarSeries->frames.front().planarVolume->detectorView->dynamic = false;
    window.views().setPlaying(true, Pane::emission);
    playingDuringCapture.reset();
    capture.grab = [&] {
        playingDuringCapture = window.views().isPlaying(Pane::emission);
        return grey(2, 2);
    };
    snapshot();
    EXPECT_EQ(playingDuringCapture, true);
}

TEST_F(KeyImages, TheMessageOfTheNewestKeyImageStaysItsFullLifetime)
{
    // Shortened before the first snapshot, so that the test sees both messages expire without a
    // long wait.
    window.snapshotMessageLifetime = std::chrono::milliseconds(100);
    QElapsedTimer clock;
    clock.start();
    // Every change of the message, on the clock.
    std::vector<std::pair<qint64, QString>> changes;
    // The signal can come without a new message, so an entry is added only when the text differs
    // from the last one recorded.
    QObject::connect(&window, &Workspace::sessionChanged, &window, [&] {
        if (changes.empty() || changes.back().second != window.snapshotMessage())
            changes.emplace_back(clock.elapsed(), window.snapshotMessage());
    });

    snapshot();
    ASSERT_EQ(window.snapshotMessage(), QStringLiteral("Key image 1 saved"));
    // Puts the second snapshot in the middle of the first one's lifetime. If the first is
    // announced at 5 ms and the second at 60, the first expiry at 105 must not clear a message
    // that is due to last until 160.
    ASSERT_TRUE(testloop::spinUntil([&] { return clock.elapsed() >= 50; }, 5000));
    // Read before the snapshot starts, so the time measured below also covers the capture and
    // cannot come out shorter than the lifetime itself.
    const qint64 second = clock.elapsed();
    snapshot();
    ASSERT_EQ(window.snapshotMessage(), QStringLiteral("Key image 2 saved"));
    const std::optional<QString> file = window.lastSnapshot();
    ASSERT_TRUE(testloop::spinUntil([&] { return !window.lastSnapshot(); }, 5000));

    // Once announced, the second message changed only once more: emptied a
    // whole lifetime later, although the first one's expiry came in between.
    const auto announced = std::find_if(changes.begin(), changes.end(), [](const auto &change) {
        return change.second == QStringLiteral("Key image 2 saved");
    });
    ASSERT_NE(announced, changes.end());
    // Exactly two entries remain: the announcement and the emptying. An early expiry would shorten
    // the interval checked below, and a repeated announcement would add entries.
    ASSERT_EQ(changes.end() - announced, 2);
    EXPECT_EQ(announced[1].second, QString());
    EXPECT_GE(announced[1].first - second, 100);
    EXPECT_TRUE(QFileInfo::exists(*file)) << "only the message goes";
}

TEST_F(KeyImages, SaveCopyWritesTheFileElsewhereButNeverOntoItself)
{
    snapshot();
    ASSERT_TRUE(window.lastSnapshot());
    const QString source = *window.lastSnapshot();
    const QByteArray bytes = contentOf(source);
    ASSERT_FALSE(bytes.isEmpty());
    ScriptedChooser chooser;

    // Onto the file itself, however spelled: nothing happens.
    const QFileInfo info(source);
    // Leaves the folder and enters it again, as in /a/b/./../b/x.dcm for /a/b/x.dcm. The two paths
    // differ as text, so comparing the strings would take them for different files.
    chooser.answer = info.absolutePath() + QStringLiteral("/./../") + info.dir().dirName() + u'/' + info.fileName();
    window.saveCopy(source, chooser);
    EXPECT_EQ(chooser.offeredName, info.fileName());
    EXPECT_EQ(contentOf(source), bytes);
    EXPECT_EQ(window.snapshotMessage(), QStringLiteral("Key image 1 saved"));

    // Onto another file: replaced by the copy; the message stays.
    const QString other = folder.filePath(QStringLiteral("copy.dcm"));
    // Gives the target other contents first, so that the copy has to replace an existing file.
    QFile existing(other);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("old contents");
    existing.close();
    chooser.answer = other;
    window.saveCopy(source, chooser);
    EXPECT_EQ(contentOf(other), bytes);
    EXPECT_EQ(window.snapshotMessage(), QStringLiteral("Key image 1 saved"));
    EXPECT_EQ(window.lastSnapshot(), source);

    // Cancelled: nothing.
    chooser.answer.reset();
    window.saveCopy(source, chooser);
    EXPECT_EQ(window.snapshotMessage(), QStringLiteral("Key image 1 saved"));

    // A failure is shown in the message.
    chooser.answer = folder.filePath(QStringLiteral("missing folder/copy.dcm"));
    window.saveCopy(source, chooser);
    EXPECT_TRUE(window.snapshotMessage().startsWith(QStringLiteral("The file \u201Ccopy.dcm\u201D could not be saved")))
        << window.snapshotMessage().toStdString();
    // Here the source is missing and the target is writable. The source must be read before the
    // target is opened for writing, otherwise the earlier copy would be lost.
    chooser.answer = other;
    window.saveCopy(folder.filePath(QStringLiteral("gone.dcm")), chooser);
    EXPECT_TRUE(window.snapshotMessage().startsWith(QStringLiteral("The file \u201Cgone.dcm\u201D could not be read")))
        << window.snapshotMessage().toStdString();
    EXPECT_EQ(contentOf(other), bytes) << "the target untouched";
}

} // namespace keyimagestest
