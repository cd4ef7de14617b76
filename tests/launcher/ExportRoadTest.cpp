/*
 * Runs exports from the request to the files on disk, with the destination panel and the
 * administrator's answer scripted and the studies really written. A test sets the answers, builds
 * a road and starts an export; the work goes on in another thread while the shared state reports
 * it as busy. The test then turns the event loop until the road is idle and looks at the status
 * message and the target folder. Anonymised exports pass the administrator check before the panel,
 * so those tests wait for that answer first.
 */
#include "LauncherFixture.h"
#include "support/StationDefaults.h"

#include "database/DatabaseFiles.h"
#include "launcher/ExportRoad.h"
#include "platform/AdminAuthorization.h"
#include "support/DicomTools.h"
#include "support/EventLoop.h"
#include "support/FakeAdminBackend.h"
#include "support/PetCtStudy.h"

#include <QDir>
#include <QRegularExpression>

#include <future>

using namespace launchertest;

namespace {

// The panel as a script: every request is kept, the answer is set beforehand.
class ScriptedPanel final : public ExportDestinationChooser
{
public:
    // Returns at once with the prepared answer; std::nullopt stands for a cancelled panel. The
    // kept requests show whether the panel was reached and what it was offered.
    std::optional<ExportDestination> choose(const Request &request) override
    {
        requests.push_back(request);
        return answer;
    }
    std::vector<Request> requests;
    std::optional<ExportDestination> answer;
};

class ExportRoads : public LauncherFixture
{
protected:
    void SetUp() override
    {
        // An export remembers its folder in the user defaults: a file of the test's.
        dicomtest::useStationDefaults();
        LauncherFixture::SetUp();
        ASSERT_TRUE(target.isValid());
        ASSERT_TRUE(QDir().mkpath(sources.filePath(QStringLiteral("one"))));
        ASSERT_TRUE(QDir().mkpath(sources.filePath(QStringLiteral("two"))));
        ASSERT_TRUE(dicomtest::writePetCtStudy(sources.filePath(QStringLiteral("one")), 1));
        ASSERT_TRUE(dicomtest::writePetCtStudy(sources.filePath(QStringLiteral("two")), 2));
        // Starts each test with no tags to strip, whatever the configuration holds by default.
        // Tests that need a profile fill it in themselves.
        configuration.stripped.clear();
        panel->answer = ExportDestination{target.path(), false};
    }

    // The catalogue record of a written study, as the import indexes it.
    StudyRecord record(const QString &name)
    {
        // A fatal assertion cannot be used in a function that returns a value, so a failed import
        // is recorded and a blank record returned instead of dereferencing an empty catalogue.
        const StudyImport imported = DatabaseFiles::importFiles(sources.filePath(name), StationConfiguration(), {}, {});
        EXPECT_EQ(imported.catalog.size(), 1u);
        return imported.catalog.empty() ? StudyRecord() : imported.catalog.begin()->second;
    }

    // Each call replaces the previous road, so an earlier reference is no longer valid. Without an
    // exporter the road writes the files itself. The configuration is fetched through a callback,
    // so the road can see what a test sets in the fixture.
    ExportRoad &road(StudyExporter exporter = {})
    {
        road_ = std::make_unique<ExportRoad>(
            state,
            ExportRoad::Seams{panel,
                              [this](const QString &reason, QObject *context, std::function<void(bool)> answer) {
                                  // Counts the answer on its way to the road. Tests wait on this
                                  // count because a refusal leaves no other trace.
                                  administrator.authenticate(reason, context, [this, answer](bool granted) {
                                      ++answers;
                                      answer(granted);
                                  });
                              },
                              std::move(exporter), [this] { return configuration; }});
        return *road_;
    }

    bool idle()
    {
        // Waits for both the shared status and the road itself, since the test goes on to read the
        // results of both. It needs a road built by road() beforehand.
        return testloop::spinUntil([this] { return !state.status().busy() && !road_->running(); });
    }

