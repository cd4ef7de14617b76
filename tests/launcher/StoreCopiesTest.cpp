// The store of a copy-mode database holds only what its records use, through
// everything the launcher does to it: imports that are cancelled midway or
// fail on a full file system, deleted studies and a removed series. After
// each step the files in the store are exactly the copies the catalogue
// names, found by a walk of the store, and the remaining studies load.

#include "base/Hashing.h"
#include "catalog/StudyFilters.h"
#include "database/DatabaseFiles.h"
#include "database/StudyDatabase.h"
#include "launcher/ImportRun.h"
#include "launcher/LauncherState.h"
#include "platform/DefaultsFlag.h"
#include "platform/UserDefaults.h"
#include "support/DicomBuilder.h"
#include "support/DicomTools.h"
#include "support/EventLoop.h"
#include "support/SliceFixture.h"
#include "support/SmallFileSystem.h"
#include "support/TestApplication.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace store_copies_test {

using dicomtest::Bytes;
using dicomtest::DatasetBuilder;

// One CT slice of a series; `padding` bytes of a private value make a file
// as large as a test needs.
Bytes slice(const std::string &study, int series, int z, std::size_t padding = 0)
{
    dicomtest::Slice slice;
    slice.study = study;
    slice.series = study + "." + std::to_string(series);
    slice.sop = slice.series + "." + std::to_string(z + 1);
    slice.patientName = "Store^Test";
    slice.patientID = "P-" + study.substr(study.size() - 2);
    slice.position = Vec3{0, 0, float(z)};
    slice.samples = {std::uint32_t(z), 2, 3, 4};
    if (padding > 0)
        slice.extra = [padding, z](DatasetBuilder &b) { b.raw(0x00291010, "OB", Bytes(padding, std::uint8_t(z))); };
    return dicomtest::sliceFile(slice);
}

class StoreCopies : public ::testing::Test
{
protected:
    bool ready = [] {
        dicomtest::ensureCoreApplication();
        return true;
    }();
    QTemporaryDir root;
    // 16 MB: the import of large files fills it after its first study.
    dicomtest::SmallFileSystem small{root.filePath(QStringLiteral("db")), 16};
    std::size_t fillingFile() const { return small.mounted() ? std::size_t(1) << 20 : std::size_t(600) << 10; }
    UserDefaults defaults{root.filePath(QStringLiteral("defaults.ini"))};
    StudyDatabase database{root.filePath(QStringLiteral("db/Studies.json")), defaults};
    DefaultsFlag byName{defaults, QString::fromLatin1(LauncherListing::byNameKey), false};
    StudyFilters filters;
    QString albumKey;
    Workspace model;
    LauncherState state{model, database, filters, albumKey, byName};

    StationConfiguration copyMode() const
    {
        StationConfiguration configuration = StationConfiguration::defaults();
        configuration.databasePath = root.filePath(QStringLiteral("db"));
        configuration.importMode = QString::fromLatin1(DatabaseFiles::copyIntoDatabase);
        return configuration;
    }

    // Writes `studies` studies of `series` series of `slices` slices each.
    QString writeStudies(const QString &name, int first, int studies, int series, int slices,
                         std::size_t padding = 0)
    {
        const QString folder = root.filePath(name);
        for (int s = first; s < first + studies; ++s) {
            const std::string study = "1.2.826.0.1.84." + std::to_string(s);
            for (int k = 1; k <= series; ++k)
                for (int z = 0; z < slices; ++z)
                    EXPECT_TRUE(dicomtest::writeFileAt(
                        folder + QStringLiteral("/%1/%2/%3.dcm").arg(s).arg(k).arg(z), slice(study, k, z, padding)));
        }
        return folder;
    }

