/*
 * Checks which path is shown for a study in the file manager, and when the export menu offers its
 * series section. The first test makes real files in a temporary directory and hands revealStudy()
 * an opener that holds requests back until it is told to answer, so both the path asked for and
 * the one reported outcome can be compared. The second needs no disk: exportMenuSeries() gets the
 * selected studies and the preview, and must give back the previewed series or nothing.
 */
#include "LauncherFixture.h"

#include "launcher/ExportMenu.h"
#include "launcher/StudyReveal.h"
#include "platform/DesktopOpener.h"

#include <QDir>
#include <QFile>

#include <functional>
#include <utility>

using namespace launchertest;

namespace {

// Answers each request later, as a file manager over the desktop bus does.
class RecordingOpener final : public DesktopOpener
{
public:
    bool openFolder(const QString &path) override
    {
        // The call is logged when it runs. For the watched variants that is during answer(), so
        // the list stays empty until then.
        calls.append(QStringLiteral("open ") + path);
        return answers;
    }
    bool reveal(const QString &file) override
    {
        calls.append(QStringLiteral("reveal ") + file);
        return answers;
    }
    void openFolderWatched(const QString &path, std::function<void(bool)> done) override
    {
        // Path and callback are captured by value, since the caller's own may be gone by the time
        // answer() runs. The opener itself is captured as a pointer and has to outlive its queue.
        later.push_back([this, path, done] { done(openFolder(path)); });
    }
    void revealWatched(const QString &file, std::function<void(bool)> done) override
    {
        later.push_back([this, file, done] { done(reveal(file)); });
    }
    void answer()
    {
        // The queue is emptied before the first call runs. A request made from inside a callback
        // goes into the new queue for the next answer() and does not disturb this loop.
        for (const auto &call : std::exchange(later, {}))
            call();
    }
    // Read when a request runs, not when it is queued, so it has to be set before answer().
    bool answers = true;
    QStringList calls;
    std::vector<std::function<void()>> later;
};

// Creates the missing parent folders and an empty file, and returns the path so that a call can
// initialise a constant.
QString touch(const QString &path)
{
    EXPECT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    return path;
}

} // namespace

TEST(StudyReveal, TheFirstExistingFileElseTheFolderElseTheSentence)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString later = touch(root.filePath(QStringLiteral("study/b/IM2")));
    // "study/a/IM1" sorts before "study/b/IM2", so the missing file is the first candidate and has
    // to be passed over. Its folder is never created either.
    const QString missing = root.filePath(QStringLiteral("study/a/IM1"));
    const QString folder = root.filePath(QStringLiteral("study"));
    const QString archive = touch(root.filePath(QStringLiteral("chosen.zip")));
    const QString gone = root.filePath(QStringLiteral("gone"));

    const QString unanswered = QStringLiteral("No file manager could show the study's files.");
    const struct {
        const char *name;
        QSet<QString> files;
        QString folder;
        bool answers;
        QStringList calls;
        std::optional<QString> message;
    } cases[] = {
        {"the first sorted file missing, a later one present", {later, missing}, gone, true,
         {QStringLiteral("reveal ") + later}, std::nullopt},
        {"no file, the folder a directory", {missing}, folder, true, {QStringLiteral("open ") + folder}, std::nullopt},
        {"no file, the folder a ZIP file", {missing}, archive, true, {QStringLiteral("reveal ") + archive},
         std::nullopt},
        {"a file, no file manager answering", {later}, gone, false, {QStringLiteral("reveal ") + later}, unanswered},
        {"the folder, no file manager answering", {}, folder, false, {QStringLiteral("open ") + folder}, unanswered},
        {"nothing on disk", {missing}, gone, true, {}, QStringLiteral("The source files are unavailable.")},
        {"no files and no folder", {}, QString(), true, {}, QStringLiteral("The source files are unavailable.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StudyRecord record = study(QStringLiteral("1.2.3"), QStringLiteral("Doe"));
        record.files = c.files;
        record.folder = c.folder;
        RecordingOpener opener;
        opener.answers = c.answers;
        // Counts the callbacks as well as keeping the last one. With nothing on disk no request
        // reaches the opener, and the callback must still come exactly once.
        int answers = 0;
        std::optional<QString> message;
        revealStudy(record, opener, [&](std::optional<QString> failure) {
            ++answers;
            message = failure;
        });
        // Releases the held request. In the rows without a request the queue is empty and this
        // does nothing.
        opener.answer();
        EXPECT_EQ(answers, 1) << "one answer, whenever it comes";
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(opener.calls, c.calls);
    }
}

TEST(ExportMenu, TheSeriesSectionNeedsOneStudyAndItsPreviewedSeries)
{
    StudyRecord first = study(QStringLiteral("S1"), QStringLiteral("Doe"));
    SeriesIndex ct;
    ct.id = QStringLiteral("CT1");
    ct.name = QStringLiteral("CT WB");
    first.series = SeriesTable{{ct.id, ct}};
    const StudyRecord second = study(QStringLiteral("S2"), QStringLiteral("Roe"));
    // The preview names its study and series by id only. The cases below break one link at a time:
    // the number of studies, the study's id, or the series' id.
    const ExportPreviewSelection onFirst{first.id, ct.id};

    const struct {
        const char *name;
        std::vector<StudyRecord> selected;
        ExportPreviewSelection preview;
        bool offered;
    } cases[] = {
        {"one study, its series previewed", {first}, onFirst, true},
        {"two studies", {first, second}, onFirst, false},
        {"the preview on another study", {second}, onFirst, false},
        {"no series previewed", {first}, {first.id, std::nullopt}, false},
        {"a series removed meanwhile", {first}, {first.id, QStringLiteral("gone")}, false},
        {"no selection", {}, onFirst, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ExportMenuSeries> series = exportMenuSeries(c.selected, c.preview);
        // The comparison must end the test on a mismatch, as the checks below read the series.
        ASSERT_EQ(series.has_value(), c.offered);
        if (series) {
            EXPECT_EQ(series->study.id, first.id);
            EXPECT_EQ(series->series.name, QStringLiteral("CT WB"));
        }
    }
}
