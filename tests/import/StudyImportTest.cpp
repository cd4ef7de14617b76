/*
 * Writes synthetic DICOM files into a temporary folder, imports them and checks the volumes,
 * reference series, notices, study titles and catalogue that come back. An instance description
 * becomes a data set, then file bytes, then a file on disk, and a test changes just the fields its
 * case needs. Tests that open a study first run a catalogue-only load and hand the resulting
 * record, often altered, to the study loader. Further tests cover background delivery, unusual
 * file names, files that change or are far too large, pools of different sizes, stopping, and the
 * lookup of a patient's sex.
 */
#include "import/StudyImport.h"

#include "base/Cancelled.h"
#include "platform/FileSystem.h"
#include "volume/Volume.h"
#include "support/DicomBuilder.h"
#include "support/DicomTools.h"
#include "support/TestApplication.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using dicomtest::Bytes;
using dicomtest::DatasetBuilder;

const std::string ctImageStorage = "1.2.840.10008.5.1.4.1.1.2";
const std::string secondaryCapture = "1.2.840.10008.5.1.4.1.1.7";
const std::string studyA = "1.2.826.0.1.7";
const std::string studyB = "1.2.826.0.1.8";
// Stands between the parts of a notice: what it concerns first, the reason last.
const QString separator = QStringLiteral(" \u00B7 ");

// One image instance as the import meets it; every text left empty is not written.
struct Instance {
    std::string sopClass = ctImageStorage;
    std::string sop;
    std::string imageType;
    std::string modality = "CT";
    std::string studyDescription;
    std::string seriesDescription;
    std::string patient;
    std::string study = studyA;
    std::string series = "1.2.826.0.1.7.1";
    std::string seriesNumber;
    std::string instanceNumber;
    double z = 0;
    // Without Rows the data set has no image; the classification test uses this to get a file that
    // is neither decoded nor catalogued.
    bool withRows = true;
    // Without pixel data every attempt to decode the instance fails.
    bool withPixels = true;
    // Every pixel gets this one value.
    std::uint16_t fill = 0;
    // The instance is written with 16 bits allocated, so 17 gives a file that still parses and is
    // catalogued but fails when its image is used.
    std::uint16_t bitsStored = 16;
    std::uint16_t side = 4; // rows and columns
};

DatasetBuilder instanceBuilder(const Instance &s)
{
    DatasetBuilder b;
    // An empty value leaves the element out altogether instead of writing it with no content, so
    // clearing a field tests an absent tag.
    const auto text = [&b](Tag tag, const char *vr, const std::string &value) {
        if (!value.empty())
            b.text(tag, vr, value);
    };
    text(0x00080008, "CS", s.imageType);
    text(0x00080016, "UI", s.sopClass);
    text(0x00080018, "UI", s.sop);
    text(0x00080060, "CS", s.modality);
    text(0x00081030, "LO", s.studyDescription);
    text(0x0008103E, "LO", s.seriesDescription);
    text(0x00100010, "PN", s.patient);
    text(0x0020000D, "UI", s.study);
    text(0x0020000E, "UI", s.series);
    text(0x00200011, "IS", s.seriesNumber);
    text(0x00200013, "IS", s.instanceNumber);
    // The position is written as a whole number of millimetres: a z of 2.5 would be stored as 2.
    // Cases that need distinct positions must use whole values.
    b.text(0x00200032, "DS", "-10\\-10\\" + std::to_string(int(s.z)));
    b.text(0x00200037, "DS", "1\\0\\0\\0\\1\\0");
    // One frame of reference UID serves every instance, whatever its study or series.
    b.text(0x00200052, "UI", "1.2.826.0.1.7.9");
    b.us(0x00280002, {1});
    b.text(0x00280004, "CS", "MONOCHROME2");
    if (s.withRows)
        b.us(0x00280010, {s.side});
    b.us(0x00280011, {s.side});
    b.text(0x00280030, "DS", "2\\2");
    b.us(0x00280100, {16});
    b.us(0x00280101, {s.bitsStored});
    // The high bit stays at 15 even when bitsStored is changed.
    b.us(0x00280102, {15});
    b.us(0x00280103, {0});
    if (s.withPixels)
        b.nativePixels(dicomtest::packSamples(std::vector<std::uint32_t>(std::size_t(s.side) * s.side, s.fill), 2));
    return b;
}

// The data set is encoded as explicit little endian; the options decide whether the preamble and
// the meta group are written in front of it.
Bytes instanceFile(const Instance &s, dicomtest::FileOptions options = {})
{
    return dicomtest::buildFile(instanceBuilder(s), TransferSyntax::explicitLE, options);
}

// The index sets UID, position and pixel value together: index 3 gives a UID ending in .4, z 15
// and pixels of 3. Calling it twice with one index gives two copies of the same instance, while
// different indices are never taken for duplicates.
Instance ctSlice(int index)
{
    Instance slice;
    slice.sop = "1.2.826.0.1.7.1." + std::to_string(index + 1);
    slice.seriesDescription = "Chest";
    slice.seriesNumber = "3";
    slice.studyDescription = "PET/CT Whole Body";
    slice.z = index * 5;
    slice.fill = std::uint16_t(index);
    return slice;
}

// The capture keeps the default CT modality and the study of the CT slices but has a series of its
// own. What makes it a reference instead of a volume is its SOP class, as the test that stores it
// as a CT image shows.
Instance surview()
{
    Instance capture;
    capture.sopClass = secondaryCapture;
    capture.imageType = "ORIGINAL\\PRIMARY\\REF_SURVIEW";
    capture.sop = "1.2.826.0.1.7.2.1";
    capture.series = "1.2.826.0.1.7.2";
    capture.seriesNumber = "1";
    capture.seriesDescription = "Topogram";
    return capture;
}

