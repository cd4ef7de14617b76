/*
 * Reads a generated PET/CT study from a temporary folder and checks what comes out of a single
 * import. The static readFolder takes a folder and the station configuration and returns a
 * StudyImport holding issues, volumes, a catalog of records and, when files were copied, a claim
 * on the copies. An importer object, built with or without a database, then files that result
 * through catalogue(). The import has to be destroyed before the tests can tell whether its copies
 * stay.
 */
#include "database/StudyImporter.h"

#include "database/DatabaseFiles.h"
#include "database/StudyDatabase.h"
#include "import/StudyImport.h"
#include "platform/FileClaim.h"
#include "platform/UserDefaults.h"
#include "preferences/StationConfiguration.h"
#include "support/FileOpens.h"
#include "support/PetCtStudy.h"
#include "volume/Volume.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

// The two values the tests write to importMode. A test that sets neither runs in the
// configuration's default mode.
const QString copyIntoStore = QString::fromLatin1(DatabaseFiles::copyIntoDatabase);
const QString linkInPlace = QString::fromLatin1(DatabaseFiles::linkFilesInPlace);

// GoogleTest builds a new fixture for each test, so no files or settings pass from one test to the
// next. The cases looped over inside one test do share it.
class StudyImporterTest : public ::testing::Test
{
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so no test runs without its
    // folders.
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        configuration.databasePath = home.filePath(QStringLiteral("Database"));
        ASSERT_TRUE(QDir().mkpath(configuration.databasePath));
        defaults = std::make_unique<UserDefaults>(home.filePath(QStringLiteral("defaults.ini")));
    }

    // A PET/CT study (24 CT and 12 PET files) in a folder of its own.
    QString studyFolder(const QString &name = QStringLiteral("study"))
    {
        const QString folder = home.filePath(name);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and can't be used in a
        // function that returns a QString.
        EXPECT_TRUE(QDir().mkpath(folder));
        EXPECT_TRUE(dicomtest::writePetCtStudy(folder));
        return folder;
    }

    QString storeFolder() const
    {
        return configuration.databasePath + u'/' + QLatin1String(DatabaseFiles::storeFolderName);
    }

    // Handed out as a unique_ptr so that a test can destroy the catalogue midway with reset().
    std::unique_ptr<StudyDatabase> database()
    {
        return std::make_unique<StudyDatabase>(configuration.databasePath + QStringLiteral("/Studies.json"), *defaults);
    }

    // True for an empty set as well, so check the number of files before relying on it. False
    // means that at least one file is missing.
    static bool allExist(const QSet<QString> &files)
    {
        return std::all_of(files.begin(), files.end(), [](const QString &file) { return QFileInfo::exists(file); });
    }

    // Declared first and so destroyed last: the defaults, whose file lies in this folder, are gone
    // before the folder is removed.
    QTemporaryDir home;
    StationConfiguration configuration;
    std::unique_ptr<UserDefaults> defaults;
};

// The one pass gives the records and what the panes show; where the files
// are copied the records name the copies.
TEST_F(StudyImporterTest, OnePassGivesTheRecordsAndTheVolumes)
{
    struct Case {
        const char *name;
        QString mode;
        bool copied;
    };
    const Case cases[] = {
        {"a folder linked in place", linkInPlace, false},
        {"a folder copied into the store", copyIntoStore, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        configuration.importMode = c.mode;
        // The case name doubles as the folder name, which keeps the source files of the two cases
        // apart.
        const QString folder = studyFolder(QString::fromLatin1(c.name));
        const StudyImport read = StudyImporter::readFolder(folder, configuration);
        EXPECT_TRUE(read.issues.isEmpty()) << read.issues.join(u'\n').toStdString();
        // Fatal on purpose: front() and back() below are undefined on an empty container.
        ASSERT_EQ(read.volumes.size(), 2u);
        // A sorted container, so the test doesn't depend on which volume comes first.
        std::multiset<QString> modalities;
        for (const auto &volume : read.volumes)
            modalities.insert(volume->modality);
        EXPECT_EQ(modalities, (std::multiset<QString>{QStringLiteral("CT"), QStringLiteral("PT")}));
        // 24 CT and 12 PET slices give 36. The sum is used because the order of the volumes is
        // left open.
        EXPECT_EQ(read.volumes.front()->size[2] + read.volumes.back()->size[2], 36) << "every slice";
        ASSERT_EQ(read.catalog.size(), 1u);
        const StudyRecord &record = read.catalog.begin()->second;
        EXPECT_EQ(record.files.size(), 36);
        // Linked files are expected under the canonical path, so the check also holds where the
        // temporary folder is reached through a symbolic link.
        const QString under = c.copied ? storeFolder() : QFileInfo(folder).canonicalFilePath();
        // The added slash stops a sibling folder whose name merely begins the same way from
        // matching.
        for (const QString &file : record.files)
            EXPECT_TRUE(file.startsWith(under + u'/')) << file.toStdString();
        EXPECT_EQ(read.storeClaim != nullptr, c.copied);
    }
}

// Each file of a folder linked in place is opened once to be parsed and once
// more when its slice is decoded: a second parse would open it a third time.
TEST_F(StudyImporterTest, EachFileIsParsedOnce)
{
    const QString folder = studyFolder();
    // Watching begins after the study has been written, so the opens made by writing it aren't
    // counted, and before the read that is measured.
    FileOpens opens(folder);
    ASSERT_TRUE(opens.watching());
    const StudyImport read = StudyImporter::readFolder(folder, configuration);
    // Both volumes must be there, otherwise a low count could just mean that slices were never
    // decoded.
    ASSERT_EQ(read.volumes.size(), 2u);
    const QStringList files = QDir(folder).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 36);
    EXPECT_EQ(opens.counts(), FileOpens::each(files, 2));
}

