/*
 * Checks the values ReportValues gives for the placeholders of a report: the fields of the study
 * record, the doses read from image files and the lines for saved marks. A test writes marks
 * through StudyAnnotations on a made volume, then asks for the lines. ReportValues finds the marks
 * below the same database folder and gets volumes to measure them on from a loader. In most tests
 * that loader is the fixture's, which counts its calls; the last test uses real files and passes
 * none. Marks have to be written before the lines are asked for.
 */
#include "reports/ReportValues.h"

#include "base/Cancelled.h"
#include "base/Hashing.h"
#include "measure/MeasureFixture.h"
#include "measure/StudyAnnotations.h"
#include "support/DicomBuilder.h"
#include "support/DicomTools.h"
#include "support/ImportErrors.h"
#include "support/PetCtStudy.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using dicomtest::errorOf;

// Named, not anonymous: the tests of a folder are compiled together in batches.
namespace report_values_test {

// Stands in the expected values where there is nothing to report.
const QString dash = QStringLiteral("\u2014");
const QString seriesMissing = QStringLiteral("A source series for saved measurements could not be loaded.");

// Marks are written and measured on small uniform PET volumes that a
// stand-in loader builds for the study asked for: one volume per stack
// named in stacksOf, whatever the files.
class ReportValuesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(base.isValid());
        store.databaseFolder = [this] { return base.path(); };
        // An error reported by the store fails the test at once, so a mark that could not be
        // written is not mistaken for one that was not listed.
        store.reportError = [](const QString &message) { ADD_FAILURE() << message.toStdString(); };
    }

    // Marks are written on one volume and measured on another that the loader builds later. The
    // two belong together through the study and the stack, which is why both are set here.
    std::shared_ptr<Volume> volume(const QString &study, const QString &stack) const
    {
        measuretest::VolumeSpec spec;
        spec.study = study;
        auto made = measuretest::makeVolume(spec, [](auto, auto, auto) { return 2.0f; });
        made->annotationStudy = study;
        made->sourceStack = stack;
        return made;
    }

    ReportValues::SeriesLoader loader()
    {
        // The part of the stack name before the slash picks the file: "S1/a" matches a request
        // whose first file ends in "/S1.dcm". Later files are not looked at, and with no match the
        // result has no volumes. The lambda refers to the fixture and must not outlive it.
        return [this](const QString &, const StudyImport::Request &request) {
            ++loads;
            StudyImport result;
            // The volume takes the study the request expects, so marks of two studies with equal
            // series keys stay apart.
            const QString study = request.expectedStudy.value_or(QString());
            for (const QString &stack : stacksOf)
                if (request.files && !request.files->isEmpty()
                    && request.files->front().endsWith(u'/' + stack.section(u'/', 0, 0) + QStringLiteral(".dcm")))
                    result.volumes.push_back(volume(study, stack));
            return result;
        };
    }

    static StudyRecord record(const QString &id, const QStringList &seriesKeys)
    {
        StudyRecord made;
        made.id = id;
        made.folder = QStringLiteral("/studies/") + id;
        SeriesTable table;
        for (const QString &key : seriesKeys) {
            SeriesIndex series;
            series.id = key;
            series.modality = QStringLiteral("CT"); // no dose to look for
            // The path need not exist, as the fixture's loader compares only its name. Its ending
            // has to stay in step with the one matched there.
            series.images.insert(key, {QStringLiteral("/studies/") + key + QStringLiteral(".dcm"), 1, 1});
            table.insert(key, series);
        }
        made.series = table;
        return made;
    }

    // The two points lie 8 apart along x, which the length test relies on. The mark's number also
    // serves as its series number.
    void mark(const std::shared_ptr<Volume> &on, std::int64_t number, DrawTool tool = DrawTool::roi)
    {
        ImageMeasurement drawn;
        drawn.number = number;
        drawn.seriesNumber = number;
        drawn.tool = tool;
        drawn.normal = {0, 0, 1};
        drawn.a = {16, 16, 16};
        drawn.b = {24, 16, 16};
        store.writeMark(drawn, *on, true);
    }

    QStringList lines(const StudyRecord &of)
    {
        return ReportValues::measurementLines(of, base.path(), StationConfiguration::defaults(), {}, loader());
    }

    QTemporaryDir base;
    StudyAnnotations store;
    // A test that needs more stacks replaces this list before it asks for the lines.
    QStringList stacksOf{QStringLiteral("S1/a")};
    int loads = 0;
};