// GoogleTest builds a new fixture for each test, so each one starts with an empty folder, which
// QTemporaryDir removes at the end.
class StudyImportTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;

    QString path(const QString &name) const { return dir.filePath(name); }

    // The name may include a subfolder, as in "copy/IM0001". A failed write is recorded as a test
    // failure, but the path is returned all the same and the test runs on.
    QString write(const QString &name, const Bytes &bytes) const
    {
        const QString target = path(name);
        EXPECT_TRUE(dicomtest::writeFileAt(target, bytes));
        return target;
    }

    QString write(const QString &name, const Instance &instance) const
    {
        return write(name, instanceFile(instance));
    }

    // A CT series of `count` slices, 5 mm apart, named IM0000, IM0001, …
    QStringList writeSeries(int count, const QString &folder = {}) const
    {
        // The folder is put straight in front of the file name, so it must end with a slash, as in
        // "good/". The paths come back in slice order, ready to be used as a file list.
        QStringList written;
        for (int k = 0; k < count; ++k)
            written.append(write(folder + QStringLiteral("IM%1").arg(k, 4, 10, QLatin1Char('0')),
                                 ctSlice(k)));
        return written;
    }

    // A default request walks the whole temporary folder; one with files set reads those paths
    // instead.
    StudyImport load(StudyImport::Request request = {}) const
    {
        return StudyImport::load(dir.path(), request);
    }
};

StudyImport::Request listing(QStringList files)
{
    StudyImport::Request request;
    request.files = std::move(files);
    return request;
}

// ---------------------------------------------------------------------------
// Volumes and references from a folder

TEST_F(StudyImportTest, CTSeriesAndSurviewCaptureOfAnotherSeriesLoadCleanly)
{
    writeSeries(120);
    write(QStringLiteral("SURVIEW"), surview());

    const StudyImport result = load();

    EXPECT_TRUE(result.issues.isEmpty()) << result.issues.join(u'\n').toStdString();
    ASSERT_EQ(result.volumes.size(), 1u);
    const Volume &volume = *result.volumes.front();
    EXPECT_EQ(volume.size[2], 120);
    EXPECT_EQ(volume.modality, QStringLiteral("CT"));
    EXPECT_EQ(volume.annotationStudy, QString::fromStdString(studyA));
    ASSERT_EQ(result.references.size(), 1u);
    EXPECT_EQ(result.references.front().id, QStringLiteral("1.2.826.0.1.7.2"));
    EXPECT_EQ(result.references.front().name, QStringLiteral("Topogram"));
    EXPECT_EQ(result.references.front().study, QString::fromStdString(studyA));
    EXPECT_FALSE(result.launcherGroupID.has_value());
    EXPECT_EQ(result.studyTitles.at(QString::fromStdString(studyA)),
              QStringLiteral("PET/CT Whole Body"));
    // The catalogue counts files, not images used for volumes: 120 slices and the capture make
    // 121.
    ASSERT_EQ(result.catalog.size(), 1u);
    EXPECT_EQ(result.catalog.begin()->second.files.size(), 121);
}

// Four slices missing from a 1 mm series: the stack is still built, its
// values bridged across the gap, and a notice says where the slices are
// missing.
TEST_F(StudyImportTest, MissingSlicesOfAStackAreNoticed)
{
    // Positions 10 to 13 are left out of 0 to 19, so 16 files are written. The notice names the
    // neighbours of the gap, 9 and 14, not the missing positions themselves.
    for (int z = 0; z < 20; ++z) {
        if (z >= 10 && z <= 13)
            continue;
        Instance slice = ctSlice(z);
        // Replaces the 5 mm steps of ctSlice with steps of 1 mm.
        slice.z = float(z);
        write(QStringLiteral("IM%1").arg(z, 4, 10, QLatin1Char('0')), slice);
    }

    const StudyImport result = load();

    ASSERT_EQ(result.volumes.size(), 1u);
    EXPECT_EQ(result.volumes.front()->size[2], 16);
    EXPECT_EQ(result.issues, QStringList{QStringLiteral("Chest \u00B7 Missing slices between 9 and 14 mm")});
}

TEST_F(StudyImportTest, SurviewStoredAsCTImageFormsAStackOfItsOwn)
{
    writeSeries(3);
    Instance localizer = surview();
    // With the CT image class the localizer goes the way of any CT slice, and its own series UID
    // keeps it out of the chest stack.
    localizer.sopClass = ctImageStorage;
    write(QStringLiteral("SURVIEW"), localizer);

    const StudyImport result = load();

    EXPECT_TRUE(result.issues.isEmpty()) << result.issues.join(u'\n').toStdString();
    EXPECT_EQ(result.volumes.size(), 2u);
    EXPECT_TRUE(result.references.empty());
}

TEST_F(StudyImportTest, SecondCopyOfAnInstanceIsUsedOnce)
{
    writeSeries(3);
    // The copy carries the same instance UID and position as IM0001 in the main folder. If both
    // were used, two slices would lie at z 5 and the stack would fail for overlapping positions.
    write(QStringLiteral("copy/IM0001"), ctSlice(1));

    const StudyImport result = load();

    EXPECT_TRUE(result.issues.isEmpty()) << result.issues.join(u'\n').toStdString();
    ASSERT_EQ(result.volumes.size(), 1u);
    EXPECT_EQ(result.volumes.front()->size[2], 3);
}

TEST_F(StudyImportTest, DataSetsAreClassifiedBeforeTheyAreUsed)
{
    writeSeries(2);
    Instance report = ctSlice(10);
    report.withRows = false; // a structured report or presentation state
    report.sopClass = "1.2.840.10008.5.1.4.1.1.88.22";
    report.modality = "SR";
    report.series = "1.2.826.0.1.7.5";
    write(QStringLiteral("SR"), report);

    // Modality OT makes this a reference series, as DX does for the radiograph below.
    Instance other = ctSlice(11);
    other.modality = "OT";
    other.sopClass = secondaryCapture;
    other.series = "1.2.826.0.1.7.6";
    write(QStringLiteral("OT"), other);

    // A segmentation has rows and a modality, so it is catalogued, but it becomes neither a volume
    // nor a reference and raises no notice.
    Instance segmentation = ctSlice(12);
    segmentation.modality = "SEG";
    segmentation.sopClass = "1.2.840.10008.5.1.4.1.1.66.4";
    segmentation.series = "1.2.826.0.1.7.7";
    write(QStringLiteral("SEG"), segmentation);

    Instance radiograph = ctSlice(13);
    radiograph.modality = "DX";
    radiograph.sopClass = "1.2.840.10008.5.1.4.1.1.1.1";
    radiograph.series = "1.2.826.0.1.7.8";
    write(QStringLiteral("DX"), radiograph);

    // An image without a modality is passed over silently: no volume, no notice and no catalogue
    // entry.
    Instance noModality = ctSlice(14);
    noModality.modality.clear();
    noModality.series = "1.2.826.0.1.7.4";
    write(QStringLiteral("NOMOD"), noModality);

    const StudyImport result = load();

    EXPECT_TRUE(result.issues.isEmpty()) << result.issues.join(u'\n').toStdString();
    EXPECT_EQ(result.volumes.size(), 1u);
    ASSERT_EQ(result.references.size(), 2u);
    QStringList ids;
    for (const ReferenceSeries &reference : result.references)
        ids.append(reference.id);
    EXPECT_EQ(ids, (QStringList{QStringLiteral("1.2.826.0.1.7.6"), QStringLiteral("1.2.826.0.1.7.8")}));
    // Only data sets with a modality and rows are catalogued: the report and
    // the file without modality are not, the segmentation is.
    const StudyRecord &record = result.catalog.at(QString::fromStdString(studyA));
    // The five files are the two CT slices, OT, SEG and DX.
    EXPECT_EQ(record.files.size(), 5);
    EXPECT_FALSE(record.files.contains(path(QStringLiteral("SR"))));
    EXPECT_TRUE(record.files.contains(path(QStringLiteral("SEG"))));
}

