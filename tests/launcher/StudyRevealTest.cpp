#include "LauncherFixture.h"

#include "launcher/ExportMenu.h"
#include "launcher/StudyReveal.h"
#include "platform/DesktopOpener.h"

#include <QDir>
#include <QFile>

using namespace launchertest;

namespace {

class RecordingOpener final : public DesktopOpener
{
public:
    bool openFolder(const QString &path) override
    {
        calls.append(QStringLiteral("open ") + path);
        return true;
    }
    bool reveal(const QString &file) override
    {
        calls.append(QStringLiteral("reveal ") + file);
        return true;
    }
    QStringList calls;
};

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
    const QString missing = root.filePath(QStringLiteral("study/a/IM1"));
    const QString folder = root.filePath(QStringLiteral("study"));
    const QString archive = touch(root.filePath(QStringLiteral("chosen.zip")));
    const QString gone = root.filePath(QStringLiteral("gone"));

    const struct {
        const char *name;
        QSet<QString> files;
        QString folder;
        QStringList calls;
        std::optional<QString> message;
    } cases[] = {
        {"the first sorted file missing, a later one present", {later, missing}, gone,
         {QStringLiteral("reveal ") + later}, std::nullopt},
        {"no file, the folder a directory", {missing}, folder, {QStringLiteral("open ") + folder}, std::nullopt},
        {"no file, the folder a ZIP file", {missing}, archive, {QStringLiteral("reveal ") + archive}, std::nullopt},
        {"nothing on disk", {missing}, gone, {}, QStringLiteral("The source files are unavailable.")},
        {"no files and no folder", {}, QString(), {}, QStringLiteral("The source files are unavailable.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StudyRecord record = study(QStringLiteral("1.2.3"), QStringLiteral("Doe"));
        record.files = c.files;
        record.folder = c.folder;
        RecordingOpener opener;
        EXPECT_EQ(revealStudy(record, opener), c.message);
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
        ASSERT_EQ(series.has_value(), c.offered);
        if (series) {
            EXPECT_EQ(series->study.id, first.id);
            EXPECT_EQ(series->series.name, QStringLiteral("CT WB"));
        }
    }
}
