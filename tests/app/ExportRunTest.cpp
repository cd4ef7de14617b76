/*
 * Runs exports from start to finish on a small PET/CT study in a temporary folder, then checks the
 * closing message, the files left on disk and the catalogue. The fixture writes and imports the
 * study, opens an export tab and binds the settings to it; a test then picks format and range,
 * calls makeRun and usually runToEnd. Folder panel, frame rendering and image encoding are
 * replaced through the seams, while staging, writing and clean-up are the application's own. Test
 * and run share the settings object, which carries the plan in and progress, message and the
 * exporting flag out. Work proceeds while the event loop spins, so a test must spin it before
 * looking at results.
 */
#include "app/ExportRun.h"

#include "app/BatchExportJob.h"
#include "app/BatchSettingsModel.h"
#include "base/RawValue.h"
#include "browser/BrowserStudy.h"
#include "catalog/StudyRecord.h"
#include "database/StudyDatabase.h"
#include "export/BatchPlan.h"
#include "import/StudyImport.h"
#include "platform/FileSystem.h"
#include "platform/FolderChooser.h"
#include "platform/UserDefaults.h"
#include "preferences/ExportFolder.h"
#include "preferences/StationPreferences.h"
#include "support/EventLoop.h"
#include "support/PetCtStudy.h"
#include "support/TestApplication.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThreadPool>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace {

// Replies at once with the prepared answer, where nullopt plays a cancelled panel, and records
// each request so that tests can count the panels and read what they were asked.
class ScriptedPanel final : public FolderChooser
{
public:
    std::optional<QString> answer;
    std::vector<Request> asked;
    std::optional<QString> choose(const Request &request) override
    {
        asked.push_back(request);
        return answer;
    }
};

// Frames of smooth colours of the camera's size (the window renders them).
RenderedImage gradientFrame(std::int64_t index, const Camera &camera)
{
    const int width = int(camera.size.width());
    const int height = int(camera.size.height());
    // Four bytes per pixel, all preset to 255. The loop writes just the first three, so the fourth
    // stays at 255.
    std::vector<std::uint8_t> bytes(std::size_t(width) * std::size_t(height) * 4, 255);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Rows follow one another without padding: with a width of 100, the pixel at x 3, y 2
            // starts at byte (2 * 100 + 3) * 4 = 812.
            std::uint8_t *p = &bytes[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
            p[0] = std::uint8_t(x * 200 / std::max(1, width));
            p[1] = std::uint8_t(y * 200 / std::max(1, height));
            // Makes successive frames differ. The value wraps at 256, so index 13 gives 260 and is
            // stored as 4.
            p[2] = std::uint8_t(index * 20);
        }
    return {width, height, SharedBytes::adopt(std::move(bytes))};
}

// Hidden entries are included so that a staging folder left behind is noticed, and sorting by name
// makes two listings comparable.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

class ExportRunTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { dicomtest::ensureCoreApplication(); }

    void SetUp() override
    {
        // Comes first so that whatever the code under test reads or stores in the standard
        // defaults lands in the temporary folder and not in the user's own settings.
        UserDefaults::useFileForStandard(home.filePath(QStringLiteral("standard.ini")));
        const QString study = home.filePath(QStringLiteral("PETCT"));
        ASSERT_TRUE(QDir().mkpath(study));
        ASSERT_TRUE(dicomtest::writePetCtStudy(study));
        const StudyImport import = StudyImport::load(study);
        ASSERT_FALSE(import.volumes.empty());
        std::vector<StudyRecord> records;
        for (const auto &[id, record] : import.catalog)
            records.push_back(record);
        const QString databaseFolder = home.filePath(QStringLiteral("Database"));
        ASSERT_TRUE(QDir().mkpath(databaseFolder));
        QFile catalogue(QDir(databaseFolder).filePath(QStringLiteral("Studies.json")));
        ASSERT_TRUE(catalogue.open(QIODevice::WriteOnly));
        catalogue.write(StudyRecord::encodeCatalogue(records));
        // Closed before the database is given the path, so that the complete catalogue is on disk
        // by then.
        catalogue.close();
        defaults = std::make_unique<UserDefaults>(home.filePath(QStringLiteral("defaults.ini")));
        database = std::make_unique<StudyDatabase>(catalogue.fileName(), *defaults);

        // The order matters: the tab is opened on a workspace that already holds the study, and
        // the settings below are built on that tab, which is why its existence is asserted before
        // it is dereferenced.
        windowWorkspace.studies().applyImport(import, study, false);
        windowWorkspace.tabs().openExportTab(windowWorkspace);
        ASSERT_TRUE(windowWorkspace.tabs().exportTab());
        settings = std::make_unique<BatchSettingsModel>(*windowWorkspace.tabs().exportTab(), nullptr);
        destination = home.filePath(QStringLiteral("Exports"));
        ASSERT_TRUE(QDir().mkpath(destination));
        panel->answer = destination;
    }

    void TearDown() override
    {
        // The run goes first, then the pool is drained, so that no worker is still busy with the
        // folder or the workspace when the members are destroyed.
        run.reset();
        QThreadPool::globalInstance()->waitForDone();
    }

    // The browser is the workspace whose study list should receive a derived series; it may differ
    // from the one being exported. A second call replaces the earlier run.
    void makeRun(Workspace *browser)
    {
        ExportRun::Seams seams;
        seams.chooser = panel;
        seams.frames = [this](const Workspace &, Pane) -> BatchWriter::FrameSource {
            return [this](std::int64_t index, const Camera &camera) {
                // Looked up anew for each frame, so a test may set or swap onFrame after makeRun,
                // even between two exports of the same run.
                if (onFrame)
                    onFrame(index);
                return gradientFrame(index, camera);
            };
        };
        // Uses the first 64 bytes of the pixels as the file's content in place of real encoding.
        // That needs a frame of at least 16 pixels, at four bytes each.
        seams.images = [](const RenderedImage &image, BatchFormat) {
            return QByteArray(reinterpret_cast<const char *>(image.bytes.data()), 64);
        };
        run = std::make_unique<ExportRun>(*settings, *windowWorkspace.tabs().exportTab(), browser, database.get(), std::move(seams));
    }

    // A range from the first slice whose export has `frames` frames (the
    // frames follow the range in millimetres at the export thickness).
    void exportFrames(std::int64_t frames)
    {
        // Keeps the start at slice 1 and moves the end up one slice at a time until the plan has
        // enough frames. One step can add more than one frame, and the stack can end too early, so
        // tests that rely on an exact number assert frameCount afterwards.
        settings->enterFrom(QStringLiteral("1"));
        for (std::int64_t to = 1; to <= settings->stackCount(); ++to) {
            settings->enterTo(QString::number(to));
            if (settings->plan().frameCount() >= frames)
                return;
        }
    }

    bool runToEnd()
    {
        run->exportNow();
        // False means the export was still going when the limit ran out. If exportNow starts
        // nothing, the condition holds at once and this returns true.
        return testloop::spinUntil([&] { return !settings->exporting(); }, 60000);
    }

    // Members are destroyed in reverse order, so the folder declared first outlives the database,
    // workspace, settings and run that use it.
    QTemporaryDir home;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<StudyDatabase> database;
    Workspace windowWorkspace;
    std::unique_ptr<BatchSettingsModel> settings;
    std::shared_ptr<ScriptedPanel> panel = std::make_shared<ScriptedPanel>();
    std::unique_ptr<ExportRun> run;
    QString destination;
    std::function<void(std::int64_t)> onFrame; // on the main thread, as each frame renders
};

} // namespace

