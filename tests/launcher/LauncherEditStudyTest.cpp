// The Edit tile's road without a window: which selections it edits and how
// the study reaches the editor with its sex looked up on the pool.

#include "LauncherFixture.h"

#include "database/DatabaseFiles.h"
#include "export/StudyExport.h"
#include "launcher/LauncherEditing.h"
#include "launcher/StudyMetadataEdit.h"
#include "support/DicomBuilder.h"
#include "support/DicomTools.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QTest>

#include <future>
#include <stdexcept>

namespace {

using namespace launchertest;

// Adds nothing to the fixture beyond a suite name of its own. TEST_F builds a new object for each
// test, so selections, saved records and a replaced lookup do not carry over from one test to the
// next.
class LauncherEditStudy : public LauncherFixture
{
};

SeriesIndex editedSeries(const QString &id)
{
    SeriesIndex series;
    series.id = id;
    series.name = QStringLiteral("CT ") + id;
    series.modality = QStringLiteral("CT");
    series.info = AcquisitionInfo(QStringLiteral("20240503"), 600, QString());
    series.images.insert(id + QStringLiteral(".1"), {QStringLiteral("/f/") + id, 1, 1});
    return series;
}

TEST_F(LauncherEditStudy, TheTileEditsExactlyOneSelectedStudy)
{
    StudyRecord record = study(QStringLiteral("S1"), QStringLiteral("Ann"), QStringLiteral("2020-01-01"));
    SeriesTable table;
    table.insert(QStringLiteral("1.2.3"), editedSeries(QStringLiteral("1.2.3")));
    table.insert(QStringLiteral("1.2.4"), editedSeries(QStringLiteral("1.2.4")));
    record.series = table;
    catalogue({record, study(QStringLiteral("S2"), QStringLiteral("Bob"), QStringLiteral("2021-01-01"))});
    // S1 is expanded before the rows are read, because the loop below looks for a row that sits
    // under the study.
    state.listing().toggleExpanded(QStringLiteral("S1"));
    QString acquisitionRow;
    // A row with an acquisition but no series stands for the acquisition itself. Its id is taken
    // from the listing instead of being spelled out, so this test does not depend on how such ids
    // are built.
    for (const LauncherRow &row : state.listing().rowList())
        if (row.acquisition && !row.series)
            acquisitionRow = row.id();
    // An empty id would go into the table below as a selection and make that case fail for a
    // misleading reason.
    ASSERT_FALSE(acquisitionRow.isEmpty());

    // What counts is the number of distinct studies behind the selected rows, not the number of
    // rows: the two series rows both belong to S1 and so allow editing, while S1 and S2 together
    // do not.
    const struct {
        const char *what;
        QSet<QString> selection;
        bool enabled;
    } cases[] = {
        {"nothing", {}, false},
        {"one study", {QStringLiteral("S2")}, true},
        {"one acquisition row", {acquisitionRow}, true},
        {"two series rows of one study", {QStringLiteral("S1|series|1.2.3"), QStringLiteral("S1|series|1.2.4")}, true},
        {"two studies", {QStringLiteral("S1"), QStringLiteral("S2")}, false},
    };
    for (const auto &c : cases) {
        state.listing().setSelection(c.selection);
        EXPECT_EQ(state.editing().canEditSelection(), c.enabled) << c.what;
    }

    // Two studies: the tile's action does nothing.
    state.editing().editSelectedStudy();
    // The last case of the table has left S1 and S2 selected. Neither a running lookup nor a
    // record to edit may result from the call.
    EXPECT_FALSE(state.status().busy());
    EXPECT_FALSE(state.editing().editRecord());
}

TEST_F(LauncherEditStudy, TheEditorOpensWithTheSexLookedUpWhileBusy)
{
    catalogue({study(QStringLiteral("S1"), QStringLiteral("Ann"))});
    // The promise holds the lookup back until the test has seen the busy state. A shared future is
    // used because it can be copied into the lambda, which a plain future cannot.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The lookup blocks until the promise is fulfilled, so it has to run on another thread: on
    // this one editSelectedStudy() would not return and the release further down would not be
    // reached.
    state.editing().sexLookup = [released](const StudyRecord &) {
        released.wait();
        return QStringLiteral("F");
    };
    int changes = 0;
    QObject::connect(&state.editing(), &LauncherEditing::editRecordChanged, [&changes] { ++changes; });
    state.listing().setSelection({QStringLiteral("S1")});
    state.editing().editSelectedStudy();
    // While the lookup is held the launcher is busy and there is no record yet, so the editor
    // cannot open with a sex still missing. Releasing before these two checks would make them a
    // race.
    EXPECT_TRUE(state.status().busy());
    EXPECT_FALSE(state.editing().editRecord());
    release.set_value();
    // qWaitFor processes events while it waits, which lets the result of the lookup reach this
    // thread. It is an ASSERT because the lines below dereference the record.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.editing().editRecord().has_value(); }, 10000));
    EXPECT_FALSE(state.status().busy());
    EXPECT_EQ(state.editing().editRecord()->id, QStringLiteral("S1"));
    EXPECT_EQ(state.editing().editRecord()->sex, QStringLiteral("F"));
    // One opening is announced once, with the sex already in the record. The count is read before
    // the record is cleared again.
    EXPECT_EQ(changes, 1);
    // Cleared so that the second wait below cannot be satisfied by the record of the first
    // opening.
    state.editing().setEditRecord(std::nullopt);
    EXPECT_FALSE(state.editing().editRecord());

    // A lookup that fails still opens the editor, with no sex.
    state.editing().sexLookup = [](const StudyRecord &) -> QString { throw std::runtime_error("unreadable"); };
    // S1 is still selected from the first half, so the same study is opened again, now with a
    // lookup that throws.
    state.editing().editSelectedStudy();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.editing().editRecord().has_value(); }, 10000));
    // The sex must be present and empty, which differs from an optional without a value. This
    // check also guards the dereference in the next line.
    ASSERT_TRUE(state.editing().editRecord()->sex);
    EXPECT_TRUE(state.editing().editRecord()->sex->isEmpty());
    EXPECT_FALSE(state.status().busy());
}