TEST_F(StudyImportTest, ReferenceSeriesAreOrderedByTheLeadingIntegerOfTheirNumber)
{
    // Series number text → expected position; ties are ordered by UID.
    const struct {
        // The leading integers are 10, 2, none, -1 and 2. Text without a number sorts between -1
        // and 2, as 0 would. The tie at 2 is settled by comparing UIDs as text, which puts 1.2.10
        // ahead of 1.2.3.
        const char *series;
        const char *number;
    } table[] = {
        {"1.2.9", " 10"}, {"1.2.3", "2"}, {"1.2.4", "x"}, {"1.2.5", "-1"}, {"1.2.10", "2a"},
    };
    int k = 0;
    for (const auto &row : table) {
        // A new index for each row gives each capture its own instance UID, so none is dropped as
        // a copy of another.
        Instance capture = ctSlice(k);
        capture.modality = "OT";
        capture.sopClass = secondaryCapture;
        capture.series = row.series;
        capture.seriesNumber = row.number;
        write(QStringLiteral("SC%1").arg(k++), capture);
    }

    const StudyImport result = load();

    QStringList ids;
    for (const ReferenceSeries &reference : result.references)
        ids.append(reference.id);
    EXPECT_EQ(ids, (QStringList{QStringLiteral("1.2.5"), QStringLiteral("1.2.4"), QStringLiteral("1.2.10"),
                                QStringLiteral("1.2.3"), QStringLiteral("1.2.9")}));
}

// ---------------------------------------------------------------------------
// Notices

TEST_F(StudyImportTest, ListedFileThatIsMissingBecomesANotice)
{
    QStringList files = writeSeries(3);
    // The missing path goes between two good ones, so the test also shows that reading continues
    // after it.
    files.insert(1, path(QStringLiteral("IM0042")));

    const StudyImport result = load(listing(files));

    EXPECT_EQ(result.issues, QStringList{QStringLiteral("Source image unavailable: IM0042")});
    ASSERT_EQ(result.volumes.size(), 1u);
    EXPECT_EQ(result.volumes.front()->size[2], 3);
}

TEST_F(StudyImportTest, FileWithoutSeriesUIDIsNamedByItsInstanceLabel)
{
    writeSeries(2, QStringLiteral("good/"));
    // Series number and description still come from ctSlice, which is why the notice can start
    // with "Series 3 Chest" although the UID is gone. Index 5 keeps the instance distinct from the
    // two good slices.
    Instance orphan = ctSlice(5);
    orphan.series.clear();
    write(QStringLiteral("IM0001"), orphan);

    const StudyImport result = load();

    EXPECT_EQ(result.issues, QStringList{QStringLiteral("Series 3 Chest \u00B7 IM0001 \u00B7 Missing series UID")});
    EXPECT_EQ(result.volumes.size(), 1u);
}

TEST_F(StudyImportTest, FolderThatCannotBeOpenedGivesOneNoticeAndNothingElse)
{
    const QString plainFile = write(QStringLiteral("plain"), ctSlice(0));
    // Covers both a path that does not exist and a path that exists but is a file; they give the
    // same single notice.
    for (const QString &folder : {path(QStringLiteral("absent")), plainFile}) {
        SCOPED_TRACE(folder.toStdString());
        const StudyImport result = StudyImport::load(folder);
        EXPECT_EQ(result.issues, QStringList{QStringLiteral("Unable to open folder")});
        EXPECT_TRUE(result.volumes.empty());
        EXPECT_TRUE(result.references.empty());
        EXPECT_TRUE(result.studyTitles.empty());
        EXPECT_TRUE(result.catalog.empty());
    }
}