TEST_F(StudyImporterTest, AFolderWithoutAStudySaysSo)
{
    const QString empty = home.filePath(QStringLiteral("empty"));
    ASSERT_TRUE(QDir().mkpath(empty));
    const StudyImport read = StudyImporter::readFolder(empty, configuration);
    EXPECT_EQ(read.issues, QStringList{QStringLiteral("No DICOM studies found.")});
    EXPECT_TRUE(read.catalog.empty());
    EXPECT_TRUE(read.volumes.empty());
}

// The catalogue the importer was given takes the records while it is the
// database's file; the copies stay once a workspace took the import, whether
// or not they could be catalogued; an importer without services files
// nothing and lets the copies go with the import.
TEST_F(StudyImporterTest, CataloguingGoesOnlyIntoTheCatalogueItWasGiven)
{
    configuration.importMode = copyIntoStore;
    struct Case {
        const char *name;
        bool services;
        bool moveDatabase;
        bool dropDatabase;
        bool ingested;
        bool copiesStay;
    };
    // The middle two cases separate the outcomes: nothing reaches the catalogue, yet the 36 copies
    // stay because the importer had services. Only the importer without services loses them.
    const Case cases[] = {
        {"the same catalogue", true, false, false, true, true},
        {"a database moved to another folder", true, true, false, false, true},
        {"a database that is gone", true, false, true, false, true},
        {"no services", false, false, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty store.
        QDir(configuration.databasePath).removeRecursively();
        QDir(home.filePath(QStringLiteral("Moved"))).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(configuration.databasePath));
        std::unique_ptr<StudyDatabase> catalogue = database();
        // Built before the database is moved or dropped, so the importer starts out with the
        // catalogue at its original path.
        const StudyImporter importer =
            c.services ? StudyImporter({.database = catalogue.get()}) : StudyImporter();
        if (c.moveDatabase) {
            ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("Moved"))));
            // The object stays the same and only its file changes, so comparing the pointer alone
            // would not tell this case from the first.
            catalogue->setFile(home.filePath(QStringLiteral("Moved/Studies.json")));
        }
        // The importer was given a bare pointer, so this case needs catalogue() to notice that the
        // object is gone.
        if (c.dropDatabase)
            catalogue.reset();

        // Kept outside the block because the names are needed after the import, and the claim it
        // holds, has gone out of scope.
        QSet<QString> copies;
        {
            const StudyImport read = StudyImporter::readFolder(studyFolder(QString::fromLatin1(c.name)), configuration);
            ASSERT_TRUE(read.storeClaim);
            copies = read.storeClaim->made();
            ASSERT_EQ(copies.size(), 36);
            importer.catalogue(read);
        }
        EXPECT_EQ(allExist(copies), c.copiesStay);
        // The dropped database leaves no records to look at; its copies have been checked already.
        if (!catalogue)
            continue;
        catalogue->finishSaving();
        EXPECT_EQ(catalogue->records().size(), c.ingested ? 1u : 0u);
        for (const StudyRecord &record : catalogue->records())
            EXPECT_EQ(record.files, copies);
    }
}

TEST_F(StudyImporterTest, OnlyTheGivenChooserIsAsked)
{
    // Stands in for a real dialog: it notes each request and gives a fixed answer.
    class Chooser final : public FolderChooser
    {
    public:
        std::vector<Request> requests;
        std::optional<QString> choose(const Request &request) override
        {
            requests.push_back(request);
            return QStringLiteral("/data/chosen");
        }
    };
    FolderChooser::Request request;
    request.filesToo = true;
    request.confirmLabel = QStringLiteral("Add Comparison");
    // Without a chooser the importer answers with nothing instead of falling back on one of its
    // own.
    EXPECT_EQ(StudyImporter().choose(request), std::nullopt);

    // Shared ownership lets the test read the noted requests after the importer has used the
    // chooser.
    const auto chooser = std::make_shared<Chooser>();
    const StudyImporter importer({.chooser = chooser});
    EXPECT_EQ(importer.choose(request), std::optional<QString>(QStringLiteral("/data/chosen")));
    ASSERT_EQ(chooser->requests.size(), 1u);
    EXPECT_TRUE(chooser->requests[0].filesToo);
    EXPECT_EQ(chooser->requests[0].confirmLabel, request.confirmLabel);
}

} // namespace