    // Runs an import of the item to its end with the real importer, which may
    // be stopped through the run once it has stored `stopAfter` studies.
    void import(const QString &item, int stopAfter = 0)
    {
        ImportRun *run = nullptr;
        const ImportRun::Importer importer = [&run, stopAfter](const QString &path,
                                                               const StationConfiguration &configuration,
                                                               std::stop_token stop,
                                                               const ImportProgressReport &progress) {
            return DatabaseFiles::importFiles(path, configuration, std::move(stop),
                                              [&run, stopAfter, progress](const ImportProgress &now) {
                                                  progress(now);
                                                  if (stopAfter > 0 && now.stage == ImportProgress::Stage::storing
                                                      && now.done == stopAfter)
                                                      run->cancel();
                                              });
        };
        run = ImportRun::start(state, {item}, importer, copyMode());
        ASSERT_NE(run, nullptr);
        ASSERT_TRUE(testloop::spinUntil([this] { return !state.status().busy(); }));
    }

    // Every file in the store, the marks of imports under way aside.
    QSet<QString> storeFiles() const
    {
        QSet<QString> found;
        QDirIterator it(root.filePath(QStringLiteral("db/DICOM")), QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (!file.contains(QStringLiteral("/.imports/")))
                found.insert(file);
        }
        return found;
    }

    QSet<QString> namedFiles() const
    {
        QSet<QString> named;
        for (const StudyRecord &record : database.records())
            named.unite(record.files);
        return named;
    }

    const StudyRecord *record(int number) const
    {
        const QString id = QStringLiteral("1.2.826.0.1.84.%1").arg(number);
        for (const StudyRecord &found : database.worklist())
            if (found.id == id)
                return &found;
        return nullptr;
    }
};

TEST_F(StoreCopies, TheStoreHoldsExactlyWhatTheRemainingRecordsName)
{
    // Five studies of two series of three slices.
    import(writeStudies(QStringLiteral("five"), 1, 5, 2, 3));
    ASSERT_EQ(database.worklist().size(), 5u);
    ASSERT_EQ(storeFiles().size(), 30);
    EXPECT_EQ(storeFiles(), namedFiles());

    // 2 000 files of 20 studies, cancelled once 8 studies are stored.
    import(writeStudies(QStringLiteral("many"), 10, 20, 1, 100), 8);
    EXPECT_EQ(state.status().message(), QStringLiteral("Import cancelled."));
    EXPECT_EQ(database.worklist().size(), 5u);
    EXPECT_EQ(storeFiles(), namedFiles());

    // Three studies of large files, more than the file system holds.
    const QString large = writeStudies(QStringLiteral("large"), 40, 3, 1, 8, fillingFile());
    small.filling(512 << 10, [&] { import(large); });
    ASSERT_TRUE(state.status().message());
    EXPECT_TRUE(
        state.status().message()->startsWith(QStringLiteral("No DICOM studies found. Could not store a copy of ")))
        << state.status().message()->toStdString();
    EXPECT_FALSE(state.status().message()->contains(QStringLiteral("/DICOM/")))
        << state.status().message()->toStdString();
    EXPECT_EQ(database.worklist().size(), 5u);
    EXPECT_EQ(storeFiles(), namedFiles());

    // Three of the five deleted, and one series of a fourth.
    std::vector<StudyRecord> doomed{*record(1), *record(2), *record(3)};
    state.deleting().askToDelete(doomed);
    state.deleting().deleteStudies();
    ASSERT_EQ(database.worklist().size(), 2u);
    const StudyRecord *fourth = record(4);
    ASSERT_NE(fourth, nullptr);
    database.removeSeries(QStringLiteral("1.2.826.0.1.84.4.2"), fourth->id);
    EXPECT_FALSE(database.error()) << database.error()->toStdString();

    EXPECT_EQ(storeFiles(), namedFiles());
    EXPECT_EQ(storeFiles().size(), 9);
    // No folder of a deleted study is left either.
    for (int gone = 1; gone <= 3; ++gone)
        EXPECT_FALSE(QDir(DatabaseFiles::studyStoreFolder(root.filePath(QStringLiteral("db")),
                                                          QStringLiteral("1.2.826.0.1.84.%1").arg(gone)))
                         .exists());
    for (const int number : {4, 5}) {
        const StudyImport loaded = loadStudy(*record(number));
        EXPECT_EQ(loaded.volumes.size(), number == 4 ? 1u : 2u) << number;
        EXPECT_TRUE(loaded.issues.isEmpty()) << loaded.issues.join(u'|').toStdString();
    }
}

} // namespace store_copies_test