TEST_F(ReportValuesTest, TheRecordsFieldsFillTheirKeysAndNothingSavedGivesDashes)
{
    StudyRecord study;
    study.id = QStringLiteral("1.2.3");
    study.patient = QStringLiteral("Doe Jane");
    study.patientID = QStringLiteral("P-17");
    study.age = QStringLiteral("054Y");
    study.sex = QStringLiteral("F");
    study.date = QStringLiteral("2024-01-05");
    study.detectedType = QStringLiteral("Oncology");
    // The override is set beside a different detected type, and the expected StudyType,
    // "Restaging", shows that it wins.
    study.typeOverride = QStringLiteral("Restaging");
    study.modalities = {QStringLiteral("CT"), QStringLiteral("PT")};
    study.comment = QStringLiteral("Follow-up");
    const PlaceholderValues values =
        ReportValues::reportValues(study, base.path(), StationConfiguration::defaults(), {}, loader());
    // The whole map is compared, so an extra key fails as well as a missing one. The modalities CT
    // and PT are joined with PT first and no separator.
    EXPECT_EQ(values, (PlaceholderValues{
                          {QStringLiteral("PatientName"), QStringLiteral("Doe Jane")},
                          {QStringLiteral("PatientID"), QStringLiteral("P-17")},
                          {QStringLiteral("Age"), QStringLiteral("054Y")},
                          {QStringLiteral("Sex"), QStringLiteral("F")},
                          {QStringLiteral("ScanDate"), QStringLiteral("2024-01-05")},
                          {QStringLiteral("StudyType"), QStringLiteral("Restaging")},
                          {QStringLiteral("Dose"), dash},
                          {QStringLiteral("Modality"), QStringLiteral("PTCT")},
                          {QStringLiteral("Comment"), QStringLiteral("Follow-up")},
                          {QStringLiteral("Measurements"), dash},
                      }));
    // With no marks saved there is nothing to measure, so no series may be loaded.
    EXPECT_EQ(loads, 0);
}

TEST_F(ReportValuesTest, EachActivityOfThePetAndNmSeriesIsListedOnce)
{
    using namespace dicomtest;
    // Total doses: PET in becquerels, NM in megabecquerels.
    const auto write = [&](const char *name, const char *modality, const char *dose) {
        DatasetBuilder tracer;
        tracer.text(0x00180031, "LO", "FDG");
        tracer.text(0x00181074, "DS", dose);
        DatasetBuilder file;
        file.text(0x00080060, "CS", modality);
        file.sequence(0x00540016, {tracer});
        return writeFile(base, QLatin1String(name), buildFile(file, TransferSyntax::explicitLE));
    };
    // Series 1 and 2 have the same dose and give one line: 370000000 Bq is 370 MBq, and 370 / 37
    // is 10 mCi. Series 3 is already in MBq: 740 / 37 is 20 mCi. The CT is left out although it
    // carries a dose, and neither a missing file nor an empty dose gives a line or an error.
    const struct {
        const char *key;
        const char *modality;
        QString file;
    } series[] = {
        {"1", "PT", write("a.dcm", "PT", "370000000")},
        {"2", "PT", write("b.dcm", "PT", "370000000")},
        {"3", "NM", write("c.dcm", "NM", "740")},
        {"4", "CT", write("d.dcm", "CT", "100")},
        {"5", "PT", base.filePath(QStringLiteral("missing.dcm"))},
        {"6", "PT", write("e.dcm", "PT", "")},
    };
    StudyRecord study;
    SeriesTable table;
    for (const auto &s : series) {
        SeriesIndex index;
        index.modality = QLatin1String(s.modality);
        index.images.insert(s.file, {s.file, 1, 1});
        table.insert(QLatin1String(s.key), index);
    }
    study.series = table;
    EXPECT_EQ(ReportValues::doses(study, {}),
              (QStringList{QStringLiteral("370.00 MBq / 10.00 mCi"), QStringLiteral("740.00 MBq / 20.00 mCi")}));
}