TEST_F(StudyImportTest, EveryFailingFileBecomesANoticeAndTheImportGoesOn)
{
    Bytes truncated = instanceFile(ctSlice(50));
    // Cutting seven bytes leaves the pixel data shorter than its stated length. The file then
    // fails while it is parsed, so unlike the one with 17 bits stored it never reaches the
    // catalogue.
    truncated.resize(truncated.size() - 7);
    Instance unplaceable = ctSlice(51);
    unplaceable.sop = "1.2.826.0.1.7.3.1";
    unplaceable.series = "1.2.826.0.1.7.3";
    unplaceable.seriesNumber = "4";
    unplaceable.seriesDescription = "Lung";
    unplaceable.bitsStored = 17;

    // In walk order: names within a folder are sorted.
    writeSeries(3, QStringLiteral("b/"));
    write(QStringLiteral("a1.txt"), Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'});
    write(QStringLiteral("a2.dcm"), truncated);
    write(QStringLiteral("a3"), Bytes(3, 0));
    write(QStringLiteral("c/IM9999"), unplaceable);
    // Two slices at one position: the stack fails as a whole, after the scan.
    for (int k = 0; k < 2; ++k) {
        Instance twin = ctSlice(60 + k);
        twin.series = "1.2.826.0.1.7.4";
        twin.seriesDescription = "Thorax";
        twin.z = 100;
        write(QStringLiteral("d/IM%1").arg(k), twin);
    }

    const StudyImport result = load();

    // Four notices come from single files in walk order: a1.txt, a2.dcm, a3 and c/IM9999. The
    // fifth concerns the stack in d/ and comes last, because stacks are built after all files have
    // been read.
    ASSERT_EQ(result.issues.size(), 5) << result.issues.join(u'\n').toStdString();
    EXPECT_EQ(result.issues[0], QStringLiteral("a1.txt") + separator + QStringLiteral("Not a DICOM file"));
    EXPECT_TRUE(result.issues[1].startsWith(QStringLiteral("a2.dcm") + separator)) << result.issues[1].toStdString();
    EXPECT_TRUE(result.issues[2].startsWith(QStringLiteral("a3") + separator)) << result.issues[2].toStdString();
    EXPECT_TRUE(result.issues[3].startsWith(QStringLiteral("Series 4 Lung") + separator +
                                            QStringLiteral("IM9999") + separator))
        << result.issues[3].toStdString();
    EXPECT_EQ(result.issues[4], QStringLiteral("Thorax") + separator + QStringLiteral("Overlapping slice positions"));
    ASSERT_EQ(result.volumes.size(), 1u);
    EXPECT_EQ(result.volumes.front()->size[2], 3);
    // Files that parsed are catalogued even when they fail later.
    const StudyRecord &record = result.catalog.at(QString::fromStdString(studyA));
    EXPECT_TRUE(record.files.contains(path(QStringLiteral("c/IM9999"))));
    EXPECT_FALSE(record.files.contains(path(QStringLiteral("a2.dcm"))));
}

TEST_F(StudyImportTest, InstanceThatFailedIsTriedAgainInALaterCopy)
{
    // Both files have the same instance UID, and a/ is walked before b/. An instance may count as
    // used only once it has succeeded; if the failed one counted too, the good copy would be
    // skipped and no volume would be built.
    Instance bad = ctSlice(0);
    bad.bitsStored = 17;
    write(QStringLiteral("a/IM0000"), bad);
    write(QStringLiteral("b/IM0000"), ctSlice(0));

    const StudyImport result = load();

    EXPECT_EQ(result.issues.size(), 1);
    EXPECT_EQ(result.volumes.size(), 1u);
}

TEST_F(StudyImportTest, HugeFileThatCannotBeDICOMIsRefusedFromItsFirstBytes)
{
    writeSeries(2);
    // A sparse file of 6 GiB: reading it whole would take more memory than a
    // test machine has.
    QFile huge(path(QStringLiteral("scan.iso")));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    huge.write("CD001");
    // Resizing extends the file without writing the bytes in between. The shift is done in 64 bits
    // because 6 GiB does not fit in a 32-bit integer.
    ASSERT_TRUE(huge.resize(qint64(6) << 30));
    huge.close();

    const StudyImport result = load();

    EXPECT_EQ(result.issues, QStringList{QStringLiteral("scan.iso") + separator + QStringLiteral("Not a DICOM file")});
    EXPECT_EQ(result.volumes.size(), 1u);
}

TEST_F(StudyImportTest, FilesWithoutPreambleOrMetaGroupStillLoad)
{
    // Without the meta group the file names no transfer syntax and starts directly with the data
    // set, so the reader has to recognise the encoding from the elements themselves.
    dicomtest::FileOptions bare;
    bare.preamble = false;
    bare.meta = false;
    write(QStringLiteral("IM0000"), instanceFile(ctSlice(0), bare));
    write(QStringLiteral("IM0001"), instanceFile(ctSlice(1), bare));

    const StudyImport result = load();

    EXPECT_TRUE(result.issues.isEmpty()) << result.issues.join(u'\n').toStdString();
    ASSERT_EQ(result.volumes.size(), 1u);
    EXPECT_EQ(result.volumes.front()->size[2], 2);
}

// ---------------------------------------------------------------------------
// Studies, modes and overrides

TEST_F(StudyImportTest, CatalogueOnlyBuildsRecordsAndDecodesNoPixel)
{
    // No pixel data at all: decoding any of these files fails, so a clean
    // catalogue-only load shows that nothing was decoded.
    for (int k = 0; k < 3; ++k) {
        Instance slice = ctSlice(k);
        slice.withPixels = false;
        write(QStringLiteral("IM%1").arg(k), slice);
    }
    Instance capture = surview();
    capture.withPixels = false;
    write(QStringLiteral("SURVIEW"), capture);
    // A second study in the same folder must give a record of its own: three slices and the
    // capture count for the first study, this file alone for the second.
    Instance other = ctSlice(7);
    other.study = studyB;
    other.series = "1.2.826.0.1.8.1";
    other.withPixels = false;
    write(QStringLiteral("OTHER"), other);

    StudyImport::Request request;
    request.catalogOnly = true;
    const StudyImport catalogued = load(request);

    EXPECT_TRUE(catalogued.issues.isEmpty()) << catalogued.issues.join(u'\n').toStdString();
    EXPECT_TRUE(catalogued.volumes.empty());
    EXPECT_TRUE(catalogued.references.empty());
    EXPECT_TRUE(catalogued.studyTitles.empty());
    ASSERT_EQ(catalogued.catalog.size(), 2u);
    const StudyRecord &first = catalogued.catalog.at(QString::fromStdString(studyA));
    EXPECT_EQ(first.id, QString::fromStdString(studyA));
    EXPECT_EQ(first.folder, dir.path());
    EXPECT_EQ(first.files.size(), 4);
    EXPECT_EQ(catalogued.catalog.at(QString::fromStdString(studyB)).files.size(), 1);

    // The same files in full mode do reach the decoder.
    const StudyImport full = load();
    EXPECT_FALSE(full.issues.isEmpty());
}

TEST_F(StudyImportTest, ExpectedStudyLeavesOtherStudiesAlone)
{
    writeSeries(2);
    Instance other = ctSlice(7);
    other.study = studyB;
    other.series = "1.2.826.0.1.8.1";
    other.sop = "1.2.826.0.1.8.1.1";
    write(QStringLiteral("OTHER"), other);

    // Files of a study other than the expected one are passed over without a notice, and they stay
    // out of the catalogue as well as the volumes.
    StudyImport::Request request;
    request.expectedStudy = QString::fromStdString(studyB);
    const StudyImport result = load(request);

    EXPECT_TRUE(result.issues.isEmpty());
    ASSERT_EQ(result.catalog.size(), 1u);
    EXPECT_EQ(result.catalog.begin()->first, QString::fromStdString(studyB));
    ASSERT_EQ(result.volumes.size(), 1u);
    EXPECT_EQ(result.volumes.front()->study, QString::fromStdString(studyB));
}

TEST_F(StudyImportTest, DataSetWithoutStudyUIDIsKeyedByTheFolder)
{
    // With no study UID the catalogue falls back to the folder path, both as key and as record id,
    // while the title is filed under an empty study.
    Instance slice = ctSlice(0);
    slice.study.clear();
    write(QStringLiteral("IM0000"), slice);

    const StudyImport result = load();

    ASSERT_EQ(result.catalog.size(), 1u);
    EXPECT_EQ(result.catalog.begin()->first, dir.path());
    EXPECT_EQ(result.catalog.begin()->second.id, dir.path());
    ASSERT_EQ(result.studyTitles.size(), 1u);
    EXPECT_EQ(result.studyTitles.begin()->first, QString());
    EXPECT_EQ(result.studyTitles.begin()->second, QStringLiteral("PET/CT Whole Body"));
}

// Returns a copy that a test may change freely. A study that was not catalogued makes at() throw,
// which fails the test at that point.
StudyRecord recordOf(const StudyImport &catalogued, const std::string &study)
{
    return catalogued.catalog.at(QString::fromStdString(study));
}

TEST_F(StudyImportTest, OpeningAStudyAppliesItsOverridesInMemoryOnly)
{
    for (int k = 0; k < 2; ++k) {
        Instance slice = ctSlice(k);
        slice.patient = "Roe^Richard";
        write(QStringLiteral("IM%1").arg(k), slice);
    }
    Instance other = ctSlice(7);
    other.study = studyB;
    other.series = "1.2.826.0.1.8.1";
    write(QStringLiteral("OTHER"), other);

    StudyImport::Request catalogOnly;
    catalogOnly.catalogOnly = true;
    // The record is taken from a catalogue-only load so that its files and series match what is on
    // disk before the overrides are added.
    StudyRecord record = recordOf(load(catalogOnly), studyA);
    StudyHeaderOverrides overrides;
    overrides.patient = QStringLiteral("Doe^Jane");
    overrides.type = QStringLiteral("Restaging");
    overrides.date = QStringLiteral("2024-03-05");
    record.metadataOverride = overrides;
    record.files.insert(path(QStringLiteral("OTHER"))); // a file of another study is skipped

    const StudyImport result = loadStudy(record);

    EXPECT_TRUE(result.issues.isEmpty()) << result.issues.join(u'\n').toStdString();
    ASSERT_EQ(result.volumes.size(), 1u);
    const Volume &volume = *result.volumes.front();
    ASSERT_FALSE(volume.clinicalFrames.empty());
    // The caret that separates the parts of a DICOM name is shown as a space, for the overriding
    // name here and for the stored one in the catalogue below.
    EXPECT_EQ(volume.clinicalFrames.front().patient, QStringLiteral("Doe Jane"));
    EXPECT_EQ(volume.clinicalFrames.front().date, QStringLiteral("2024-03-05"));
    EXPECT_EQ(result.studyTitles.at(QString::fromStdString(studyA)), QStringLiteral("Restaging"));
    // The catalogue sees the files as they are stored.
    ASSERT_EQ(result.catalog.size(), 1u);
    EXPECT_EQ(result.catalog.begin()->second.patient, QStringLiteral("Roe Richard"));
}

TEST_F(StudyImportTest, MergedStudyFilesEverythingUnderItsGroup)
{
    writeSeries(2, QStringLiteral("a/"));
    Instance other = ctSlice(7);
    other.study = studyB;
    other.series = "1.2.826.0.1.8.1";
    other.sop = "1.2.826.0.1.8.1.1";
    write(QStringLiteral("b/IM0000"), other);
    Instance stranger = ctSlice(8);
    stranger.study = "1.2.826.0.1.99";
    stranger.series = "1.2.826.0.1.99.1";
    write(QStringLiteral("c/IM0000"), stranger);

    StudyImport::Request catalogOnly;
    catalogOnly.catalogOnly = true;
    const StudyImport catalogued = load(catalogOnly);
    StudyRecord primary = recordOf(catalogued, studyA);
    StudyRecord merged = recordOf(catalogued, studyB);
    merged.mergedInto = primary.id;
    StudyHeaderOverrides overrides;
    overrides.date = QStringLiteral("2023-01-02");
    merged.metadataOverride = overrides;

    // The entry stands for the whole group: it keeps the primary's id, holds copies of both source
    // records and lists the files of both. The stranger's path is then added to the entry alone,
    // so no source vouches for it and it must be refused with a notice.
    StudyRecord entry = primary;
    entry.sourceRecords = std::vector<StudyRecord>{primary, merged};
    entry.files = primary.files + merged.files;
    entry.files.insert(path(QStringLiteral("c/IM0000")));

    const StudyImport result = loadStudy(entry);

    EXPECT_EQ(result.launcherGroupID, primary.id);
    EXPECT_EQ(result.issues, QStringList{QStringLiteral("IM0000") + separator +
                                         QStringLiteral("A source image has changed study.")});
    ASSERT_EQ(result.volumes.size(), 2u);
    for (const auto &volume : result.volumes)
        EXPECT_EQ(volume->study, primary.id);
    // Each stack is annotated under the source study that lists its series,
    // and dated by that study's overrides.
    EXPECT_EQ(result.volumes[0]->annotationStudy, primary.id);
    EXPECT_EQ(result.volumes[1]->annotationStudy, merged.id);
    EXPECT_EQ(result.volumes[1]->clinicalFrames.front().date, QStringLiteral("2023-01-02"));
    // The catalogue stays keyed by the studies as read.
    EXPECT_EQ(result.catalog.size(), 2u);
    EXPECT_TRUE(result.catalog.count(QString::fromStdString(studyB)));
    // Titles are keyed by the group, since that is the study the volumes carry; the catalogue
    // above still has one record for each of the two studies.
    EXPECT_EQ(result.studyTitles.size(), 1u);
    EXPECT_TRUE(result.studyTitles.count(primary.id));
}

TEST_F(StudyImportTest, MergedStudyRefusesAFileItsSourceDoesNotList)
{
    const QStringList files = writeSeries(2);
    StudyImport::Request catalogOnly;
    catalogOnly.catalogOnly = true;
    StudyRecord primary = recordOf(load(catalogOnly), studyA);
    StudyRecord entry = primary;
    entry.sourceRecords = std::vector<StudyRecord>{primary};
    // The entry was copied beforehand and still lists both files, so after this the second file is
    // known to the entry but to none of its sources.
    primary.files.remove(files[1]);
    // The vector holds copies of the records, so the shortened primary takes effect only when it
    // is put in after the removal.
    entry.sourceRecords = std::vector<StudyRecord>{primary};

    const StudyImport result = loadStudy(entry);

    EXPECT_EQ(result.issues, QStringList{QStringLiteral("IM0001") + separator +
                                         QStringLiteral("A source image has changed study.")});
    ASSERT_EQ(result.volumes.size(), 1u);
    EXPECT_EQ(result.volumes.front()->size[2], 1);
}

// ---------------------------------------------------------------------------
// Background loading

TEST_F(StudyImportTest, BackgroundLoadDeliversOnTheContextThreadAndNotAfterItIsGone)
{
    // Delivery to the context needs an application object whose events can be processed.
    dicomtest::ensureCoreApplication();

    writeSeries(2);
    StudyImport::Request catalogOnly;
    catalogOnly.catalogOnly = true;
    const StudyRecord record = recordOf(load(catalogOnly), studyA);

    QObject context;
    std::optional<StudyImport> delivered;
    QThread *deliveryThread = nullptr;
    // The callback writes to locals of the test without a lock. That is sound because it runs on
    // the context's thread, which is this one, while events are processed below.
    loadStudyInBackground(record, &context, [&](StudyImport result) {
        deliveryThread = QThread::currentThread();
        delivered = std::move(result);
    });
    QElapsedTimer waited;
    waited.start();
    // Events must be processed by hand here, or the result would never be delivered. The limit of
    // 60 seconds turns a lost delivery into a failure instead of a hang.
    while (!delivered && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(delivered.has_value());
    EXPECT_EQ(deliveryThread, QThread::currentThread());
    EXPECT_EQ(delivered->volumes.size(), 1u);

    bool late = false;
    auto gone = std::make_unique<QObject>();
    QFuture<void> dropped =
        loadStudyInBackground(record, gone.get(), [&late](StudyImport) { late = true; });
    // The context is destroyed right after the start. Waiting for the future and then processing
    // events gives a delivery that was queued by mistake the chance to run before the flag is
    // checked.
    gone.reset();
    dropped.waitForFinished();
    for (int k = 0; k < 10; ++k)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(late);
}


// ---------------------------------------------------------------------------
// Hostile files and names

// A file name is bytes; one that is not UTF-8 (Latin-1 "Müller") must be
// read like any other, and its path must open the same file again after the
// catalogue kept it.
TEST_F(StudyImportTest, FileNamesThatAreNotUtf8LoadAndKeepTheirBytes)
{
    const QByteArray folder = FileSystem::encodedPath(dir.path());
    // The file is created with POSIX calls, which take the name as plain bytes, so no conversion
    // from text can alter it. O_EXCL makes the open fail if the name already exists. A failed
    // assertion leaves the lambda, not the test.
    const auto writeRaw = [&](const QByteArray &name, const Bytes &bytes) {
        const int fd = ::open((folder + '/' + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        ::close(fd);
    };
    writeRaw("M\xFCller.dcm", instanceFile(ctSlice(0)));
    writeRaw("M\xFCller-2.dcm", instanceFile(ctSlice(1)));
    // The literal is split because a hex escape takes every hex digit that follows: joined up, the
    // d of "d.dcm" would be read as part of the escape. The content stops six bytes after the DICM
    // mark, too short for a whole element header.
    writeRaw("b\xE4" "d.dcm", Bytes{'D', 'I', 'C', 'M', 0x08, 0x00, 0x05, 0x00, 1, 2});

    const StudyImport result = load();

    ASSERT_EQ(result.volumes.size(), 1u) << result.issues.join(u'\n').toStdString();
    EXPECT_EQ(result.volumes.front()->size[2], 2);
    // The file that fails is named with a replacement character.
    ASSERT_EQ(result.issues.size(), 1);
    EXPECT_TRUE(result.issues[0].startsWith(QStringLiteral("b\uFFFDd.dcm") + separator)) << result.issues[0].toStdString();

    const StudyRecord &record = result.catalog.at(QString::fromStdString(studyA));
    ASSERT_EQ(record.files.size(), 2);
    // Encoding the stored path again must give the original byte FC, not a replacement character,
    // or the file could not be opened from the record.
    for (const QString &file : record.files)
        EXPECT_TRUE(FileSystem::encodedPath(file).startsWith(folder + "/M\xFCller")) << file.toStdString();
    // Through the catalogue file and back, the record opens its files.
    const std::vector<StudyRecord> stored = StudyRecord::decodeCatalogue(StudyRecord::encodeCatalogue({record}));
    const StudyImport reopened = loadStudy(stored.front());
    EXPECT_TRUE(reopened.issues.isEmpty()) << reopened.issues.join(u'\n').toStdString();
    ASSERT_EQ(reopened.volumes.size(), 1u);
    EXPECT_EQ(reopened.volumes.front()->size[2], 2);
}

// Another program truncates and rewrites a file while it is loaded (removable
// media, network shares): each load reads the file whole or gives a notice
// naming it; nothing was mapped, so nothing raises SIGBUS.
TEST_F(StudyImportTest, AFileRewrittenWhileItIsLoadedGivesANoticeNotACrash)
{
    // 1024 by 1024 pixels of two bytes make 2 MiB, large enough for a read to overlap with the
    // rewriting below.
    Instance large = ctSlice(0);
    large.side = 1024; // 2 MB of pixel data
    const Bytes content = instanceFile(large);
    const QString file = write(QStringLiteral("IM_LARGE"), content);

    std::atomic<bool> done = false;
    std::thread rewriter([&] {
        const int fd = ::open(FileSystem::encodedPath(file).constData(), O_WRONLY);
        ASSERT_GE(fd, 0);
        // Each round cuts the file to 300 bytes and writes it whole again. pwrite starts at offset
        // 0 whatever the descriptor's own position, so every round restores the same content.
        while (!done) {
            EXPECT_EQ(::ftruncate(fd, 300), 0);
            EXPECT_EQ(::pwrite(fd, content.data(), content.size(), 0), ssize_t(content.size()));
        }
        ::close(fd);
    });
    QElapsedTimer elapsed;
    elapsed.start();
    int loads = 0, failures = 0;
    // Runs for at least a second and at least ten loads, so a slow machine still gets enough
    // attempts. Each round makes a full and a catalogue-only load.
    while (elapsed.elapsed() < 1000 || loads < 10) {
        for (const bool catalogOnly : {false, true}) {
            StudyImport::Request request = listing({file});
            request.catalogOnly = catalogOnly;
            const StudyImport result = load(request);
            ++loads;
            // A load without a notice must have seen the complete file, so it has to give the full
            // result: one record, and one volume unless only the catalogue was asked for.
            if (result.issues.isEmpty()) {
                EXPECT_EQ(result.volumes.size(), catalogOnly ? 0u : 1u);
                EXPECT_EQ(result.catalog.size(), 1u);
                continue;
            }
            ++failures;
            for (const QString &issue : result.issues)
                EXPECT_TRUE(issue.contains(QStringLiteral("IM_LARGE") + separator)) << issue.toStdString();
        }
    }
    // The flag must be set before the join, or the rewriter would never leave its loop. The
    // loading loop uses EXPECT, not ASSERT, because returning early would destroy a thread that is
    // still joinable and end the program.
    done = true;
    rewriter.join();
    SCOPED_TRACE(testing::Message() << loads << " loads, " << failures << " with a notice");
    EXPECT_GT(loads, 0);
}

// A valid header followed by a gigabyte of zeros (a sparse file): the
// catalogue reads up to the pixel data, a full load stops at the first zero
// tag with the reader's message, and neither reads the tail.
TEST_F(StudyImportTest, AGigabyteOfZerosAfterTheHeaderIsNotRead)
{
    const QString file = write(QStringLiteral("IM_SPARSE"), ctSlice(0));
    const std::uint64_t size = QFileInfo(file).size();
    // Extending with truncate leaves a hole that reads as zeros, so the file grows by 1 GiB
    // without those bytes being written.
    ASSERT_EQ(::truncate(FileSystem::encodedPath(file).constData(), off_t(size + (std::uint64_t(1) << 30))), 0);

    StudyImport::Request request = listing({file});
    request.catalogOnly = true;
    const StudyImport catalogued = load(request);
    EXPECT_TRUE(catalogued.issues.isEmpty()) << catalogued.issues.join(u'\n').toStdString();
    EXPECT_EQ(catalogued.catalog.size(), 1u);

    const StudyImport loaded = load(listing({file}));
    EXPECT_EQ(loaded.issues, QStringList{QStringLiteral("IM_SPARSE") + separator + QStringLiteral("Invalid element")});
    EXPECT_TRUE(loaded.volumes.empty());
}

} // namespace

// ---------------------------------------------------------------------------
// Reading on several threads

// Restores the global pool's size when a test changed it.
class PoolSize
{
public:
    // The old size is read in the initialiser, before the body changes it; the global pool is
    // shared by the whole process.
    explicit PoolSize(int threads) : saved_(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
    }
    // Runs also when an assertion returns early or a load throws, so later tests find the pool as
    // it was.
    ~PoolSize() { QThreadPool::globalInstance()->setMaxThreadCount(saved_); }

private:
    int saved_;
};

// The import time differs from run to run, so it is set to 0 before catalogues are compared. The
// map is taken by value, which leaves the caller's result unchanged.
std::map<QString, StudyRecord> withoutImportTimes(std::map<QString, StudyRecord> catalog)
{
    for (auto &[key, record] : catalog)
        record.importedAt = 0;
    return catalog;
}

TEST_F(StudyImportTest, ReadingOnSeveralThreadsGivesTheRecordsAndNoticesOfOneThread)
{
    // More files than one batch of reads, with failures spread among them
    // and on both sides of a batch boundary, and a second study in between.
    const int count = 300;
    QStringList listed;
    QStringList expected;
    qsizetype noticesBeforeGone = 0;
    for (int k = 0; k < count; ++k) {
        // Remembers how many notices come before position 200, where the missing path is inserted
        // later. Files 3, 5, 92, 102, 181 and 199 fail before it, so the count is 6.
        if (k == 200)
            noticesBeforeGone = expected.size();
        const QString name = QStringLiteral("IM%1").arg(k, 4, 10, QLatin1Char('0'));
        // Picks files 5, 102, 199 and 296 as plain text. The next branch truncates 3, 92, 181,
        // 270, 255 and 256, which makes ten failing files in all.
        if (k % 97 == 5) {
            listed.append(write(name, Bytes{'n', 'o', 't', ' ', 'D', 'I', 'C', 'O', 'M', '\n'}));
            expected.append(name + separator + QStringLiteral("Not a DICOM file"));
        } else if (k % 89 == 3 || k == 255 || k == 256) {
            Bytes truncated = instanceFile(ctSlice(k));
            truncated.resize(truncated.size() / 2);
            listed.append(write(name, truncated));
            expected.append(name + separator);
        } else if (k % 50 == 7) {
            // Files 7, 57, 107, 157, 207 and 257 belong to the second study, which is the count of
            // 6 checked near the end.
            Instance other = ctSlice(k);
            other.study = studyB;
            other.series = "1.2.826.0.1.8.1";
            listed.append(write(name, other));
        } else {
            listed.append(write(name, ctSlice(k)));
        }
    }
    // Inserted after the loop, so the files written before keep their order and the missing one
    // stands between files 199 and 200.
    listed.insert(200, path(QStringLiteral("GONE")));

    struct Run {
        StudyImport walked;
        StudyImport walkedCatalogue;
        StudyImport listedCatalogue;
    };
    const auto run = [&](int threads) {
        // The pool size holds until the lambda returns, so all three loads of a run use it and the
        // next run starts from the original size.
        const PoolSize pool(threads);
        Run result;
        result.walked = load();
        StudyImport::Request catalogue;
        catalogue.catalogOnly = true;
        result.walkedCatalogue = load(catalogue);
        // The same request is used again with the file list added, so the two catalogue loads
        // differ just in how the files are found.
        catalogue.files = listed;
        result.listedCatalogue = load(catalogue);
        return result;
    };
    const Run one = run(1);
    const Run several = run(6);

    // A half file fails where its pixel data begins or in the header, by
    // the reader's own words: only its place in the list is fixed here.
    ASSERT_EQ(one.walkedCatalogue.issues.size(), expected.size());
    // Each expected entry is cut at its separator, so the file name and its place are compared,
    // not the reason.
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(one.walkedCatalogue.issues[i].startsWith(expected[i].left(expected[i].indexOf(separator)) + separator))
            << one.walkedCatalogue.issues[i].toStdString();
    QStringList expectedListed = one.walkedCatalogue.issues;
    expectedListed.insert(noticesBeforeGone, QStringLiteral("Source image unavailable: GONE"));
    EXPECT_EQ(one.listedCatalogue.issues, expectedListed);

    // The notices of the full load are compared between the runs alone, because a stack with
    // missing slices can add notices of its own.
    EXPECT_EQ(several.walked.issues, one.walked.issues);
    EXPECT_EQ(several.walkedCatalogue.issues, one.walkedCatalogue.issues);
    EXPECT_EQ(several.listedCatalogue.issues, one.listedCatalogue.issues);
    EXPECT_EQ(withoutImportTimes(several.walkedCatalogue.catalog), withoutImportTimes(one.walkedCatalogue.catalog));
    EXPECT_EQ(withoutImportTimes(several.listedCatalogue.catalog), withoutImportTimes(one.listedCatalogue.catalog));
    EXPECT_EQ(withoutImportTimes(several.walked.catalog), withoutImportTimes(one.walked.catalog));
    ASSERT_EQ(one.walkedCatalogue.catalog.size(), 2u);
    EXPECT_EQ(one.walkedCatalogue.catalog.at(QString::fromStdString(studyB)).files.size(), 6);

    // Equal counts must be established first, since the loop indexes both lists. Equal voxels then
    // show that the slices were stacked alike in both runs.
    ASSERT_EQ(several.walked.volumes.size(), one.walked.volumes.size());
    for (std::size_t i = 0; i < one.walked.volumes.size(); ++i)
        EXPECT_TRUE(several.walked.volumes[i]->voxels == one.walked.volumes[i]->voxels);
}

// The sex lookup reads a catalogued file: a FIFO put in its place must be
// passed over at once, not wait for a writer.
TEST(ResolvedSex, PassesOverAFifoInPlaceOfAFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString fifo = folder.filePath("fifo.dcm");
    ASSERT_EQ(::mkfifo(FileSystem::encodedPath(fifo).constData(), 0600), 0);
    StudyRecord record;
    SeriesTable table;
    table["1"].images.insert("a", {fifo, 1, 1});
    record.series = table;

    // The lookup runs on a thread of its own with its own copy of the record, so the test can time
    // it. The future's destructor waits for that thread, so a reader stuck on the FIFO would keep
    // the test from ending.
    auto looked = std::async(std::launch::async, [record] { return resolvedSex(record); });
    const bool answered = looked.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
    if (!answered) {
        // Free the reader that waits for a writer, so that the test can end.
        const int writer = ::open(FileSystem::encodedPath(fifo).constData(), O_WRONLY);
        ::close(writer);
    }
    EXPECT_TRUE(answered);
    EXPECT_EQ(looked.get(), "");
}

namespace {

} // namespace

TEST(ResolvedSex, ReadsTheFirstRepresentativeFileThatParses)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString good = folder.filePath("good.dcm");
    const QString foreign = folder.filePath("foreign.txt");
    {
        // The inner scope closes both files, which flushes what was written before the lookup
        // reads them.
        DatasetBuilder builder;
        builder.text(0x00100040, "CS", "F");
        const Bytes bytes = dicomtest::buildFile(builder, TransferSyntax::explicitLE);
        QFile file(good);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
        QFile text(foreign);
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("not a DICOM file");
    }
    StudyRecord record;
    SeriesTable table;
    // One series names a missing file, one a text file, one has no images and the last has the
    // good file. Whatever order they are taken in, the answer F can come from series 4 alone.
    table["1"].images.insert("a", {folder.filePath("missing.dcm"), 1, 1});
    table["2"].images.insert("b", {foreign, 1, 1});
    table["3"];
    table["4"].images.insert("c", {good, 1, 1});
    record.series = table;
    EXPECT_EQ(resolvedSex(record), "F");

    record.sex = "";
    EXPECT_EQ(resolvedSex(record), ""); // a present sex, even empty, is not looked up
    record.sex.reset();
    // With series 4 gone no remaining file parses, and after the reset below there is no table at
    // all; both give an empty answer, not an error.
    record.series->remove("4");
    EXPECT_EQ(resolvedSex(record), "");
    record.series.reset();
    EXPECT_EQ(resolvedSex(record), "");
}

TEST_F(StudyImportTest, AStopEndsTheLoadWithCancelledWhileTheNextBatchIsStillBeingRead)
{
    // More files than one batch, so the first batch is used (and the stop
    // noticed) while the second is read on the pool.
    const QStringList written = writeSeries(300);
    for (const int threads : {1, 6}) {
        const PoolSize pool(threads);
        std::stop_source stopping;
        // The stop is requested before the load starts, so the outcome does not depend on timing:
        // a load that returned normally would have ignored it.
        stopping.request_stop();
        for (const bool catalogOnly : {false, true}) {
            StudyImport::Request request;
            request.stop = stopping.get_token();
            request.catalogOnly = catalogOnly;
            EXPECT_THROW(load(request), Cancelled) << threads << " threads, catalogue only " << catalogOnly;
            // The first load finds its files by walking the folder; this one takes them from the
            // list, and both ways must notice the stop.
            request.files = written;
            EXPECT_THROW(load(request), Cancelled) << threads << " threads, listed, catalogue only " << catalogOnly;
        }
    }
    // The scan goes on normally afterwards.
    EXPECT_EQ(load().volumes.size(), 1u);
}
