/*
 * Writes small DICOM studies to disk, exports them as a folder tree or a ZIP archive, and compares
 * the result with the sources. StudyFixture creates the files together with the catalogue record
 * that describes them; exportStudies takes the records, and the tests list, parse or unpack what
 * it leaves in the destination. Several tests change a file after it was catalogued, so that
 * record and disk disagree. Whether an export fails, is stopped or follows one that was killed,
 * the destination may hold nothing but finished results and what was there before.
 */
#include "export/StudyExport.h"

#include "platform/ProcessMark.h"

#include "dicom/DicomUID.h"

#include "dicom/DICOMReader.h"
#include "dicom/FileBytes.h"
#include "base/Cancelled.h"
#include "base/ImportError.h"
#include "support/DicomBuilder.h"
#include "support/DicomTools.h"
#include "support/ImportErrors.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace dicomtest;

namespace {

// A tag packs the group into the upper 16 bits and the element into the lower 16: 0x00080018 is
// (0008,0018).
constexpr Tag sopUID = 0x00080018;
constexpr Tag studyDescription = 0x00081030;
constexpr Tag patientName = 0x00100010;
constexpr Tag patientIDTag = 0x00100020;
constexpr Tag studyUIDTag = 0x0020000D;
constexpr Tag seriesUIDTag = 0x0020000E;

// The order of the members matters, because instancesOf fills them by position: SOP UID, study,
// series, patient ID. Series, patient ID and name have defaults that the instances share unless a
// test sets them.
struct Instance {
    std::string sop;
    std::string study;
    std::string series = "1.2.3.100";
    std::string patientID = "PID";
    std::string name = "Doe^Johnatha";
};

// Builds a complete one-frame image of 2 by 2 pixels with 16 bits each. Its elements are added in
// ascending tag order, as DICOM requires, so the 8 bytes of pixel data come last and cutting the
// end of the file damages them first.
Bytes instanceFile(const Instance &instance)
{
    DatasetBuilder dataset;
    dataset.text(sopUID, "UI", instance.sop)
        .text(0x00080060, "CS", "CT")
        .text(studyDescription, "LO", "Head")
        .text(patientName, "PN", instance.name)
        .text(patientIDTag, "LO", instance.patientID)
        .text(studyUIDTag, "UI", instance.study)
        .text(seriesUIDTag, "UI", instance.series)
        .us(0x00280002, {1})
        .text(0x00280004, "CS", "MONOCHROME2")
        .us(0x00280010, {2})
        .us(0x00280011, {2})
        .us(0x00280100, {16})
        .us(0x00280101, {16})
        .nativePixels(packSamples({1, 2, 3, 4}, 2));
    return buildFile(dataset, TransferSyntax::explicitLE);
}

// Tests pass paths inside folders that do not exist yet and rely on these being created. A failed
// assertion leaves only this helper; the calling test goes on.
void writeBytes(const QString &path, const Bytes &bytes)
{
    ASSERT_TRUE(dicomtest::writeFileAt(path, bytes));
}

// A file that cannot be opened gives an empty result. Compared with the content of a real source,
// an absent copy therefore fails the check without any extra test for existence.
Bytes readBytes(const QString &path)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = in.readAll();
    return Bytes(data.begin(), data.end());
}

Dataset parsedFile(const QString &path)
{
    DICOMReader reader(readFileBytes(path));
    return reader.parse();
}

// Every item below folder, hidden ones included, as relative paths.
std::vector<QString> listing(const QString &folder)
{
    std::vector<QString> items;
    QDir root(folder);
    // A std::function held by reference, so that the lambda can call itself. A folder is listed
    // directly before its content and names are sorted, which gives "Study 1", "Study 1/Image
    // 1.dcm" and so on.
    const std::function<void(const QString &)> walk = [&](const QString &path) {
        // The System flag makes Qt list broken links and special files as well, so such leftovers
        // do not escape the comparison.
        const QFileInfoList entries = QDir(path).entryInfoList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
        for (const QFileInfo &entry : entries) {
            items.push_back(root.relativeFilePath(entry.filePath()));
            // A link to a folder is listed but not entered; following it could leave the tree or
            // never end.
            if (entry.isDir() && !entry.isSymLink())
                walk(entry.filePath());
        }
    };
    walk(folder);
    return items;
}

// Writes the study's files below root/name and returns its catalogue record,
// indexed with one series per distinct Series Instance UID.
class StudyFixture
{
public:
    explicit StudyFixture(QString root) : root_(std::move(root)) {}

