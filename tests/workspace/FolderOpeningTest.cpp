#include "workspace/Workspace.h"

#include "import/StudyImport.h"
#include "platform/FolderChooser.h"
#include "platform/UserDefaults.h"
#include "support/PetCtStudy.h"
#include "workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>

#include <unistd.h>

namespace {

using namespace workspacetest;

// Answers every request with the path it was given, and keeps the requests.
class FakeChooser final : public FolderChooser
{
public:
    std::optional<QString> answer;
    std::vector<Request> requests;

    std::optional<QString> choose(const Request &request) override
    {
        requests.push_back(request);
        return answer;
    }
};

class FolderOpening : public WorkspaceTest
{
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        ASSERT_TRUE(home_.isValid());
        useArchives(true);
        chooser_ = std::make_shared<FakeChooser>();
        Workspace::setFolderChooser(chooser_);
    }

    void TearDown() override
    {
        Workspace::setFolderChooser(nullptr);
        QThreadPool::globalInstance()->waitForDone();
    }

    void useArchives(bool on)
    {
        const QString database = home_.filePath(QStringLiteral("Database"));
        usePreferences([&](StationConfiguration &station) {
            station.databasePath = database;
            station.archives = on;
        });
    }

    // A PET/CT study in a folder of its own.
    QString studyFolder(const QString &name = QStringLiteral("study"))
    {
        const QString folder = home_.filePath(name);
        EXPECT_TRUE(QDir().mkpath(folder));
        EXPECT_TRUE(dicomtest::writePetCtStudy(folder));
        return folder;
    }

    static bool waitForLoad(Workspace &workspace)
    {
        QElapsedTimer waited;
        waited.start();
        while (workspace.loading() && waited.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return !workspace.loading();
    }

    QTemporaryDir home_;
    std::shared_ptr<FakeChooser> chooser_;
};

TEST_F(FolderOpening, ChosenFolderLoadsAndTheSameComparisonFolderIsOnlyShownAgain)
{
    const QString folder = studyFolder();
    chooser_->answer = folder;
    Workspace workspace;
    workspace.chooseFolder(false);
    ASSERT_EQ(chooser_->requests.size(), 1u);
    EXPECT_TRUE(chooser_->requests[0].filesToo);
    EXPECT_FALSE(chooser_->requests[0].confirmLabel.has_value());
    EXPECT_TRUE(workspace.loading());
    ASSERT_TRUE(waitForLoad(workspace));
    ASSERT_FALSE(workspace.browserStudies->empty());
    EXPECT_EQ(workspace.volumes->size(), 2u);
    EXPECT_TRUE(workspace.issues->isEmpty()) << workspace.issues->join(u'\n').toStdString();
    EXPECT_EQ(workspace.importedFolders.count(QFileInfo(folder).canonicalFilePath()), 1u);

    workspace.browserVisible.set(false);
    workspace.browserStudies.modify([](auto &studies) {
        for (BrowserStudy &study : studies)
            study.expanded = false;
    });
    workspace.chooseFolder(true);
    ASSERT_EQ(chooser_->requests.size(), 2u);
    EXPECT_EQ(chooser_->requests[1].confirmLabel, std::optional<QString>(QStringLiteral("Add Comparison")));
    EXPECT_FALSE(workspace.loading()); // nothing imported
    EXPECT_TRUE(workspace.browserVisible());
    for (const BrowserStudy &study : workspace.browserStudies())
        EXPECT_TRUE(study.expanded);

    // A fresh load of the same folder imports it again.
    workspace.loadFolder(folder, false);
    EXPECT_TRUE(workspace.loading());
    ASSERT_TRUE(waitForLoad(workspace));
    EXPECT_EQ(workspace.volumes->size(), 2u);
}

TEST_F(FolderOpening, NoPanelWhileAFolderLoadsAndCancellingDoesNothing)
{
    const QString folder = studyFolder();
    Workspace workspace;
    workspace.chooseFolder(false); // cancelled: no answer
    EXPECT_EQ(chooser_->requests.size(), 1u);
    EXPECT_FALSE(workspace.loading());

    workspace.loadFolder(folder, false);
    ASSERT_TRUE(workspace.loading());
    workspace.chooseFolder(false);
    workspace.loadFolder(home_.filePath(QStringLiteral("elsewhere")), false);
    EXPECT_EQ(chooser_->requests.size(), 1u);
    ASSERT_TRUE(waitForLoad(workspace));
    EXPECT_EQ(workspace.importedFolders.size(), 1u);
}

TEST_F(FolderOpening, AFolderReachedThroughALinkIsRecordedUnderItsResolvedPath)
{
    const QString folder = studyFolder();
    const QString link = home_.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(folder, link));
    Workspace workspace;
    workspace.loadFolder(link + QStringLiteral("/./"), false);
    ASSERT_TRUE(waitForLoad(workspace));
    ASSERT_EQ(workspace.importedFolders.size(), 1u);
    EXPECT_EQ(workspace.importedFolders.begin()->first, QFileInfo(folder).canonicalFilePath());