// One image of a patient whose name has three components, as a scanner writes it.
bool writeThreeComponentName(const QString &path)
{
    using namespace dicomtest;
    // The elements are added in ascending tag order, which DICOM requires within a data set; the
    // pixel elements come last for the same reason.
    DatasetBuilder b;
    b.text(0x00080016, "UI", "1.2.840.10008.5.1.4.1.1.7");
    b.text(0x00080018, "UI", "1.2.826.0.1.3680043.2.80.1.1");
    b.text(0x00080020, "DA", "20240315");
    b.text(0x00080060, "CS", "OT");
    // The name has 10 characters (3 + 1 + 4 + 1 + 1). That is an even length, so it is stored
    // without a padding space and the dump can be compared with a length of exactly 10.
    b.text(0x00100010, "PN", "Doe^Jane^M");
    b.text(0x00100020, "LO", "P-7");
    b.text(0x00101010, "AS", "054Y");
    b.text(0x0020000D, "UI", "1.2.826.0.1.3680043.2.80.1");
    b.text(0x0020000E, "UI", "1.2.826.0.1.3680043.2.80.1.2");
    b.text(0x00200013, "IS", "1");
    MonochromePixels pixels;
    pixels.samples = {1, 2, 3, 4};
    pixels.writeGeometry(b);
    pixels.writeBitLayout(b);
    pixels.writeNativePixels(b);
    return writeFileAt(path, buildFile(b, TransferSyntax::explicitLE));
}

// The element's line as dcmdump prints it (value, length and multiplicity).
QString dumpedLine(const QString &file, const QString &tag)
{
    // Needs dcmdump from DCMTK to be runnable. A failing run is reported with the tool's output,
    // but the function still goes on and returns whatever it can match.
    const dicomtest::ToolResult dump = dicomtest::runTool(QStringLiteral("dcmdump"), {file});
    EXPECT_EQ(dump.exitCode, 0) << dump.output.toStdString();
    // MultilineOption lets ^ and $ match at each line of the dump instead of only at its two ends.
    // The tag must open the line, so the same tag indented inside a sequence is not taken.
    const QRegularExpression line(QStringLiteral("^\\(") + tag + QStringLiteral("\\) .*$"),
                                  QRegularExpression::MultilineOption);
    // Collapses the runs of spaces with which dcmdump aligns its columns, so that lines can be
    // compared as text. Without a match the result is an empty string.
    return line.match(dump.output).captured(0).simplified();
}

// Exports one record below the target and returns the first .dcm file found at any depth, or an
// empty string if there is none. The study of this test has a single image, so the first file is
// the exported one.
QString exportedImage(const StudyRecord &record, const QString &target)
{
    EXPECT_TRUE(QDir().mkpath(target));
    const QString folder = DatabaseFiles::exportStudies({record}, target, {}, std::nullopt, false);
    QDirIterator files(folder, {QStringLiteral("*.dcm")}, QDir::Files, QDirIterator::Subdirectories);
    return files.hasNext() ? files.next() : QString();
}