    // Without file names the files are called IM1, IM2 and so on. If names are given, there must
    // be one for each instance, as they are looked up by position.
    StudyRecord study(const QString &name, const std::string &studyUID, const std::vector<Instance> &instances,
                      const std::vector<QString> &fileNames = {})
    {
        StudyRecord record;
        record.id = QString::fromStdString(studyUID);
        record.folder = root_ + u'/' + name;
        // The record takes the patient ID of the first instance; the export numbers patients by
        // this ID.
        record.patientID = instances.empty() ? QString() : QString::fromStdString(instances[0].patientID);
        SeriesTable table;
        for (std::size_t i = 0; i < instances.size(); ++i) {
            const QString file = record.folder + u'/' +
                                 (fileNames.empty() ? QStringLiteral("IM%1").arg(i + 1) : fileNames[i]);
            writeBytes(file, instanceFile(instances[i]));
            record.files.insert(file);
            const QString series = QString::fromStdString(instances[i].series);
            table[series].id = series;
            // The key joins the SOP Instance UID and the path. Two files that repeat one instance
            // thus stay two entries in the index, and it is left to the export to drop the repeat.
            table[series].images.insert(QString::fromStdString(instances[i].sop) + u'#' + file, {file, 1, 1});
        }
        record.series = table;
        return record;
    }

private:
    QString root_;
};

std::vector<Instance> instancesOf(const std::string &study, int count, const std::string &patientID = "PID")
{
    std::vector<Instance> instances;
    for (int i = 1; i <= count; ++i)
        instances.push_back({study + ".9." + std::to_string(i), study, "1.2.3.100", patientID});
    return instances;
}

struct ExportFixture : ::testing::Test {
    QTemporaryDir sources;
    QTemporaryDir destination;
    // Initialised from the path of the sources folder, so it must stay declared after it.
    StudyFixture studies{sources.path()};

    // The one item the export left in the destination.
    QString onlyResult()
    {
        const QStringList items = QDir(destination.path())
                                      .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        EXPECT_EQ(items.size(), 1) << items.join(u',').toStdString();
        return items.isEmpty() ? QString() : destination.filePath(items.first());
    }
};

} // namespace

// --- tree and numbering ------------------------------------------------------

TEST_F(ExportFixture, OneStudyIsWrittenAsStudyOneWithoutPatientLevel)
{
    const StudyRecord record = studies.study(QStringLiteral("A"), "1.2.840.1", instancesOf("1.2.840.1", 3));

    // After the destination come the tags to blank, the series to restrict the export to and the
    // choice of a ZIP archive. Empty braces stand for no blanking and all series.
    const QString result = DatabaseFiles::exportStudies({record}, destination.path(), {}, {}, false);

    EXPECT_EQ(onlyResult(), result);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^DICOM Export [0-9A-F]{8}$"))
                    .match(QFileInfo(result).fileName())
                    .hasMatch())
        << result.toStdString();
    const std::vector<QString> expected{QStringLiteral("Study 1"), QStringLiteral("Study 1/Image 1.dcm"),
                                        QStringLiteral("Study 1/Image 2.dcm"),
                                        QStringLiteral("Study 1/Image 3.dcm")};
    // With just one study there is no "Patient 1" folder above "Study 1".
    EXPECT_EQ(listing(result), expected);
    // Without anonymisation or edits each copy is its source, byte for byte.
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(readBytes(result + QStringLiteral("/Study 1/Image %1.dcm").arg(i)),
                  readBytes(record.folder + QStringLiteral("/IM%1").arg(i)));
}