TEST_F(ReportValuesTest, MarksAreListedByNumber)
{
    const StudyRecord study = record(QStringLiteral("study"), {QStringLiteral("S1")});
    const auto on = volume(study.id, QStringLiteral("S1/a"));
    // Written out of order, so the listing cannot pass by keeping the order of writing.
    for (int number : {3, 1, 2})
        mark(on, number);
    const QStringList found = lines(study);
    ASSERT_EQ(found.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(found[i].startsWith(QStringLiteral("ROI%1 \u2014 Area ").arg(i + 1))) << found[i].toStdString();
    // The middle dot separates the area from the values that follow it on the line.
    EXPECT_TRUE(found[0].contains(QStringLiteral(" \u00B7 "))) << found[0].toStdString();
}

TEST_F(ReportValuesTest, AMarkWithoutRegionGivesItsValueText)
{
    const StudyRecord study = record(QStringLiteral("study"), {QStringLiteral("S1")});
    mark(volume(study.id, QStringLiteral("S1/a")), 1, DrawTool::measure);
    // The points are at x = 16 and x = 24, so the length is 8 voxels of 1 mm.
    EXPECT_EQ(lines(study), QStringList{QStringLiteral("LENGTH1 \u2014 8.0 mm")});
}

TEST_F(ReportValuesTest, AMergedStudyListsEachSourceInTurn)
{
    StudyRecord merged = record(QStringLiteral("first"), {});
    // Both sources use the series key S1, so only the study tells their marks apart. The merged
    // record itself has no series; they come from the source records.
    merged.sourceRecords = std::vector<StudyRecord>{record(QStringLiteral("first"), {QStringLiteral("S1")}),
                                                    record(QStringLiteral("second"), {QStringLiteral("S1")})};
    mark(volume(QStringLiteral("first"), QStringLiteral("S1/a")), 5);
    mark(volume(QStringLiteral("first"), QStringLiteral("S1/a")), 2);
    mark(volume(QStringLiteral("second"), QStringLiteral("S1/a")), 1);
    const QString measurements =
        ReportValues::reportValues(merged, base.path(), StationConfiguration::defaults(), {}, loader())
            .value(QStringLiteral("Measurements"));
    const QStringList found = measurements.split(u'\n');
    ASSERT_EQ(found.size(), 3) << measurements.toStdString();
    // Numbers are sorted within a source, not across the study: 2 and 5 of the first come before 1
    // of the second.
    EXPECT_TRUE(found[0].startsWith(QStringLiteral("ROI2 ")));
    EXPECT_TRUE(found[1].startsWith(QStringLiteral("ROI5 ")));
    EXPECT_TRUE(found[2].startsWith(QStringLiteral("ROI1 ")));
}

TEST_F(ReportValuesTest, AnUnreadableMarkFailsTheValues)
{
    const StudyRecord study = record(QStringLiteral("study"), {QStringLiteral("S1")});
    const auto on = volume(study.id, QStringLiteral("S1/a"));
    mark(on, 1);
    // The readable mark written first creates the folder that the damaged file is put into. It
    // also shows that one bad file fails the whole result instead of being left out.
    ASSERT_TRUE(dicomtest::writeFileAt(*store.folder(*on) + QStringLiteral("/Damaged.mark"), {'x', 'y'}));
    EXPECT_EQ(errorOf([&] { lines(study); }),
              QStringLiteral("The annotation file \u201CDamaged.mark\u201D cannot be read. It is not a binary "
                             "property list."));
    // The marks are read before any series is loaded, so damage is found without that cost.
    EXPECT_EQ(loads, 0);
}

TEST_F(ReportValuesTest, AMarkWhoseSeriesLeftTheCatalogueFails)
{
    const StudyRecord study = record(QStringLiteral("study"), {QStringLiteral("S1")});
    // The record lists only S1 while the mark is on S9. The call must fail, since a report that
    // silently lacked a measurement would look complete.
    mark(volume(study.id, QStringLiteral("S9/a")), 1);
    EXPECT_EQ(errorOf([&] { lines(study); }), seriesMissing);
}

TEST_F(ReportValuesTest, AStackFolderOfAnotherStudyIsPassedOver)
{
    const StudyRecord study = record(QStringLiteral("study"), {QStringLiteral("S1")});
    mark(volume(study.id, QStringLiteral("S1/a")), 1);
    // A folder of another study's marks copied in beside it.
    const auto foreign = volume(QStringLiteral("other"), QStringLiteral("S1/z"));
    mark(foreign, 2);
    // The folders are named by the SHA-256 of the study and of the stack. After the move the names
    // fit this study, so only the content still shows that the marks belong to another. The mark
    // written first has already created the parent folder, without which the rename would fail.
    const QString copied = base.path() + QStringLiteral("/Annotations Ovira/") + sha256Hex(study.id) + u'/'
                           + sha256Hex(QStringLiteral("S1/z"));
    ASSERT_TRUE(QDir().rename(*store.folder(*foreign), copied));
    const QStringList found = lines(study);
    ASSERT_EQ(found.size(), 1);
    EXPECT_TRUE(found[0].startsWith(QStringLiteral("ROI1 ")));
}

TEST_F(ReportValuesTest, ASeriesWithMarksInTwoStackFoldersIsLoadedOnce)
{
    // Both names start with S1 and so match the same file: a single load returns the two volumes,
    // and each mark finds its own.
    stacksOf = {QStringLiteral("S1/a"), QStringLiteral("S1/b")};
    const StudyRecord study = record(QStringLiteral("study"), {QStringLiteral("S1")});
    mark(volume(study.id, QStringLiteral("S1/a")), 1);
    mark(volume(study.id, QStringLiteral("S1/b")), 2);
    EXPECT_EQ(lines(study).size(), 2);
    EXPECT_EQ(loads, 1);
}

TEST_F(ReportValuesTest, AStopUnwinds)
{
    const StudyRecord study = record(QStringLiteral("study"), {QStringLiteral("S1")});
    mark(volume(study.id, QStringLiteral("S1/a")), 1);
    std::stop_source stop;
    // The stop is requested before the call, so the outcome does not depend on timing. A mark is
    // saved so that there is work to cut short.
    stop.request_stop();
    EXPECT_THROW(ReportValues::reportValues(study, base.path(), StationConfiguration::defaults(), stop.get_token(),
                                            loader()),
                 Cancelled);
}

TEST_F(ReportValuesTest, APetStudyIsMeasuredFromItsOwnFiles)
{
    QTemporaryDir images;
    ASSERT_TRUE(dicomtest::writePetCtStudy(images.path()));
    StudyImport::Request catalogue;
    catalogue.catalogOnly = true;
    const StudyImport scanned = StudyImport::load(images.path(), catalogue);
    // The PET and the CT must form one study, as the record used below is simply the first of the
    // catalogue.
    ASSERT_EQ(scanned.catalog.size(), 1u);
    const StudyRecord study = scanned.catalog.begin()->second;

    // The first load only catalogued the files. This one builds the volumes, so that the mark is
    // written on a volume from the real import.
    const StudyImport loaded = StudyImport::load(images.path());
    const auto pet = std::find_if(loaded.volumes.begin(), loaded.volumes.end(),
                                  [](const auto &v) { return v->modality == u"PT"; });
    ASSERT_NE(pet, loaded.volumes.end());
    // A sphere over the hot spot of the PET.
    ImageMeasurement sphere;
    sphere.number = 1;
    sphere.seriesNumber = 1;
    sphere.tool = DrawTool::voi;
    sphere.normal = {0, 0, 1};
    // The points are 6 apart along x, at x = 7.5 and x = 13.5.
    sphere.a = {7.5f, -1.5f, 25};
    sphere.b = {13.5f, -1.5f, 25};
    store.writeMark(sphere, **pet, true);

    // No loader is passed here, so the series is loaded from the study's own files.
    const PlaceholderValues values =
        ReportValues::reportValues(study, base.path(), StationConfiguration::defaults(), {});
    EXPECT_EQ(values.value(QStringLiteral("Dose")), QStringLiteral("370.00 MBq / 10.00 mCi"));
    const QString measurements = values.value(QStringLiteral("Measurements"));
    EXPECT_TRUE(measurements.startsWith(QStringLiteral("VOI1 \u2014 "))) << measurements.toStdString();
    EXPECT_TRUE(measurements.contains(QStringLiteral("SUVmax "))) << measurements.toStdString();
    EXPECT_FALSE(measurements.contains(u'\n'));
}

} // namespace report_values_test