TEST_F(LauncherEditStudy, ANameLeftAloneIsExportedAsTheFilesHoldItAndAnEditedOneKeepsItsComponents)
{
    QTemporaryDir sources;
    QTemporaryDir target;
    ASSERT_TRUE(sources.isValid() && target.isValid());
    const QString original = sources.filePath(QStringLiteral("IM1.dcm"));
    ASSERT_TRUE(writeThreeComponentName(original));
    const StudyImport imported = DatabaseFiles::importFiles(sources.path(), StationConfiguration(), {}, {});
    ASSERT_EQ(imported.catalog.size(), 1u);
    database.ingest(imported.catalog);
    database.finishSaving();
    ASSERT_EQ(database.worklist().size(), 1u);
    // The worklist shows the carets as spaces. The components could not be recovered from this
    // text, as nothing in "Doe Jane M" tells where one ends.
    EXPECT_EQ(database.worklist().front().patient, QStringLiteral("Doe Jane M"));

    // Edited in its age alone, through the editor as the launcher opens it.
    const auto save = [this](const QString &key, const QString &text) {
        // Makes one edit from start to end: opens the latest record, waits for the lookup, changes
        // a single field, stores the overrides and returns the name the editor showed before the
        // change.
        state.editing().editStudyInfo(database.worklist().front());
        EXPECT_TRUE(QTest::qWaitFor([&] { return state.editing().editRecord().has_value(); }, 10000));
        // The components of the name come from editPersonName(), read while the record is still
        // open. The fixed date keeps the result independent of the day on which the test runs.
        MetadataEdit edit(*state.editing().editRecord(), QDate(2026, 12, 17), state.editing().editPersonName());
        const QString shown = edit.field(MetadataEdit::patientName);
        // Without this the wait in the next call would end at once on the old record.
        state.editing().setEditRecord(std::nullopt);
        edit.setField(key, text);
        const MetadataEdit::Result result = edit.overrides();
        EXPECT_TRUE(result.overrides) << result.error.toStdString();
        // EXPECT lets the test go on after a failure, so the optional is tested again before it is
        // dereferenced.
        if (result.overrides)
            database.setOverrides(edit.record().id, *result.overrides);
        database.finishSaving();
        return shown;
    };
    // The name field shows the carets of the file, not the spaces of the worklist. Only the age is
    // changed here, so the overrides must leave the name alone.
    EXPECT_EQ(save(MetadataEdit::age, QStringLiteral("55")), QStringLiteral("Doe^Jane^M"));
    const QString exported = exportedImage(database.worklist().front(), target.filePath(QStringLiteral("one")));
    ASSERT_FALSE(exported.isEmpty());
    const QString name = QStringLiteral("0010,0010");
    EXPECT_EQ(dumpedLine(exported, name), dumpedLine(original, name)) << "byte for byte as the file had it";
    // Comparing the two dumps would also succeed if both were empty, so the expected text is
    // checked as well: length 10 and multiplicity 1.
    EXPECT_TRUE(dumpedLine(exported, name).startsWith(QStringLiteral("(0010,0010) PN [Doe^Jane^M] # 10, 1")))
        << dumpedLine(exported, name).toStdString();
    // The edit did reach the file: the typed "55" is written as "055Y", three digits and the unit,
    // in place of "054Y".
    EXPECT_TRUE(dumpedLine(exported, QStringLiteral("0010,1010")).contains(QStringLiteral("[055Y]")));

    // The name edited: its components stay components.
    EXPECT_EQ(save(MetadataEdit::patientName, QStringLiteral("Doe^Janet^M")), QStringLiteral("Doe^Jane^M"));
    // A folder of its own, so that the search for the exported image cannot find the first export.
    const QString renamed = exportedImage(database.worklist().front(), target.filePath(QStringLiteral("two")));
    // "Doe^Janet^M" has 11 characters and DICOM pads values to an even length, so this check
    // leaves the length out.
    EXPECT_TRUE(dumpedLine(renamed, name).contains(QStringLiteral("PN [Doe^Janet^M]")))
        << dumpedLine(renamed, name).toStdString();
    EXPECT_EQ(database.worklist().front().patient, QStringLiteral("Doe Janet M"));
}

} // namespace