TEST_F(ExportRunTest, FinishedRunsNameWhatTheyWrote)
{
    struct Case {
        BatchFormat format;
        QString suffix;
    };
    // The order of the two formats matters: the expected start folder of the second panel is the
    // one the first export used.
    for (const Case &c : {Case{BatchFormat::jpeg, QString()}, Case{BatchFormat::mp4, QStringLiteral(".mp4")}}) {
        SCOPED_TRACE(rawValue(c.format).toStdString());
        settings->plan().format.set(c.format);
        exportFrames(12);
        ASSERT_EQ(settings->plan().frameCount(), 12);
        makeRun(&windowWorkspace);
        // The panel is shared by both rounds; without this the second would count two requests.
        panel->asked.clear();
        ASSERT_TRUE(runToEnd());
        ASSERT_EQ(panel->asked.size(), 1u);
        EXPECT_EQ(panel->asked.front().confirmLabel, QStringLiteral("Export here"));
        // The first panel of the process starts where the system chooses,
        // the second in the folder of the first export.
        EXPECT_EQ(panel->asked.front().startFolder,
                  c.format == BatchFormat::jpeg ? std::nullopt : std::optional<QString>(destination));
        const QStringList written = entriesOf(destination);
        ASSERT_EQ(written.size(), 1) << written.join(u' ').toStdString();
        EXPECT_TRUE(written.front().endsWith(c.suffix));
        EXPECT_EQ(settings->message(),
                  QStringLiteral("Exported 12 images to ") + QDir(destination).filePath(written.front()));
        // The next panel opens where this export wrote: no folder is set on
        // the station, so the last used one is its first folder.
        EXPECT_EQ(ExportFolder::start(), destination);
        // The twelve images come in one folder, the film as a single file. One of these two calls
        // removes the result and the other finds nothing to do, which leaves the destination empty
        // for the next round's count of one.
        QDir(QDir(destination).filePath(written.front())).removeRecursively();
        QFile::remove(QDir(destination).filePath(written.front()));
    }
}

TEST_F(ExportRunTest, ACancelledPanelOrAStopLeavesNothing)
{
    settings->plan().format.set(BatchFormat::png);
    exportFrames(6);
    makeRun(&windowWorkspace);
    // A text set beforehand shows that a cancelled panel leaves the column's message alone,
    // whereas a started export clears it.
    settings->setMessage(QStringLiteral("earlier"));
    panel->answer.reset();
    run->exportNow();
    EXPECT_FALSE(settings->exporting());
    EXPECT_EQ(settings->message(), QStringLiteral("earlier"));

    // "Cancel" while the second frame renders: the column says so, and
    // nothing is left in the destination.
    panel->answer = destination;
    // Frames are counted from 0, so index 1 is the second.
    onFrame = [this](std::int64_t index) {
        if (index == 1)
            settings->cancelExport();
    };
    run->exportNow();
    // exportNow returns with the export still under way; the frames render once the event loop
    // spins below.
    ASSERT_TRUE(settings->exporting());
    EXPECT_TRUE(settings->message().isEmpty());
    ASSERT_TRUE(testloop::spinUntil([&] { return !settings->exporting(); }));
    EXPECT_LE(settings->progress(), 2);
    EXPECT_EQ(settings->message(), QStringLiteral("Export cancelled."));
    EXPECT_TRUE(entriesOf(destination).isEmpty());

    // The column going away during a run stops it the same.
    bool dropped = false;
    // Captures the local flag by reference, so the test must not return while frames may still
    // render; the last spin waits for that. The check of run keeps a later frame from resetting it
    // again.
    onFrame = [&](std::int64_t index) {
        if (index == 1 && run) {
            run.reset();
            dropped = true;
        }
    };
    run->exportNow();
    ASSERT_TRUE(settings->exporting());
    ASSERT_TRUE(testloop::spinUntil([&] { return dropped; }));
    // The job is the window workspace's: it ends on its own, stopped, and
    // removes its staging.
    ASSERT_TRUE(testloop::spinUntil([&] { return !settings->exporting(); }));
    EXPECT_EQ(settings->message(), QStringLiteral("Export cancelled."));
    EXPECT_TRUE(entriesOf(destination).isEmpty());
}