    // Reached directly, it is the folder already read.
    workspace.loadFolder(folder, true);
    EXPECT_FALSE(workspace.loading());
}

TEST_F(FolderOpening, AFolderThatCannotBeReadBecomesItsReasonUnderTheHeadline)
{
    std::vector<QString> folders{home_.filePath(QStringLiteral("vanished"))};
    // Permissions do not stop the superuser.
    if (::geteuid() != 0) {
        const QString locked = home_.filePath(QStringLiteral("locked"));
        EXPECT_TRUE(QDir().mkpath(locked));
        EXPECT_TRUE(QFile::setPermissions(locked, QFileDevice::Permissions()));
        folders.push_back(locked);
    }
    for (const QString &folder : folders) {
        Workspace workspace;
        workspace.loadFolder(folder, false);
        ASSERT_TRUE(waitForLoad(workspace));
        ASSERT_EQ(workspace.issues->size(), 2) << folder.toStdString();
        EXPECT_EQ(workspace.issues->front(), QStringLiteral("No DICOM studies found."));
        EXPECT_TRUE(workspace.issues->back().contains(folder.section(u'/', -1))) << workspace.issues->back().toStdString();
        EXPECT_TRUE(workspace.details()) << folder.toStdString();
        EXPECT_TRUE(workspace.volumes->empty());
    }
}

TEST_F(FolderOpening, WithArchivesOnAZipIsImportedLikeAFolder)
{
    const QString folder = studyFolder();
    const QString zip = home_.filePath(QStringLiteral("study.zip"));
    QProcess packer;
    packer.setWorkingDirectory(folder);
    packer.start(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-r"), zip, QStringLiteral(".")});
    ASSERT_TRUE(packer.waitForFinished(30000));
    ASSERT_EQ(packer.exitCode(), 0);

    Workspace workspace;
    chooser_->answer = zip;
    workspace.chooseFolder(false);
    ASSERT_TRUE(waitForLoad(workspace));
    EXPECT_EQ(workspace.volumes->size(), 2u);
    EXPECT_TRUE(workspace.issues->isEmpty()) << workspace.issues->join(u'\n').toStdString();

    // Without archive import the panel offers folders only, and an archive
    // handed in anyway is refused with a notice.
    useArchives(false);
    Workspace refusing;
    refusing.chooseFolder(false);
    EXPECT_FALSE(chooser_->requests.back().filesToo);
    ASSERT_TRUE(waitForLoad(refusing));
    EXPECT_TRUE(refusing.volumes->empty());
    EXPECT_EQ(refusing.issues(), (QStringList{QStringLiteral("No DICOM studies found."),
                                              QStringLiteral("Enable automatic ZIP extraction to import this archive.")}));
}

// A folder of files that are not DICOM imports nothing: its notices say so
// first, then why for each file, and the notice list opens. The next import
// that finds a study shows only its own notices, and no list opens unasked.
TEST_F(FolderOpening, AFolderOfGarbageSaysNoStudyWasFoundAndWhy)
{
    const QString garbage = home_.filePath(QStringLiteral("garbage"));
    ASSERT_TRUE(QDir().mkpath(garbage));
    for (const char *name : {"notes.txt", "photo.jpg"}) {
        QFile file(garbage + u'/' + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    Workspace workspace;
    workspace.loadFolder(garbage, false);
    ASSERT_TRUE(waitForLoad(workspace));
    QStringList expected{QStringLiteral("No DICOM studies found."),
                         QStringLiteral("notes.txt \u00B7 Not a DICOM file"),
                         QStringLiteral("photo.jpg \u00B7 Not a DICOM file")};
    QStringList notices = workspace.issues();
    std::sort(notices.begin() + 1, notices.end());
    EXPECT_EQ(notices, expected);
    EXPECT_TRUE(workspace.details());

    workspace.loadFolder(studyFolder(), false);
    EXPECT_FALSE(workspace.details()) << "the list of the run before closes as the next one starts";
    ASSERT_TRUE(waitForLoad(workspace));
    EXPECT_TRUE(workspace.issues->isEmpty()) << workspace.issues->join(u'\n').toStdString();
    EXPECT_FALSE(workspace.details());
    EXPECT_EQ(workspace.volumes->size(), 2u);
}

TEST_F(FolderOpening, AResultForAWorkspaceThatWentIsDropped)
{
    const QString folder = studyFolder();
    // A fresh load that is applied records its study here.
    UserDefaults::standard().setString(QStringLiteral("lastStudyUID"), QStringLiteral("before"));
    auto workspace = std::make_unique<Workspace>();
    workspace->loadFolder(folder, false);
    ASSERT_TRUE(workspace->loading());
    workspace.reset();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(UserDefaults::standard().string(QStringLiteral("lastStudyUID")),
              std::optional<QString>(QStringLiteral("before")));

    // The same load, applied, does record it.
    Workspace kept;
    kept.loadFolder(folder, false);
    ASSERT_TRUE(waitForLoad(kept));
    EXPECT_NE(UserDefaults::standard().string(QStringLiteral("lastStudyUID")),
              std::optional<QString>(QStringLiteral("before")));
}

} // namespace