// The staging folder that an export killed in the middle left in the folder
// the user chose (with the archive it was packing) goes when the next export
// goes there; the staging folder of an export still running stays.
TEST_F(ExportFixture, AnExportRemovesWhatAKilledExportLeftInItsFolder)
{
    const QString mark = processMark();
    // Derives the mark of a process that does not run from the test's own: the part before the dot
    // stays and the number after it grows by one, so "1234.500" would become "1234.501".
    const QString gone = mark.section(u'.', 0, 0) + u'.' + QString::number(mark.section(u'.', 1).toULongLong() + 1);
    // What identifies the owner of a staging folder is the name of the marker file inside it,
    // which ends in the mark of the process that made it.
    writeBytes(destination.filePath(QStringLiteral(".quorrin-DEAD/.tarnwell-staging-") + gone), Bytes{});
    writeBytes(destination.filePath(QStringLiteral(".quorrin-DEAD/Patient 1/Study 1/Image 1.dcm")), Bytes{'x'});
    // The half-packed archive lies beside the staging folder under the same name plus ".zip", and
    // has to go along with it.
    writeBytes(destination.filePath(QStringLiteral(".quorrin-DEAD.zip")), Bytes{'P', 'K'});
    // This one carries the mark of the running test process, so it belongs to a live export and
    // must be spared.
    writeBytes(destination.filePath(QStringLiteral(".quorrin-LIVE/.tarnwell-staging-") + mark), Bytes{});
    const StudyRecord record = studies.study(QStringLiteral("A"), "1.2.840.2", instancesOf("1.2.840.2", 1));

    const QString result = DatabaseFiles::exportStudies({record}, destination.path(), {}, {}, true);

    EXPECT_EQ(QDir(destination.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
              (QStringList{QStringLiteral(".quorrin-LIVE"), QFileInfo(result).fileName()}));
}

// A patient gets its number when its ID first appears, while a study's number is its position in
// the whole list and does not restart for each patient. For A, B, A the third study is therefore
// "Patient 1/Study 3". Records with an empty ID are not pooled: each counts as a patient of its
// own.
TEST_F(ExportFixture, PatientNumbersFollowFirstAppearanceAndStudyNumbersThePosition)
{
    struct Case {
        const char *name;
        std::vector<std::string> patientIDs;
        std::vector<QString> expectedFolders; // "Patient p/Study s" per record
    };
    const std::vector<Case> cases{
        {"A, B, A", {"A", "B", "A"},
         {QStringLiteral("Patient 1/Study 1"), QStringLiteral("Patient 2/Study 2"),
          QStringLiteral("Patient 1/Study 3")}},
        {"two without patient ID", {"", ""},
         {QStringLiteral("Patient 1/Study 1"), QStringLiteral("Patient 2/Study 2")}},
        {"B, empty, B", {"B", "", "B"},
         {QStringLiteral("Patient 1/Study 1"), QStringLiteral("Patient 2/Study 2"),
          QStringLiteral("Patient 1/Study 3")}},
    };
    int run = 0;
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<StudyRecord> records;
        for (std::size_t k = 0; k < test.patientIDs.size(); ++k) {
            // The counter runs on through all cases, so no two records share a UID or a source
            // folder.
            const std::string uid = "1.2.840." + std::to_string(++run);
            records.push_back(studies.study(QString::fromStdString(uid), uid,
                                            instancesOf(uid, 1, test.patientIDs[k])));
        }
        QTemporaryDir target;
        const QString result = DatabaseFiles::exportStudies(records, target.path(), {}, {}, false);
        for (std::size_t k = 0; k < records.size(); ++k) {
            const QString image = result + u'/' + test.expectedFolders[k] + QStringLiteral("/Image 1.dcm");
            ASSERT_TRUE(QFileInfo::exists(image)) << image.toStdString();
            // The study UID inside the file proves that the folder holds the right record and not
            // just any image.
            EXPECT_EQ(parsedFile(image).string(studyUIDTag), records[k].id);
        }
        std::set<QString> patients;
        // An item without a slash lies at the top of the result, where only the patient folders
        // belong.
        for (const QString &item : listing(result))
            if (!item.contains(u'/'))
                patients.insert(item);
        std::set<QString> expectedPatients;
        // Takes the part before the first slash; the set merges repeats, so A, B, A expects two
        // patients from three folders.
        for (const QString &folder : test.expectedFolders)
            expectedPatients.insert(folder.section(u'/', 0, 0));
        EXPECT_EQ(patients, expectedPatients);
    }
}

TEST_F(ExportFixture, FilesAreTakenInTextOrderAndRepeatedInstancesOnce)
{
    std::vector<Instance> instances = instancesOf("1.2.840.5", 3);
    instances[2].sop = instances[0].sop; // IM3 repeats the instance of IM10
    // Text order puts IM10 before IM2, because "1" sorts before "2". IM10 thus becomes Image 1 and
    // IM2 becomes Image 2, while IM3 is dropped since its instance has been written already.
    const StudyRecord record =
        studies.study(QStringLiteral("S"), "1.2.840.5", instances,
                      {QStringLiteral("IM10"), QStringLiteral("IM2"), QStringLiteral("IM3")});

    const QString result = DatabaseFiles::exportStudies({record}, destination.path(), {}, {}, false);

    const std::vector<QString> expected{QStringLiteral("Study 1"), QStringLiteral("Study 1/Image 1.dcm"),
                                        QStringLiteral("Study 1/Image 2.dcm")};
    EXPECT_EQ(listing(result), expected);
    EXPECT_EQ(readBytes(result + QStringLiteral("/Study 1/Image 1.dcm")), readBytes(record.folder + "/IM10"));
    EXPECT_EQ(readBytes(result + QStringLiteral("/Study 1/Image 2.dcm")), readBytes(record.folder + "/IM2"));
}

TEST_F(ExportFixture, TheSameInstanceInTwoExportedStudiesIsWrittenInBoth)
{
    StudyRecord first = studies.study(QStringLiteral("F"), "1.2.840.6", instancesOf("1.2.840.6", 1));
    StudyRecord second = studies.study(QStringLiteral("G"), "1.2.840.7", instancesOf("1.2.840.7", 1));
    // Same SOP Instance UID in both studies' files.
    std::vector<Instance> clash = instancesOf("1.2.840.7", 1);
    // This is the UID that instancesOf gave to the first study's image. Repeated instances are
    // dropped within one study only, so both studies must still get their copy.
    clash[0].sop = "1.2.840.6.9.1";
    writeBytes(*second.files.begin(), instanceFile(clash[0]));

    const QString result = DatabaseFiles::exportStudies({first, second}, destination.path(), {}, {}, false);

    // Both studies have the default patient ID and share "Patient 1". The patient level is there
    // although there is just one patient, because two studies are exported.
    EXPECT_TRUE(QFileInfo::exists(result + QStringLiteral("/Patient 1/Study 1/Image 1.dcm")));
    EXPECT_TRUE(QFileInfo::exists(result + QStringLiteral("/Patient 1/Study 2/Image 1.dcm")));
}