    QStringList targetItems() const
    {
        // Hidden entries are included so that a leftover temporary file with a leading dot would
        // be noticed too.
        return QDir(target.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    QTemporaryDir sources;
    QTemporaryDir target;
    StationConfiguration configuration;
    std::shared_ptr<ScriptedPanel> panel = std::make_shared<ScriptedPanel>();
    bool security = true;
    std::shared_ptr<dicomtest::FakeAdminBackend> backend = std::make_shared<dicomtest::FakeAdminBackend>(true);
    AdminAuthorization administrator{[this] { return security; }, backend};
    // Declared after the panel, configuration and administrator that its callbacks use, so it is
    // destroyed before them.
    std::unique_ptr<ExportRoad> road_;
    int answers = 0;
};

} // namespace

TEST_F(ExportRoads, OneStudyIsAlwaysAFolderWithoutTheArchiveChoice)
{
    // The panel answers with the archive choice although it was not offered; the result must still
    // be a folder.
    panel->answer = ExportDestination{target.path(), true};
    road().exportDICOM(false, {record(QStringLiteral("one"))}, std::nullopt);
    // Checked before the event loop has turned: the export is marked busy by the time the call
    // returns.
    EXPECT_TRUE(state.status().busy());
    ASSERT_TRUE(idle());
    ASSERT_EQ(panel->requests.size(), 1u);
    EXPECT_FALSE(panel->requests.front().offerArchive);
    const QStringList items = targetItems();
    ASSERT_EQ(items.size(), 1);
    EXPECT_TRUE(QFileInfo(target.filePath(items.front())).isDir());
    EXPECT_EQ(state.status().message(), QStringLiteral("Exported to ") + items.front());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^DICOM Export [0-9A-F]{8}$")).match(items.front()).hasMatch());
}

TEST_F(ExportRoads, TwoStudiesAsAnArchiveReadByPythonsZipfile)
{
    configuration.exportPath = target.path();
    panel->answer = ExportDestination{target.path(), true};
    road().exportDICOM(false, {record(QStringLiteral("one")), record(QStringLiteral("two"))}, std::nullopt);
    ASSERT_TRUE(idle());
    ASSERT_EQ(panel->requests.size(), 1u);
    EXPECT_TRUE(panel->requests.front().offerArchive);
    EXPECT_EQ(panel->requests.front().startFolder, QDir(target.path()).absolutePath());
    const QStringList items = targetItems();
    ASSERT_EQ(items.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^DICOM Export [0-9A-F]{8}\\.zip$")).match(items.front()).hasMatch());
    EXPECT_EQ(state.status().message(), QStringLiteral("Exported to ") + items.front());
    // Reading the archive with an independent tool shows that it is a valid zip and not just
    // readable by the code that wrote it. Both studies belong to one patient, so they share the
    // folder "Patient 1".
    const dicomtest::ToolResult listed = dicomtest::runTool(
        QStringLiteral("python3"),
        {QStringLiteral("-c"), QStringLiteral("import sys, zipfile; print('\\n'.join(zipfile.ZipFile(sys.argv[1]).namelist()))"),
         target.filePath(items.front())});
    ASSERT_EQ(listed.exitCode, 0) << listed.output.toStdString();
    EXPECT_TRUE(listed.output.contains(QStringLiteral("Patient 1/Study 1/Image 1.dcm"))) << listed.output.toStdString();
    EXPECT_TRUE(listed.output.contains(QStringLiteral("Patient 1/Study 2/Image 1.dcm"))) << listed.output.toStdString();
}

TEST_F(ExportRoads, TheTagSetKeepsOnlyKnownNames)
{
    // An unknown name is skipped without spoiling the rest: two names go in and only the tag
    // (0010,0010) comes out.
    EXPECT_EQ(ExportRoad::strippedTags({QStringLiteral("Patient Name"), QStringLiteral("Bogus")}),
              std::set<Tag>{0x00100010});
    EXPECT_TRUE(ExportRoad::strippedTags({}).empty());
}

TEST_F(ExportRoads, AnAnonymisedExportClearsTheStrippedFieldsAsDcmdumpReadsThem)
{
    configuration.stripped = {QStringLiteral("Patient Name"), QStringLiteral("Bogus")};
    road().exportAnonymized({record(QStringLiteral("one"))}, std::nullopt);
    // The answer comes through the event loop, after the call has returned. Waiting for it first
    // keeps idle() from being satisfied before the export has begun.
    ASSERT_TRUE(testloop::spinUntil([this] { return answers == 1; }));
    ASSERT_TRUE(idle());
    EXPECT_EQ(backend->actions, QStringList{adminActionFor(QString::fromLatin1(ExportRoad::anonymizeReason))});
    const QStringList items = targetItems();
    ASSERT_EQ(items.size(), 1);
    const QString image = target.filePath(items.front() + QStringLiteral("/Study 1/Image 1.dcm"));
    const dicomtest::ToolResult dump = dicomtest::runTool(QStringLiteral("dcmdump"), {image});
    ASSERT_EQ(dump.exitCode, 0) << dump.output.toStdString();
    // The multiline option lets ^ and $ match at each line of the dump. The element must still be
    // there, with dcmdump's text for an empty value: the field is cleared, not removed.
    const QRegularExpression name(QStringLiteral("^\\(0010,0010\\) PN (.*)$"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch found = name.match(dump.output);
    ASSERT_TRUE(found.hasMatch()) << dump.output.toStdString();
    EXPECT_TRUE(found.captured(1).contains(QStringLiteral("(no value available)"))) << found.captured(1).toStdString();
    // The patient ID was not in the profile: kept.
    EXPECT_TRUE(dump.output.contains(QRegularExpression(QStringLiteral("\\(0010,0020\\) LO \\[[^\\]]+\\]"))));
}

TEST_F(ExportRoads, TheAdministratorCheckDecidesBeforeThePanel)
{
    const struct {
        const char *name;
        bool security;
        bool grants;
        bool asked;
        bool panelShown;
    } cases[] = {
        {"an empty profile still asks", true, true, true, true},
        {"security off goes straight to the panel", false, false, false, true},
        {"refused: no panel, no message", true, false, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        security = c.security;
        backend->grants = c.grants;
        backend->actions.clear();
        panel->requests.clear();
        // The panel cancels even when access is granted, so no row writes a file and the earlier
        // message has to survive in all three.
        panel->answer = std::nullopt;
        state.status().setMessage(QStringLiteral("before"));
        road().exportAnonymized({record(QStringLiteral("one"))}, std::nullopt);
        // Resetting after the call works because the answer is delivered later, even with security
        // off. An answer given inside the call would be wiped here and the wait below would fail.
        answers = 0;
        ASSERT_TRUE(testloop::spinUntil([&] { return answers == 1; }));
        EXPECT_EQ(!backend->actions.isEmpty(), c.asked);
        EXPECT_EQ(!panel->requests.empty(), c.panelShown);
        EXPECT_EQ(state.status().message(), QStringLiteral("before"));
        EXPECT_FALSE(state.status().busy());
        EXPECT_TRUE(targetItems().isEmpty());
    }
}

TEST_F(ExportRoads, ACancelledPanelChangesNothing)
{
    panel->answer = std::nullopt;
    state.status().setMessage(QStringLiteral("kept"));
    road().exportDICOM(false, {record(QStringLiteral("one"))}, std::nullopt);
    // No waiting is needed: without an administrator check the panel is asked within the call, and
    // a cancel starts no work.
    EXPECT_FALSE(state.status().busy());
    EXPECT_FALSE(road_->running());
    EXPECT_EQ(state.status().message(), QStringLiteral("kept"));
    EXPECT_TRUE(targetItems().isEmpty());
}

TEST_F(ExportRoads, AStopAfterTheFirstFileLeavesNothingAndSaysSo)
{
    for (const bool archive : {false, true}) {
        SCOPED_TRACE(archive ? "archive" : "folders");
        std::promise<void> firstWritten;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        bool signalled = false;
        // Wraps the real exporter and holds it inside its progress report after the first file, so
        // the stop arrives at a known point rather than by timing.
        road([&](const std::vector<StudyRecord> &records, const QString &destination, const std::set<Tag> &tags,
                 const std::optional<SeriesIndex> &series, bool zip, std::stop_token stop,
                 const DatabaseFiles::ExportProgressReport &progress) {
            return DatabaseFiles::exportStudies(
                records, destination, tags, series, zip, stop, [&](const DatabaseFiles::ExportProgress &now) {
                    progress(now);
                    // The flag keeps a repeated report of the first file from setting the promise
                    // twice, which would throw.
                    if (now.done == 1 && !signalled) {
                        signalled = true;
                        firstWritten.set_value();
                        released.wait();
                    }
                });
        });
        panel->answer = ExportDestination{target.path(), archive};
        road_->exportDICOM(false, {record(QStringLiteral("one")), record(QStringLiteral("two"))}, std::nullopt);
        // Blocks this thread without turning the event loop, which works only because the exporter
        // runs on another one.
        firstWritten.get_future().wait();
        EXPECT_TRUE(road_->running());
        // Cancelling comes before the release, so the stop is already requested when the exporter
        // moves on. The other way round, the export could finish first.
        road_->cancel();
        release.set_value();
        // The exporter uses this iteration's promises and flag by reference, so it has to end
        // before they go out of scope.
        ASSERT_TRUE(idle());
        EXPECT_EQ(state.status().message(), QStringLiteral("Export cancelled."));
        // The first file had already been written, so an empty target shows that the partial
        // result was removed, as folders and as an archive.
        EXPECT_TRUE(targetItems().isEmpty()) << targetItems().join(u',').toStdString();
    }
}