namespace {

// A small file system of its own mounted on a folder of the test, unmounted
// when it goes; mounted() is false where the process may not mount.
class OwnFileSystem
{
public:
    OwnFileSystem(const QString &folder, bool readOnly) : folder_(QFile::encodeName(folder))
    {
        QDir().mkpath(folder);
        // Mounting needs privileges the process may lack; a failure is only recorded in mounted_,
        // so the caller can skip its case. The size of 64k keeps filling it quick.
        mounted_ = ::mount("tarnwell-test", folder_.constData(), "tmpfs", readOnly ? MS_RDONLY : 0,
                           "size=64k,mode=0755") == 0;
    }
    ~OwnFileSystem()
    {
        // MNT_DETACH takes the mount out of the tree even if something still holds a file open
        // there, so that the temporary folder can be removed afterwards.
        if (mounted_)
            ::umount2(folder_.constData(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    QByteArray folder_;
    bool mounted_ = false;
};

// Fills the folder's file system with one file until no byte more fits.
bool fill(const QString &folder)
{
    QFile filler(QDir(folder).filePath(QStringLiteral("filler")));
    if (!filler.open(QIODevice::WriteOnly))
        return false;
    const QByteArray block(4096, 'x');
    // QFile buffers writes, so a full file system may show only at the flush; both results are
    // checked for each block.
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    // Here an error is the wanted outcome, as it shows that the space ran out. The file stays in
    // place and keeps the space occupied.
    return filler.error() != QFileDevice::NoError;
}

} // namespace

TEST_F(ExportRunTest, ADestinationThatCannotTakeTheFramesGetsTheSystemsReasonAndKeepsNothing)
{
    settings->plan().format.set(BatchFormat::png);
    exportFrames(3);
    makeRun(&windowWorkspace);
    const QString files = home.filePath(QStringLiteral("Files"));
    ASSERT_TRUE(QDir().mkpath(files));
    const QString plain = QDir(files).filePath(QStringLiteral("plain file"));
    QFile file(plain);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // A link to a folder elsewhere that the test made itself.
    const QString elsewhere = home.filePath(QStringLiteral("Elsewhere"));
    const QString link = home.filePath(QStringLiteral("Link"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, link));
    // Both mounts last until the test ends, so they cover every case in the loop below.
    OwnFileSystem readOnly(home.filePath(QStringLiteral("ReadOnly")), true);
    OwnFileSystem full(home.filePath(QStringLiteral("Full")), false);
    if (full.mounted())
        ASSERT_TRUE(fill(home.filePath(QStringLiteral("Full"))));
    // The message names the folder the user chose, never the hidden folder
    // the export stages in.
    const auto cannotWrite = [](const QString &folder, int error) {
        return QStringLiteral("The export could not be written to \u201C%1\u201D (%2).")
            .arg(FileSystem::displayName(folder), FileSystem::reason(error));
    };
    // Each destination fails for a different reason: a plain file is not a directory (ENOTDIR), a
    // link is not followed (ELOOP), /proc takes no new entries (ENOENT), and the two mounts are
    // read-only (EROFS) or full (ENOSPC). /proc has no watched folder because its entries change
    // as processes come and go.
    const struct Case {
        const char *what;
        QString destination;
        bool mounted;
        QString message;
        QString watched; // the folder that must stay as it was
    } cases[] = {
        {"a file", plain, true, cannotWrite(plain, ENOTDIR), files},
        {"a link elsewhere", link, true, cannotWrite(link, ELOOP), elsewhere},
        {"/proc", QStringLiteral("/proc"), true, cannotWrite(QStringLiteral("/proc"), ENOENT), QString()},
        {"read-only", home.filePath(QStringLiteral("ReadOnly")), readOnly.mounted(),
         cannotWrite(home.filePath(QStringLiteral("ReadOnly")), EROFS), home.filePath(QStringLiteral("ReadOnly"))},
        {"full", home.filePath(QStringLiteral("Full")), full.mounted(),
         cannotWrite(home.filePath(QStringLiteral("Full")), ENOSPC), home.filePath(QStringLiteral("Full"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Without its mount the folder would be an ordinary writable one and the export would
        // succeed, so the case is skipped with a note instead of failing.
        if (!c.mounted) {
            std::fprintf(stderr, "no file system of its own here for %s: %s\n", c.what, std::strerror(EPERM));
            continue;
        }
        // Taken after the preparation, so the plain file and the filler count as already there.
        const QStringList before = c.watched.isEmpty() ? QStringList() : entriesOf(c.watched);
        panel->answer = c.destination;
        ASSERT_TRUE(runToEnd());
        EXPECT_EQ(settings->message(), c.message);
        if (!c.watched.isEmpty())
            EXPECT_EQ(entriesOf(c.watched), before) << "nothing half-written";
    }
}

TEST_F(ExportRunTest, AddedSeriesJoinTheCatalogueAndTheBrowser)
{
    settings->plan().format.set(BatchFormat::dicom);
    // Sends the series to the database's own folder, so no panel is expected.
    settings->setAddToStudy(true);
    exportFrames(4);
    ASSERT_EQ(settings->plan().frameCount(), 4);
    makeRun(&windowWorkspace);
    // Counts the series references over all studies in the browser; the four files of one export
    // must raise it by one, not by four.
    const auto references = [&] {
        std::size_t count = 0;
        for (const BrowserStudy &study : windowWorkspace.studies().browserStudies())
            count += study.references.size();
        return count;
    };
    const std::size_t before = references();
    ASSERT_TRUE(runToEnd());
    EXPECT_TRUE(panel->asked.empty()) << "no panel for the current study";
    EXPECT_EQ(settings->message(), QStringLiteral("Added 4 images to the current study."));
    const QString derived = home.filePath(QStringLiteral("Database/Derived Series"));
    const QStringList written = entriesOf(derived);
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(entriesOf(QDir(derived).filePath(written.front())).size(), 4);
    EXPECT_EQ(references(), before + 1);

    // The catalogue lists the four files under the study.
    const QString study = windowWorkspace.tabs().exportTab()->volume(settings->plan().target())->study;
    // The catalogue may reach the disk after the export has ended, so the file is opened and
    // decoded afresh on each turn until the entries appear.
    ASSERT_TRUE(testloop::spinUntil([&] {
        QFile catalogue(home.filePath(QStringLiteral("Database/Studies.json")));
        if (!catalogue.open(QIODevice::ReadOnly))
            return false;
        for (const StudyRecord &record : StudyRecord::decodeCatalogue(catalogue.readAll()))
            if (record.id == study) {
                // Each path containing the name of the new series folder adds one, as true
                // converts to 1; all four files must be listed under the exported study.
                int found = 0;
                for (const QString &file : record.files)
                    found += file.contains(written.front());
                return found == 4;
            }
        return false;
    }));
}

TEST_F(ExportRunTest, ASeriesOfAStudyNotOpenIsRemovedAgain)
{
    settings->plan().format.set(BatchFormat::dicom);
    settings->setAddToStudy(true);
    exportFrames(3);
    ASSERT_EQ(settings->plan().frameCount(), 3);
    // The export itself can succeed, but this browser has no study to attach the series to, so the
    // files already written have to be taken away again.
    Workspace elsewhere; // its browser lists no study
    makeRun(&elsewhere);
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(settings->message(), QStringLiteral("The derived series could not be indexed in the open study."));
    // A folder that doesn't exist lists as empty too, so this holds whether or not the parent
    // folder remains.
    EXPECT_TRUE(entriesOf(home.filePath(QStringLiteral("Database/Derived Series"))).isEmpty());
}

TEST_F(ExportRunTest, AOneFrameRunHasATotalOfOne)
{
    exportFrames(1);
    ASSERT_EQ(settings->plan().frameCount(), 1);
    EXPECT_EQ(settings->progressTotal(), 1);
    // Progress reaching the total must not change the total, even at the smallest count.
    settings->setProgress(1);
    EXPECT_EQ(settings->progressTotal(), 1);

    // Its closing sentence counts one image.
    settings->plan().format.set(BatchFormat::png);
    makeRun(&windowWorkspace);
    ASSERT_TRUE(runToEnd());
    const QStringList written = entriesOf(destination);
    ASSERT_EQ(written.size(), 1);
    // The singular "image" is part of what is checked, against "12 images" in the longer run.
    EXPECT_EQ(settings->message(), QStringLiteral("Exported 1 image to ") + QDir(destination).filePath(written.front()));
}