// Exporting nothing is no error: the result folder is created and stays empty.
TEST_F(ExportFixture, AnEmptyListMakesAnEmptyFolder)
{
    const QString result = DatabaseFiles::exportStudies({}, destination.path(), {}, {}, false);
    EXPECT_EQ(onlyResult(), result);
    EXPECT_TRUE(listing(result).empty());
}

// --- merged studies and series ----------------------------------------------

TEST_F(ExportFixture, MergedStudyIsOneStudyWithEachSourcesEdits)
{
    StudyRecord top = studies.study(QStringLiteral("T"), "1.2.840.10", instancesOf("1.2.840.10", 2));
    StudyRecord merged = studies.study(QStringLiteral("M"), "1.2.840.11", instancesOf("1.2.840.11", 1));
    // The overrides are optional, so they need a value before a field can be set.
    top.metadataOverride = StudyHeaderOverrides{};
    top.metadataOverride->type = QStringLiteral("PET WB");
    merged.metadataOverride = StudyHeaderOverrides{};
    merged.metadataOverride->type = QStringLiteral("CT ONLY");
    // A merged entry is a copy of the top study that lists all its sources, the top study
    // included. The copy is made after the edits, so that both carry them.
    StudyRecord entry = top;
    entry.sourceRecords = std::vector<StudyRecord>{top, merged};

    const QString result = DatabaseFiles::exportStudies({entry}, destination.path(), {}, {}, false);

    const std::vector<std::pair<QString, QString>> expected{
        {QStringLiteral("1.2.840.10.9.1"), QStringLiteral("PET WB")},
        {QStringLiteral("1.2.840.10.9.2"), QStringLiteral("PET WB")},
        {QStringLiteral("1.2.840.11.9.1"), QStringLiteral("CT ONLY")},
    };
    // Three images plus the "Study 1" folder itself.
    ASSERT_EQ(listing(result).size(), expected.size() + 1);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Dataset image = parsedFile(result + QStringLiteral("/Study 1/Image %1.dcm").arg(i + 1));
        EXPECT_EQ(image.string(sopUID), expected[i].first);
        EXPECT_EQ(image.string(studyDescription), expected[i].second);
        // The images keep their own instance UIDs and their own source's description, but all take
        // the study UID of the top study, which makes them one study for the reader.
        EXPECT_EQ(image.string(studyUIDTag), QStringLiteral("1.2.840.10"));
    }
}

TEST_F(ExportFixture, MergedStudyNamedByAFolderGetsOneDerivedUID)
{
    // Files without a Study Instance UID: the study is identified by its folder.
    StudyRecord top = studies.study(QStringLiteral("P"), "", instancesOf("", 1));
    // A folder path serves as the identifier here. It is no valid UID and must not be written into
    // the files as one.
    top.id = top.folder;
    StudyRecord merged = studies.study(QStringLiteral("Q"), "1.2.840.12", instancesOf("1.2.840.12", 1));
    StudyRecord entry = top;
    entry.sourceRecords = std::vector<StudyRecord>{top, merged};

    const QString result = DatabaseFiles::exportStudies({entry}, destination.path(), {}, {}, false);

    // The UID is derived from the identifier, so the same study gets the same UID whenever it is
    // computed. Prefix 2.25 is the standard root for UIDs made from a UUID.
    const QString expectedUID = exportStudyUID(top.id);
    EXPECT_TRUE(expectedUID.startsWith(QStringLiteral("2.25.")));
    for (int i = 1; i <= 2; ++i)
        EXPECT_EQ(parsedFile(result + QStringLiteral("/Study 1/Image %1.dcm").arg(i)).string(studyUIDTag),
                  expectedUID);
}

TEST_F(ExportFixture, SeriesExportTakesOnlyThatSeriesFromTheSourcesThatHaveIt)
{
    StudyRecord top = studies.study(QStringLiteral("T"), "1.2.840.20", instancesOf("1.2.840.20", 2));
    std::vector<Instance> second = instancesOf("1.2.840.21", 3);
    // Only the middle one of the three images moves to the other series, so the filter must skip
    // files on both sides of it.
    second[1].series = "1.2.3.200";
    StudyRecord merged = studies.study(QStringLiteral("M"), "1.2.840.21", second);
    StudyRecord entry = top;
    entry.sourceRecords = std::vector<StudyRecord>{top, merged};
    const SeriesIndex series = merged.series->value(QStringLiteral("1.2.3.200"));

    const QString result = DatabaseFiles::exportStudies({entry}, destination.path(), {}, series, false);

    // The study folder and one image: the top study has nothing in this series and adds nothing,
    // and the numbering still starts at 1.
    ASSERT_EQ(listing(result).size(), 2u);
    EXPECT_EQ(parsedFile(result + QStringLiteral("/Study 1/Image 1.dcm")).string(sopUID),
              QStringLiteral("1.2.840.21.9.2"));

    // A series that none of the sources has is an error and not an empty export, and the
    // destination stays empty.
    SeriesIndex absent;
    absent.id = QStringLiteral("1.2.3.999");
    QTemporaryDir empty;
    EXPECT_EQ(errorOf([&] { DatabaseFiles::exportStudies({entry}, empty.path(), {}, absent, false); }),
              QStringLiteral("No DICOM files were found for export."));
    EXPECT_TRUE(listing(empty.path()).empty());
}

// --- anonymisation ----------------------------------------------------------

TEST_F(ExportFixture, AnonymisedExportBlanksTheTagsAndWritesOnlyOtherEdits)
{
    StudyRecord record = studies.study(QStringLiteral("N"), "1.2.840.30", instancesOf("1.2.840.30", 1));
    record.metadataOverride = StudyHeaderOverrides{};
    // The name is edited and blanked at once. Blanking has to win, or the export would put a name
    // back into a file meant to have none; the edited description is not among the blanked tags
    // and must be written.
    record.metadataOverride->patient = QStringLiteral("Other^Name");
    record.metadataOverride->type = QStringLiteral("Bone Scan");

    const QString result = DatabaseFiles::exportStudies({record}, destination.path(),
                                                        {patientName, patientIDTag}, {}, false);

    const QString image = result + QStringLiteral("/Study 1/Image 1.dcm");
    const Dataset copy = parsedFile(image);
    const Dataset source = parsedFile(*record.files.begin());
    for (const Tag tag : {patientName, patientIDTag}) {
        ASSERT_TRUE(copy.values.contains(tag));
        const SharedBytes &value = copy.values.at(tag);
        // Values are overwritten with spaces and keep their length; the tags stay in the file.
        EXPECT_EQ(value.size(), source.values.at(tag).size());
        EXPECT_TRUE(std::all_of(value.begin(), value.end(), [](std::uint8_t b) { return b == ' '; }));
    }
    EXPECT_EQ(copy.string(studyDescription), QStringLiteral("Bone Scan"));
    // Tag (7FE0,0010) is the pixel data, which anonymising must leave unchanged.
    EXPECT_EQ(copy.values.at(0x7FE00010), source.values.at(0x7FE00010));
}

// The preamble is free-form: a writer may have put the patient's name there.
// An anonymised copy gets a zero preamble; a plain copy keeps it.
TEST_F(ExportFixture, AnonymisedExportWritesAZeroPreamble)
{
    StudyRecord record = studies.study(QStringLiteral("P"), "1.2.840.31", instancesOf("1.2.840.31", 1));
    const QString source = *record.files.begin();
    Bytes planted = readBytes(source);
    const std::string name = "Doe^Johnatha, born 1970-01-01";
    // The 29 characters fit well within the 128 bytes of the preamble, so the "DICM" mark behind
    // it stays intact and the file remains readable.
    std::copy(name.begin(), name.end(), planted.begin());
    writeBytes(source, planted);

    const QString anonymised = DatabaseFiles::exportStudies({record}, destination.path(), {patientName}, {}, false);
    const Bytes copy = readBytes(anonymised + QStringLiteral("/Study 1/Image 1.dcm"));
    // Checked first, because the iterators below reach up to byte 132.
    ASSERT_GT(copy.size(), 132u);
    EXPECT_TRUE(std::all_of(copy.begin(), copy.begin() + 128, [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(std::string(copy.begin() + 128, copy.begin() + 132), "DICM");

    // The second export goes into the same destination; its own random name part keeps it apart
    // from the first.
    const QString plain = DatabaseFiles::exportStudies({record}, destination.path(), {}, {}, false);
    EXPECT_EQ(readBytes(plain + QStringLiteral("/Study 1/Image 1.dcm")), planted);
}

// What went wrong is said in terms of what the user knows: the folder they
// chose (never the hidden staging folder inside it) and the file that failed.
TEST_F(ExportFixture, FailuresNameTheChosenFolderAndTheFile)
{
    const StudyRecord record = studies.study(QStringLiteral("R"), "1.2.840.32", instancesOf("1.2.840.32", 2));
    QTemporaryDir target;
    const QString chosen = target.filePath(QStringLiteral("Exports"));
    ASSERT_TRUE(QDir().mkpath(chosen));
    // The owner may list and enter the folder but not write to it, so the export fails as soon as
    // it tries to create something.
    ASSERT_TRUE(QFile::setPermissions(chosen, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const QString readOnly = errorOf([&] { DatabaseFiles::exportStudies({record}, chosen, {}, {}, false); });
    // Write permission comes back at once: the last part of this test exports into the same
    // folder, and the temporary folder has to be removable at the end.
    QFile::setPermissions(chosen, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (::geteuid() != 0) { // root writes anywhere
        EXPECT_EQ(readOnly, QStringLiteral("The export could not be written to \u201CExports\u201D (%1).")
                                .arg(QString::fromLocal8Bit(std::strerror(EACCES))));
    }
    // A file chosen where a folder belongs fails for root as well.
    const QString notAFolder = target.filePath(QStringLiteral("Notes"));
    writeBytes(notAFolder, Bytes{'n', 'o', 't', 'e', 's'});
    EXPECT_EQ(errorOf([&] { DatabaseFiles::exportStudies({record}, notAFolder, {}, {}, false); }),
              QStringLiteral("The export could not be written to \u201CNotes\u201D (%1).")
                  .arg(QString::fromLocal8Bit(std::strerror(ENOTDIR))));

    // A file cut short after it was catalogued, in an anonymised export.
    StudyRecord cut = studies.study(QStringLiteral("S"), "1.2.840.33", instancesOf("1.2.840.33", 2));
    // The largest path in text order is IM2, the last file to be exported. The first file is thus
    // dealt with before the error occurs.
    const QString second = *std::max_element(cut.files.begin(), cut.files.end());
    Bytes bytes = readBytes(second);
    // Removes 3 of the 8 pixel bytes, so the last element promises more data than the file holds.
    bytes.resize(bytes.size() - 3);
    writeBytes(second, bytes);
    const std::vector<QString> before = listing(chosen); // root's export above succeeded
    const QString message = errorOf([&] { DatabaseFiles::exportStudies({cut}, chosen, {patientName}, {}, false); });
    // The message consists of the file's name, a dot and the reason. It shows no path, so the
    // staging folder cannot appear in it.
    EXPECT_EQ(message, QStringLiteral("IM2 \u00B7 Truncated value"));
    EXPECT_FALSE(message.contains(QStringLiteral(".quorrin-")));
    // The copy of the intact first file has to vanish too; a partial study is not left behind.
    EXPECT_EQ(listing(chosen), before);
}

// --- failures leave the destination as it was ----------------------------------

TEST_F(ExportFixture, FailuresLeaveTheDestinationAsItWas)
{
    // Each case damages the second study on disk or in its record. The first stays good, so the
    // export has valid work to undo when it fails.
    struct Case {
        const char *name;
        // Spoils the second study after both were indexed.
        std::function<void(StudyRecord &)> spoil;
        QString message; // empty: only that it fails
    };
    const std::vector<Case> cases{
        {"file now of another study",
         [](StudyRecord &record) {
             // Replaces the last file by an image of study 1.2.840.99. The record still claims it
             // for the old study, so the export has to compare the UID in the file with the one in
             // the catalogue.
             std::vector<Instance> moved = instancesOf("1.2.840.99", 3);
             writeBytes(*std::max_element(record.files.begin(), record.files.end()), instanceFile(moved[2]));
         },
         QStringLiteral("A source file now belongs to a different study.")},
        {"file deleted", [](StudyRecord &record) { QFile::remove(*record.files.begin()); }, QString()},
        {"file no longer DICOM",
         [](StudyRecord &record) { writeBytes(*record.files.begin(), Bytes{'n', 'o', 't', '\n'}); },
         QString()},
        {"path is now a folder",
         [](StudyRecord &record) {
             // The path is copied before the file is deleted and a folder of the same name takes
             // its place: something still exists there, but it cannot be read as a file.
             const QString path = *record.files.begin();
             QFile::remove(path);
             QDir().mkpath(path);
         },
         QString()},
        {"no files", [](StudyRecord &record) { record.files.clear(); },
         QStringLiteral("No DICOM files were found for export.")},
    };
    // Declared outside both loops, so that the folder and archive runs use different source
    // folders and a spoiled file never carries over.
    int run = 0;
    for (const bool archive : {false, true}) {
        for (const Case &test : cases) {
            SCOPED_TRACE(std::string(test.name) + (archive ? " (archive)" : " (folder)"));
            const std::string first = "1.2.840.40." + std::to_string(++run);
            const std::string second = "1.2.840.41." + std::to_string(run);
            const StudyRecord good =
                studies.study(QString::fromStdString(first), first, instancesOf(first, 2, "A"));
            StudyRecord spoiled =
                studies.study(QString::fromStdString(second), second, instancesOf(second, 3, "B"));
            test.spoil(spoiled);

            QTemporaryDir target;
            // With this file present, the final comparison also shows that a failed export removes
            // nothing of the user's.
            writeBytes(target.filePath(QStringLiteral("existing.txt")), Bytes{'x'});
            const std::vector<QString> before = listing(target.path());

            const QString message = errorOf(
                [&] { DatabaseFiles::exportStudies({good, spoiled}, target.path(), {}, {}, archive); });
            // This text is what errorOf returns when nothing was thrown, so it must not appear
            // even for cases without a fixed message.
            EXPECT_NE(message, QStringLiteral("<no error>"));
            if (!test.message.isEmpty()) {
                EXPECT_EQ(message, test.message);
            }
            EXPECT_EQ(listing(target.path()), before);
        }
    }
}

// The export does not create the chosen folder itself: a destination that has vanished must not
// silently come back.
TEST_F(ExportFixture, AMissingDestinationFailsWithoutCreatingIt)
{
    const StudyRecord record = studies.study(QStringLiteral("A"), "1.2.840.50", instancesOf("1.2.840.50", 1));
    const QString missing = destination.filePath(QStringLiteral("missing"));
    EXPECT_NE(errorOf([&] { DatabaseFiles::exportStudies({record}, missing, {}, {}, false); }),
              QStringLiteral("<no error>"));
    EXPECT_FALSE(QFileInfo::exists(missing));
}

// --- ZIP archive ----------------------------------------------------------------

namespace {

// Entry name → content (empty for folders) of a ZIP file, read with libarchive.
std::map<std::string, Bytes> zipEntries(const QString &path)
{
    std::map<std::string, Bytes> entries;
    archive *reader = archive_read_new();
    archive_read_support_format_zip(reader);
    EXPECT_EQ(archive_read_open_filename(reader, QFile::encodeName(path).constData(), 1 << 16), ARCHIVE_OK);
    // The reader owns the entry and reuses it for each header, so name and size have to be taken
    // before the next one is read.
    archive_entry *entry = nullptr;
    while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
        // Negative sizes are raised to 0, since converting one to an unsigned size would ask for
        // an enormous buffer.
        Bytes content(std::size_t(std::max<la_int64_t>(archive_entry_size(entry), 0)));
        if (!content.empty()) {
            // The read must deliver the full size the header states; a shorter count means a
            // damaged entry.
            EXPECT_EQ(archive_read_data(reader, content.data(), content.size()), la_ssize_t(content.size()));
        }
        entries[archive_entry_pathname(entry)] = std::move(content);
    }
    archive_read_free(reader);
    return entries;
}

} // namespace

TEST_F(ExportFixture, ArchiveOfTwoPatientsHoldsThePatientFoldersAtItsRoot)
{
    const StudyRecord first = studies.study(QStringLiteral("A"), "1.2.840.60", instancesOf("1.2.840.60", 2, "A"));
    const StudyRecord second = studies.study(QStringLiteral("B"), "1.2.840.61", instancesOf("1.2.840.61", 1, "B"));

    const QString result = DatabaseFiles::exportStudies({first, second}, destination.path(), {}, {}, true);

    EXPECT_EQ(onlyResult(), result);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^DICOM Export [0-9A-F]{8}\\.zip$"))
                    .match(QFileInfo(result).fileName())
                    .hasMatch())
        << result.toStdString();

    const std::map<std::string, Bytes> entries = zipEntries(result);
    std::set<std::string> roots;
    for (const auto &[name, content] : entries) {
        // The archive is packed from the staging folder, whose name must not end up in the stored
        // paths.
        EXPECT_EQ(name.find(".quorrin-"), std::string::npos) << name;
        // Keeps the part before the first slash: "Patient 1/Study 1/Image 2.dcm" gives "Patient
        // 1". A name without a slash would be kept whole and show up as an extra root.
        roots.insert(name.substr(0, name.find('/')));
    }
    EXPECT_EQ(roots, (std::set<std::string>{"Patient 1", "Patient 2"}));
    ASSERT_TRUE(entries.contains("Patient 1/Study 1/Image 2.dcm"));
    EXPECT_EQ(entries.at("Patient 1/Study 1/Image 2.dcm"), readBytes(first.folder + "/IM2"));
    ASSERT_TRUE(entries.contains("Patient 2/Study 2/Image 1.dcm"));
    EXPECT_EQ(entries.at("Patient 2/Study 2/Image 1.dcm"), readBytes(second.folder + "/IM1"));
    EXPECT_EQ(entries.size(), 7u); // 2 patient and 2 study folders, 3 images
}

// The target exists before packing starts. The call has to refuse it without emptying it first,
// which is why the content is compared and not just the error.
TEST(ZipArchive, NeverReplacesAnExistingFile)
{
    QTemporaryDir folder;
    writeBytes(folder.filePath(QStringLiteral("content/a.txt")), Bytes{'a'});
    const QString archivePath = folder.filePath(QStringLiteral("existing.zip"));
    writeBytes(archivePath, Bytes{'k', 'e', 'e', 'p'});

    EXPECT_EQ(errorOf([&] {
                  DatabaseFiles::writeZipArchive(folder.filePath(QStringLiteral("content")), archivePath);
              }),
              QStringLiteral("The ZIP archive could not be created."));
    EXPECT_EQ(readBytes(archivePath), (Bytes{'k', 'e', 'e', 'p'}));
}

TEST(ZipArchive, AnUnreadableItemFailsAndLeavesNoArchive)
{
    QTemporaryDir folder;
    const QString content = folder.filePath(QStringLiteral("content"));
    writeBytes(content + QStringLiteral("/a.txt"), Bytes{'a'});
    // A link to nowhere cannot be read by any user, root included, so the failure does not depend
    // on who runs the test. The readable a.txt beside it shows that one bad item is enough to fail
    // the whole archive.
    QFile::link(QStringLiteral("/nonexistent"), content + QStringLiteral("/link"));
    const QString archivePath = folder.filePath(QStringLiteral("out.zip"));

    EXPECT_EQ(errorOf([&] { DatabaseFiles::writeZipArchive(content, archivePath); }),
              QStringLiteral("The ZIP archive could not be created."));
    // Neither a complete nor a partial archive may remain under the final name.
    EXPECT_FALSE(QFileInfo::exists(archivePath));
}

// --- progress and stop ---------------------------------------------------------

TEST_F(ExportFixture, ProgressCountsEveryFileOnceIntoTheTreeAndOnceIntoTheArchive)
{
    const StudyRecord first = studies.study(QStringLiteral("A"), "1.2.840.1", instancesOf("1.2.840.1", 3));
    const StudyRecord second = studies.study(QStringLiteral("B"), "1.2.840.2", instancesOf("1.2.840.2", 2));
    for (const bool archive : {false, true}) {
        SCOPED_TRACE(archive ? "archive" : "folders");
        std::vector<DatabaseFiles::ExportProgress> reports;
        const QString result = DatabaseFiles::exportStudies(
            {first, second}, destination.path(), {}, {}, archive, {},
            [&](const DatabaseFiles::ExportProgress &progress) { reports.push_back(progress); });
        EXPECT_FALSE(result.isEmpty());
        // Five files are copied into the tree; with an archive each of them is counted again when
        // it is packed, which makes ten.
        const int total = archive ? 10 : 5;
        ASSERT_FALSE(reports.empty());
        // The first report comes before any file is done, so a caller knows the total from the
        // start, and the total stays the same in all reports.
        EXPECT_EQ(reports.front().done, 0);
        EXPECT_EQ(reports.back().done, total);
        for (const DatabaseFiles::ExportProgress &progress : reports)
            EXPECT_EQ(progress.total, total);
        // The comparison accepts equal neighbours: the count may repeat but must never go back.
        EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end(),
                                   [](const auto &a, const auto &b) { return a.done < b.done; }));
    }
}

TEST_F(ExportFixture, AStopLeavesTheDestinationAsItWas)
{
    const StudyRecord first = studies.study(QStringLiteral("A"), "1.2.840.1", instancesOf("1.2.840.1", 3));
    const StudyRecord second = studies.study(QStringLiteral("B"), "1.2.840.2", instancesOf("1.2.840.2", 2));
    // Stopped while the tree is written, and while the archive is packed.
    for (const auto &[archive, stopAtDone] : {std::pair{false, 1}, std::pair{true, 1}, std::pair{true, 7}}) {
        // With five files in total, a stop at 1 falls into the writing of the tree. A stop at 7
        // comes after those five and two packed files, so it falls into the packing.
        const int stopAt = stopAtDone;
        SCOPED_TRACE(std::to_string(stopAt) + (archive ? " archive" : " folders"));
        std::stop_source stop;
        bool cancelled = false;
        try {
            DatabaseFiles::exportStudies({first, second}, destination.path(), {}, {}, archive, stop.get_token(),
                                         [&](const DatabaseFiles::ExportProgress &progress) {
                                             // The stop is requested from within the export's own
                                             // progress callback, which fixes the point at which
                                             // it arrives and needs no second thread.
                                             if (progress.done == stopAt)
                                                 stop.request_stop();
                                         });
        } catch (const Cancelled &) {
            cancelled = true;
        }
        EXPECT_TRUE(cancelled);
        // The three cases share one destination, so a leftover of an earlier case would also show
        // up in the later ones.
        EXPECT_TRUE(listing(destination.path()).empty());
    }
}

TEST_F(ExportFixture, AStoppedArchiveIsRemoved)
{
    QTemporaryDir tree;
    ASSERT_TRUE(tree.isValid());
    for (int i = 0; i < 3; ++i)
        writeBytes(tree.filePath(QStringLiteral("Image %1.dcm").arg(i + 1)), Bytes(10, 1));
    const QString archive = destination.filePath(QStringLiteral("out.zip"));
    std::stop_source stop;
    int added = 0;
    // Calls the archive writer directly, without the export around it. The callback runs as files
    // are added, and the stop after the first of three must end the packing with a Cancelled
    // exception.
    EXPECT_THROW(DatabaseFiles::writeZipArchive(tree.path(), archive, stop.get_token(),
                                                [&] {
                                                    if (++added == 1)
                                                        stop.request_stop();
                                                }),
                 Cancelled);
    // The writer itself deletes the partial file; no caller is there to do it.
    EXPECT_FALSE(QFileInfo::exists(archive));
}
