/*
 * Checks how marks, their cards and tracer edits are stored below a database folder, read back and
 * removed. Each test drives a store through the fixture, which gives it a temporary database
 * folder and collects the errors it reports in a list. Many tests then compare the files on disk
 * with paths the fixture computes itself, so a changed folder layout fails here and not only in
 * the saved data of users. Others write damaged, foreign or stale files directly, bypassing the
 * store, and check what it loads, what it says and what it leaves alone. Calls that throw are
 * checked through the exception's message, calls that report through the collected list.
 */
#include "measure/StudyAnnotations.h"

#include "AnnotationFixture.h"
#include "base/Hashing.h"
#include "base/ImportError.h"
#include "base/TextFormat.h"
#include "platform/FileSystem.h"
#include "support/ChildrenTogether.h"
#include "support/DicomTools.h"
#include "volume/TracerCalibration.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>

using namespace annotationtest;
using namespace std::chrono;

namespace {

// The first two texts are compared with the message of a thrown ImportError and so stand bare. The
// third is compared with what arrives at reportError, where the store has already put "Study
// annotations: " in front.
const QString noSourceSeries = QStringLiteral("A measurement has no source series in the database.");
const QString noStudy = QStringLiteral("Open a study before saving the workspace.");
const QString mismatchMessage = QStringLiteral("Study annotations: Saved annotation does not match the loaded series.");

// GoogleTest builds a new fixture object for each test, so no files, messages or committed
// destinations carry over from one test to the next.
class StudyAnnotationsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(database.isValid());
        // The callback counts its calls so that a test can tell asking again from remembering an
        // answer. It captures the fixture, which owns the store, so the pointer stays valid as
        // long as the store can call it.
        store.databaseFolder = [this] {
            ++folderCalls;
            return database.path();
        };
        // Collecting the reports lets a test check both their wording and their number; an empty
        // list at the end of a test is the proof that the store worked in silence.
        store.reportError = [this](const QString &message) { messages.append(message); };
    }

    // Built from the digest here and not by asking the store, so that comparing the two really
    // tests the layout. It returns a path only; tests that need the folder before the store has
    // written anything make it themselves.
    QString studyFolder(const QString &study = studyKey) const
    {
        return database.path() + QStringLiteral("/Annotations Ovira/") + sha256Hex(study);
    }
    QString stackFolder(const QString &stack = stackKey) const { return studyFolder() + u'/' + sha256Hex(stack); }
    // The same identifier names two neighbouring files: the extension "mark" gives the mark,
    // "boxes" its cards. As with the folders, nothing is created.
    QString markFile(const QUuid &id, const char *extension = "mark") const
    {
        return stackFolder() + u'/' + uuidText(id) + u'.' + QLatin1String(extension);
    }

    // Writes a mark with a number so that it converts, returns its file.
    QString writeMark(ImageMeasurement mark)
    {
        // Passing true makes the write happen even when the destination is already recorded. The
        // mark must carry a number other than 0, because loading refuses a record with number 0.
        store.writeMark(mark, *volume, true);
        return markFile(mark.id);
    }

    // The records handed to the handler, converted for the volume as the
    // workspace does.
    std::vector<ImageMeasurement> load(const std::optional<std::set<QUuid>> &only = std::nullopt,
                                       const std::set<QUuid> &excluding = {})
    {
        // The conversion runs inside the handler, so a record that does not fit the volume throws
        // there, before push_back. The store catches that and reports it, and the refused mark is
        // simply missing from the returned list.
        std::vector<ImageMeasurement> loaded;
        store.loadMarks(*volume, only, excluding,
                        [&](const SavedAnnotation &record) { loaded.push_back(record.measurement(volume)); });
        return loaded;
    }

    // Declared before the store, the temporary folder is destroyed after it, since members go in
    // reverse order. The folder and all below it are deleted with this object.
    QTemporaryDir database;
    StudyAnnotations store;
    QStringList messages;
    int folderCalls = 0;
    // This volume is filed under studyKey and stackKey, the defaults of the path helpers above. A
    // test that changes its study, stack or frame must pass matching keys to those helpers.
    std::shared_ptr<Volume> volume = stackVolume();
};

ImageMeasurement numberedMark(DrawTool tool = DrawTool::roi)
{
    // The number is set because a record with number 0 is refused on loading. Tests call this
    // repeatedly and rely on each mark having its own identifier, as that names its file.
    ImageMeasurement mark = fullMark(tool);
    mark.number = 1;
    return mark;
}

std::set<QUuid> idsOf(const std::vector<ImageMeasurement> &marks)
{
    // A set drops order and repetition, so it suits questions of which marks were loaded. A test
    // of the order has to collect the identifiers in a vector instead.
    std::set<QUuid> ids;
    for (const ImageMeasurement &mark : marks)
        ids.insert(mark.id);
    return ids;
}

// An empty result means that no ImportError was thrown, so callers test for emptiness to tell
// success from failure. An exception of another type is not caught here and fails the test.
QString throwMessage(const std::function<void()> &action)
{
    try {
        action();
    } catch (const ImportError &error) {
        return error.message;
    }
    return {};
}

bool makeFolder(const QString &path)
{
    // mkpath also makes the missing parents and succeeds when the folder is already there, so the
    // order in which a test prepares nested folders does not matter.
    return QDir().mkpath(path);
}

// Every file below a folder with its bytes: what a test compares to show that
// nothing was changed.
std::map<QString, QByteArray> contentsBelow(const QString &folder)
{
    std::map<QString, QByteArray> contents;
    // Hidden entries are included so that leftovers and lock files show up, and System so that
    // links pointing nowhere do too. Without FollowSymlinks a linked folder is listed as an entry
    // but not entered, which keeps files outside the tree out of the result.
    QDirIterator walk(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        walk.next();
        // Folders get a fixed marker in place of bytes, so a folder that appears, vanishes or
        // turns into a file also makes two snapshots differ. Change times are not part of the
        // snapshot: a file rewritten with the same bytes counts as unchanged.
        contents[walk.filePath()] = walk.fileInfo().isFile() ? fileBytes(walk.filePath()) : QByteArray("<folder>");
    }
    return contents;
}

// Sets a file's change time far into the past, as a file left by a program
// that ran before this one.
bool age(const QString &path)
{
    // The two entries are the access time and the change time, in that order. 1000000000 seconds
    // after the Unix epoch falls in September 2001, long before any running test program started.
    const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    // The path goes to the system call in the file system's own encoding. With AT_SYMLINK_NOFOLLOW
    // a link would have its own time set and not that of its target.
    return ::utimensat(AT_FDCWD, FileSystem::encodedPath(path).constData(), past, AT_SYMLINK_NOFOLLOW) == 0;
}

TracerAdministration administration(double dose, Instant injection, Instant acquisition,
                                    const char *correction = "ADMIN")
{
    // Half-life and zone are the same in every record made here, so two records differ just in the
    // dose, instants or correction a test passes. That lets a test attribute a multiplier to the
    // one value it changed.
    TracerAdministration record;
    record.doseMBq = dose;
    record.injection = injection;
    record.acquisition = acquisition;
    record.halfLife = 6586.2;
    record.correction = QString::fromLatin1(correction);
    record.zone = QStringLiteral("+0100");
    return record;
}

// UTC calendar instants to the microsecond.
Instant utc(int year, unsigned month, unsigned day, int hour, int minute, int second, int micro)
{
    // sys_days turns the calendar date into midnight UTC and the rest is added as durations, all
    // in integers. So utc(2024, 1, 5, 7, 30, 0, 123456) is exactly 07:30:00.123456, with no
    // rounding that could hide a lost microsecond.
    return sys_days(std::chrono::year(year) / std::chrono::month(month) / std::chrono::day(day)) + hours(hour)
        + minutes(minute) + seconds(second) + microseconds(micro);
}

} // namespace

// --- where files go ----------------------------------------------------------

TEST_F(StudyAnnotationsTest, MarksAreFiledByTheDigestsOfStudyAndStackKeys)
{
    const ImageMeasurement mark = numberedMark();
    store.writeMark(mark, *volume, true);
    // Spelled out in full, without the fixture's helpers, so that a mistake shared by helpers and
    // store would still show. The identifier is upper case without braces, the form that loading
    // recognises as a name the store gives.
    const QString expected = database.path() + QStringLiteral("/Annotations Ovira/") + sha256Hex(studyKey) + u'/'
        + sha256Hex(stackKey) + u'/' + mark.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".mark");
    EXPECT_TRUE(QFileInfo(expected).isFile()) << expected.toStdString();
    EXPECT_EQ(store.folder(*volume), stackFolder());
    EXPECT_EQ(store.committedDestinations(), std::set<QString>{expected});

    // The workspace file is only located.
    EXPECT_EQ(store.workspaceURL(QStringLiteral("another study")),
              database.path() + QStringLiteral("/Annotations Ovira/") + sha256Hex(QStringLiteral("another study"))
                  + QStringLiteral("/Workspace.plist"));
    // Asking where a workspace belongs must not leave an empty study folder behind, so the path
    // comes back without anything being created.
    EXPECT_FALSE(QFileInfo::exists(studyFolder(QStringLiteral("another study"))));
}

TEST_F(StudyAnnotationsTest, StackKeyOfADynamicDetectorViewIsItsFrame)
{
    // The last value marks the view as dynamic, and for such a view the frame takes over from the
    // source stack as the key of the folder. Clearing the frame first tests the edge where that
    // key is empty.
    volume->detectorView = Volume::DetectorView{QStringLiteral("1.2"), QStringLiteral("ANT"), false, true};
    volume->frame.clear();
    const QString emptyDigest = QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(store.folder(*volume), studyFolder() + u'/' + emptyDigest)
        << "the empty frame names the folder; the non-empty source stack lets it exist";

    volume->frame = QStringLiteral("1.2.3.4");
    EXPECT_EQ(store.folder(*volume), stackFolder(QStringLiteral("1.2.3.4")));
    volume->detectorView->dynamic = false;
    EXPECT_EQ(store.folder(*volume), stackFolder());
}

TEST_F(StudyAnnotationsTest, DatabaseFolderIsAskedAfreshEveryTime)
{
    QTemporaryDir moved;
    ASSERT_TRUE(moved.isValid());
    // The first folder call goes through the counting callback and the second through its
    // replacement, so the count must rise by exactly one. A remembered folder would still answer
    // with the old path, and asking twice per call would raise the count by two.
    const int before = folderCalls;
    // A missing folder becomes an empty string here, which fails the startsWith checks below with
    // a plain message instead of dereferencing an empty optional.
    const QString first = store.folder(*volume).value_or(QString());
    store.databaseFolder = [&] { return moved.path(); };
    const QString second = store.folder(*volume).value_or(QString());
    EXPECT_TRUE(first.startsWith(database.path()));
    EXPECT_TRUE(second.startsWith(moved.path()));
    EXPECT_EQ(folderCalls, before + 1);
}

TEST_F(StudyAnnotationsTest, WithoutAFolderNothingIsWrittenReadOrSaid)
{
    // A mark, its cards and a tracer edit on disk under the names the volume
    // would be filed by, so that reading or removing them would show.
    const ImageMeasurement mark = numberedMark();
    writeMark(mark);
    store.saveBox({QPointF(1, 2), true}, mark.id, Pane::axial, false, *volume);
    const TracerAdministration original = administration(370, utc(2024, 1, 5, 7, 30, 0, 0), utc(2024, 1, 5, 8, 30, 0, 0));
    volume->tracerCalibration = std::make_shared<TracerCalibration>(original);
    store.saveTracer(original, administration(185, original.injection, original.acquisition), *volume);
    ASSERT_TRUE(messages.isEmpty());
    const auto files = contentsBelow(database.path());
    // The folders are "Annotations Ovira", the study and the stack; the files are the mark, its
    // cards and Tracer.plist. Checking the count first makes sure that the later comparisons have
    // something to lose.
    ASSERT_EQ(files.size(), 6u); // three folders, three files

    // Each case takes away one condition for having a folder. Locating the workspace needs the
    // database folder and the study key passed to it but no volume, so it fails in the first two
    // cases and works in those that only damage the volume.
    struct Case {
        const char *name;
        std::function<void(StudyAnnotations &, Volume &)> setUp;
        bool workspaceFails;
    };
    const Case cases[] = {
        {"unconfigured", [](StudyAnnotations &s, Volume &) { s.databaseFolder = nullptr; }, true},
        {"empty database folder", [](StudyAnnotations &s, Volume &) { s.databaseFolder = [] { return QString(); }; },
         true},
        {"empty study", [](StudyAnnotations &, Volume &v) { v.study.clear(); }, false},
        {"empty source stack", [](StudyAnnotations &, Volume &v) { v.sourceStack.clear(); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new store has no committed destinations, so the check for an empty record at the end
        // of the loop concerns this case alone. It shares the fixture's callbacks until the case
        // changes them, so anything it reports still lands in messages.
        StudyAnnotations other;
        other.databaseFolder = store.databaseFolder;
        other.reportError = store.reportError;
        auto target = stackVolume();
        target->tracerCalibration = std::make_shared<TracerCalibration>(original);
        c.setUp(other, *target);

        EXPECT_FALSE(other.folder(*target));
        // Of the calls on marks, the direct write is the one that throws without a folder. The
        // save, load, restore and remove calls that follow return quietly, and the values passed
        // to them differ from those on disk so that a stray write would change the snapshot.
        EXPECT_EQ(throwMessage([&] { other.writeMark(mark, *target, true); }), noSourceSeries);
        EXPECT_EQ(throwMessage([&] { other.workspaceURL(studyKey); }), c.workspaceFails ? noStudy : QString());
        other.saveMark(mark, *target);
        other.saveBox({QPointF(5, 5), false}, mark.id, Pane::sagittal, true, *target);
        int handled = 0;
        other.loadMarks(*target, std::nullopt, {}, [&](const SavedAnnotation &) { ++handled; });
        EXPECT_EQ(handled, 0);
        EXPECT_TRUE(other.boxes(mark.id, *target).empty());
        other.saveTracer(original, administration(1, original.injection, original.acquisition), *target);
        other.restoreTracer(*target);
        // The file on disk holds an edit to 185 for exactly this original. If restoreTracer had
        // found it, the current record would no longer equal the original.
        EXPECT_EQ(target->tracerCalibration->current(), original);
        other.removeMark(mark.id, *target);
        // In the other two cases only the volume is damaged. The study key and database folder are
        // good there, so removeAll would rightly delete the files and spoil the comparison below.
        if (c.workspaceFails)
            other.removeAll(studyKey);
        EXPECT_TRUE(other.committedDestinations().empty());
        EXPECT_EQ(contentsBelow(database.path()), files);
        EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
    }
    EXPECT_EQ(throwMessage([&] { store.workspaceURL(QString()); }), noStudy);
}

// --- writing and committed destinations --------------------------------------

TEST_F(StudyAnnotationsTest, CommittedDestinationsDecideWhetherAWriteWithoutCommitHappens)
{
    ImageMeasurement mark = numberedMark();
    const QString path = writeMark(mark);
    const QByteArray first = fileBytes(path);
    ASSERT_FALSE(first.isEmpty());

    mark.note = QStringLiteral("changed");
    // The destination was recorded by the first write, so a write without commit does nothing,
    // even though the note has changed.
    store.writeMark(mark, *volume, false);
    EXPECT_EQ(fileBytes(path), first) << "a recorded file is left as it is";
    store.writeMark(mark, *volume, true);
    EXPECT_NE(fileBytes(path), first);
    EXPECT_EQ(load().at(0).note, "changed");

    // A folder in the file's place makes the write fail; the location then
    // leaves the record, so the next write without commit tries again.
    ImageMeasurement blocked = numberedMark();
    const QString blockedPath = markFile(blocked.id);
    // This write puts the path in the record, which matters for what follows: the failure below
    // has to take it out again, or the later write without commit would be skipped and the mark
    // would stay missing on disk.
    store.writeMark(blocked, *volume, true);
    ASSERT_TRUE(QFile::remove(blockedPath));
    ASSERT_TRUE(makeFolder(blockedPath));
    EXPECT_FALSE(throwMessage([&] { store.writeMark(blocked, *volume, true); }).isEmpty());
    EXPECT_FALSE(store.committedDestinations().contains(blockedPath));
    ASSERT_TRUE(QDir().rmdir(blockedPath));
    store.writeMark(blocked, *volume, false);
    EXPECT_TRUE(QFileInfo(blockedPath).isFile());
    EXPECT_TRUE(store.committedDestinations().contains(blockedPath));

    // Removing keeps the record: only a committed write brings the file back.
    store.removeMark(mark.id, *volume);
    // The path stays in the record although the file is gone. A routine write without commit
    // therefore cannot bring a removed mark back, while a committed write, as an undo might make,
    // can.
    ASSERT_FALSE(QFileInfo::exists(path));
    store.writeMark(mark, *volume, false);
    EXPECT_FALSE(QFileInfo::exists(path));
    store.writeMark(mark, *volume, true);
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(StudyAnnotationsTest, SaveMarkReportsAFailedWrite)
{
    // The study folder's place taken by a file: no folder can be made.
    const ImageMeasurement mark = numberedMark();
    // annotationStudy supplies the study key here, so this volume is filed under "blocked study"
    // and the fixture's own study folder stays usable for the second half of the test.
    auto elsewhere = stackVolume(QStringLiteral("stack-9"));
    elsewhere->annotationStudy = QStringLiteral("blocked study");
    ASSERT_TRUE(makeFolder(database.path() + QStringLiteral("/Annotations Ovira")));
    ASSERT_TRUE(writeBytes(studyFolder(QStringLiteral("blocked study")), "not a folder"));
    store.saveMark(mark, *elsewhere);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(u"Study annotations: The annotation folder “")) << messages[0].toStdString();

    // A folder in the file's place, with something in it that must survive.
    ASSERT_TRUE(makeFolder(markFile(mark.id) + QStringLiteral("/inside")));
    store.saveMark(mark, *volume);
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[1].startsWith(QStringLiteral("Study annotations: The file “") + uuidText(mark.id)
                                       + QStringLiteral(".mark” could not be saved")))
        << messages[1].toStdString();
    EXPECT_TRUE(QFileInfo(markFile(mark.id) + QStringLiteral("/inside")).isDir());
    // Neither failed save may leave its destination in the record, since a recorded path would
    // make later writes without commit skip a mark that was never stored.
    EXPECT_TRUE(store.committedDestinations().empty());
}

// --- loading -----------------------------------------------------------------

TEST_F(StudyAnnotationsTest, AMarkOfEveryToolSurvivesWritingAndLoading)
{
    std::vector<ImageMeasurement> written;
    for (DrawTool tool : allCases<DrawTool>()) {
        written.push_back(numberedMark(tool));
        store.saveMark(written.back(), *volume);
    }
    const std::vector<ImageMeasurement> loaded = load();
    ASSERT_EQ(loaded.size(), written.size());
    for (const ImageMeasurement &mark : written) {
        const auto found = std::find_if(loaded.begin(), loaded.end(), [&](const auto &m) { return m.id == mark.id; });
        ASSERT_NE(found, loaded.end());
        // The marks are compared in their stored form, so every field that goes to disk takes part
        // and fields that are not saved cannot cause a false difference.
        SavedAnnotation expected(mark, *volume);
        if (mark.annotationAnchor())
            expected.anchor.reset(); // annotations follow the volume, not the slice
        EXPECT_EQ(SavedAnnotation(*found, *volume), expected) << rawValue(mark.tool).toStdString();
        // A loaded mark belongs to the volume it was loaded for, so its drawing volume must be
        // that volume's own identifier.
        EXPECT_EQ(found->drawingVolumeID, volume->id);
    }
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(StudyAnnotationsTest, LoadingVisitsFilesInNameOrderAndFiltersOnlyIdentifierNames)
{
    ImageMeasurement first = numberedMark();
    ImageMeasurement second = numberedMark();
    if (uuidText(second.id) < uuidText(first.id))
        std::swap(first, second);
    writeMark(first);
    writeMark(second);
    // The same record under a name that is no identifier, and under a
    // lower-case identifier name.
    ImageMeasurement named = numberedMark();
    // Written directly, because the store itself would name the file by the identifier. The record
    // inside is sound, so whether it is loaded depends on the file name alone.
    ASSERT_TRUE(writeBytes(stackFolder() + QStringLiteral("/lesion.mark"), SavedAnnotation(named, *volume).toPropertyList().toBinary()));
    ImageMeasurement lower = numberedMark();
    const QString lowerPath = stackFolder() + u'/' + lower.id.toString(QUuid::WithoutBraces) + QStringLiteral(".mark");
    ASSERT_TRUE(writeBytes(lowerPath, SavedAnnotation(lower, *volume).toPropertyList().toBinary()));
    // Braces make a name that QUuid would read, but not a file name the store
    // gives: such a file is never filtered out.
    ImageMeasurement braced = numberedMark();
    const QString bracedName = braced.id.toString(QUuid::WithBraces).toUpper() + QStringLiteral(".mark");
    ASSERT_TRUE(writeBytes(stackFolder() + u'/' + bracedName, SavedAnnotation(braced, *volume).toPropertyList().toBinary()));
    // Neither ".MARK" nor other extensions are marks.
    ImageMeasurement shouting = numberedMark();
    ASSERT_TRUE(writeBytes(stackFolder() + u'/' + uuidText(shouting.id) + QStringLiteral(".MARK"),
                           SavedAnnotation(shouting, *volume).toPropertyList().toBinary()));
    ASSERT_TRUE(writeBytes(stackFolder() + QStringLiteral("/notes.txt"), "text"));

    std::vector<QUuid> order;
    store.loadMarks(*volume, std::nullopt, {}, [&](const SavedAnnotation &r) { order.push_back(r.id); });
    std::vector<std::pair<QString, QUuid>> byName{{uuidText(first.id) + ".mark", first.id},
                                                  {uuidText(second.id) + ".mark", second.id},
                                                  {"lesion.mark", named.id},
                                                  {lower.id.toString(QUuid::WithoutBraces) + ".mark", lower.id},
                                                  {bracedName, braced.id}};
    // The expected order is computed because the place of the lower-case name depends on its first
    // character: "3f" sorts before "A0", but "f3" sorts after it and still before "lesion".
    std::sort(byName.begin(), byName.end());
    std::vector<QUuid> expectedOrder;
    for (const auto &[name, id] : byName)
        expectedOrder.push_back(id);
    EXPECT_EQ(order, expectedOrder);
    // Loading records the path under which the file was found, not the upper-case name the store
    // would have given. A later write without commit has to know the file that really exists.
    EXPECT_TRUE(store.committedDestinations().contains(lowerPath));

    // The second and the lower-case mark are left out by their names. The files "lesion.mark" and
    // the braced one come through in each of these calls, because a name that is no identifier in
    // the store's form cannot be judged by the filter.
    EXPECT_EQ(idsOf(load(std::set<QUuid>{first.id})), (std::set<QUuid>{first.id, named.id, braced.id}));
    EXPECT_EQ(idsOf(load(std::set<QUuid>{lower.id})), (std::set<QUuid>{lower.id, named.id, braced.id}))
        << "either case";
    // An empty set is not the same as no set: it asks for none of the identified marks, whereas
    // nullopt asks for all of them.
    EXPECT_EQ(idsOf(load(std::set<QUuid>{})), (std::set<QUuid>{named.id, braced.id}));
    // Excluding the identifiers of the named and the braced mark has no effect, since the filter
    // looks at file names and not at the identifier inside the record. Only the second mark
    // disappears.
    EXPECT_EQ(idsOf(load(std::nullopt, {second.id, named.id, braced.id})),
              (std::set<QUuid>{first.id, named.id, lower.id, braced.id}));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
}

TEST_F(StudyAnnotationsTest, DamagedFilesAreReportedOnceEachAndLeftAsTheyAre)
{
    const ImageMeasurement good = numberedMark();
    writeMark(good);
    const QByteArray bytes = SavedAnnotation(numberedMark(), *volume).toPropertyList().toBinary();
    // This is a well-formed property list with one unusable value, so it passes the parser and
    // must be caught when the record's fields are checked. The next one does the same with a value
    // of the wrong type.
    PropertyList unknownTool = SavedAnnotation(numberedMark(), *volume).toPropertyList();
    unknownTool.insert("tool", PropertyList::string("Lasso"));
    PropertyList wrongKind = SavedAnnotation(numberedMark(), *volume).toPropertyList();
    wrongKind.insert("normal", PropertyList::string("0 0 1"));
    // A one-element array whose element is the array itself.
    QByteArray cyclic("bplist00\xA1\x00", 10);
    cyclic.append(char(8));
    cyclic.append(QByteArray(6, '\0') + "\x01\x01" + QByteArray(7, '\0') + "\x01" + QByteArray(8, '\0')
                  + QByteArray(7, '\0') + "\x0A");
    // Ten bytes of start and array plus one offset byte make 11, and the trailer adds 6 + 2 + 7 +
    // 1 + 8 + 7 + 1 = 32. A slip in the lengths would make the file merely malformed and no longer
    // test the cycle.
    ASSERT_EQ(cyclic.size(), 11 + 32);

    // The letters in front make the order of names on disk equal the order of this array, so that
    // message i can be matched with entry i below. A new entry needs a name that sorts in its
    // place, before "h-folder.mark".
    const std::pair<const char *, QByteArray> damaged[] = {
        {"a-truncated.mark", bytes.left(bytes.size() - 9)},
        {"b-empty.mark", QByteArray()},
        {"c-text.mark", "version = 1"},
        {"d-cyclic.mark", cyclic},
        {"e-tool.mark", unknownTool.toBinary()},
        {"f-kind.mark", wrongKind.toBinary()},
        {"g-array.mark", PropertyList::array({PropertyList::integer(1)}).toBinary()},
    };
    for (const auto &[name, content] : damaged)
        ASSERT_TRUE(writeBytes(stackFolder() + u'/' + QLatin1String(name), content));
    ASSERT_TRUE(makeFolder(stackFolder() + QStringLiteral("/h-folder.mark")));
    const auto before = contentsBelow(database.path());

    const auto loaded = load();
    EXPECT_EQ(idsOf(loaded), std::set<QUuid>{good.id});
    // Seven damaged files and the folder named like a mark give eight messages. The good file is
    // visited among them but says nothing, so it does not shift the positions.
    ASSERT_EQ(messages.size(), std::size(damaged) + 1) << messages.join(u'\n').toStdString();
    for (qsizetype i = 0; i < messages.size(); ++i) {
        EXPECT_TRUE(messages[i].startsWith(u"Study annotations: The annotation file “")) << messages[i].toStdString();
        EXPECT_TRUE(messages[i].contains(i < qsizetype(std::size(damaged)) ? QLatin1String(damaged[i].first)
                                                                            : QLatin1String("h-folder.mark")));
    }
    // Counting from 0, message 4 belongs to "e-tool.mark" and 5 to "f-kind.mark". Each has to name
    // the offending value or field, not just the file.
    EXPECT_TRUE(messages[4].contains(u"Lasso")) << messages[4].toStdString();
    EXPECT_TRUE(messages[5].contains(u"normal")) << messages[5].toStdString();
    EXPECT_EQ(contentsBelow(database.path()), before);
    EXPECT_EQ(store.committedDestinations().size(), 1u);
}

TEST_F(StudyAnnotationsTest, RecordsTheHandlerRefusesAreReportedWithItsMessage)
{
    // Each change leaves a record that decodes without trouble but is refused when converted for
    // the volume. The refusal therefore comes from the handler, and its message must reach the
    // user through the store.
    const std::pair<const char *, std::function<void(SavedAnnotation &)>> cases[] = {
        {"another stack", [](SavedAnnotation &r) { r.stack = QStringLiteral("stack-8"); }},
        {"version 2", [](SavedAnnotation &r) { r.version = 2; }},
        {"number 0", [](SavedAnnotation &r) { r.number = 0; }},
    };
    ASSERT_TRUE(makeFolder(stackFolder()));
    for (const auto &[name, change] : cases) {
        SavedAnnotation record(numberedMark(), *volume);
        change(record);
        ASSERT_TRUE(writeBytes(stackFolder() + u'/' + uuidText(record.id) + QStringLiteral(".mark"), record.toPropertyList().toBinary()))
            << name;
    }
    ImageMeasurement withFrame = numberedMark();
    SavedAnnotation framed(withFrame, *volume);
    framed.referenceFrame = QStringLiteral("1.2.840.99");
    ASSERT_TRUE(writeBytes(markFile(withFrame.id), framed.toPropertyList().toBinary()));

    const auto loaded = load();
    EXPECT_EQ(idsOf(loaded), std::set<QUuid>{withFrame.id}) << "a reference frame is ignored";
    // Three files with the same fault give three equal messages: reports are not merged because
    // their text is alike.
    EXPECT_EQ(messages, QStringList(3, mismatchMessage));
    EXPECT_EQ(store.committedDestinations(), std::set<QString>{markFile(withFrame.id)})
        << "refused records are not recorded";
}

TEST_F(StudyAnnotationsTest, AFolderThatCannotBeListedIsReported)
{
    ASSERT_TRUE(makeFolder(studyFolder()));
    // A plain file at the folder's path makes the listing itself fail. That must not pass for an
    // empty stack, so it is reported while the load still returns no marks.
    ASSERT_TRUE(writeBytes(stackFolder(), "a file where the stack folder belongs"));
    EXPECT_TRUE(load().empty());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(u"Study annotations: The annotation folder")) << messages[0].toStdString();
}

// --- cards -------------------------------------------------------------------

TEST_F(StudyAnnotationsTest, SaveBoxKeepsOneEntryPerPaneAndKind)
{
    const QUuid mark = QUuid::createUuid();
    EXPECT_TRUE(store.boxes(mark, *volume).empty());

    // The key joins the kind, chosen by the flag, with the pane's name: false gives "MPR/Axial"
    // and true "MIP/Axial". The negative coordinate shows that centres are not confined to
    // positive values.
    store.saveBox({QPointF(12.5, -3), false}, mark, Pane::axial, false, *volume);
    EXPECT_EQ(store.boxes(mark, *volume),
              (StudyAnnotations::Boxes{{"MPR/Axial", StudyAnnotations::Box{QPointF(12.5, -3), false}}}));

    store.saveBox({std::nullopt, true}, mark, Pane::axial, true, *volume);
    // Same pane and kind as the first save, so it replaces that entry as a whole, centre and
    // collapsed state together, while the "MIP/Axial" entry just written stays.
    store.saveBox({QPointF(1, 1), true}, mark, Pane::axial, false, *volume);
    store.saveBox({QPointF(7, 8), false}, mark, Pane::mip, false, *volume);
    const StudyAnnotations::Boxes expected{
        {"MIP/Axial", StudyAnnotations::Box{std::nullopt, true}},
        {"MPR/Axial", StudyAnnotations::Box{QPointF(1, 1), true}},
        {"MPR/3D MIP", StudyAnnotations::Box{QPointF(7, 8), false}},
    };
    EXPECT_EQ(store.boxes(mark, *volume), expected);

    // The file as other readers see it: a dictionary of records.
    const auto file = PropertyList::fromBinary(fileBytes(markFile(mark, "boxes")));
    ASSERT_TRUE(file);
    const PropertyList *mip = file->value(u"MIP/Axial");
    ASSERT_TRUE(mip);
    // A card without a centre has no "center" key at all, so a reader must take the missing key as
    // "no position" and not as damage. "collapsed" is present even so.
    EXPECT_EQ(*mip, PropertyList::dictionary({{"collapsed", PropertyList::boolean(true)}}));
    EXPECT_EQ(*file->value(u"MPR/Axial"),
              PropertyList::dictionary(
                  {{"center", PropertyList::reals({1, 1})}, {"collapsed", PropertyList::boolean(true)}}));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(StudyAnnotationsTest, AnUndecodableBoxesFileIsReportedAndKept)
{
    const QUuid mark = QUuid::createUuid();
    ASSERT_TRUE(makeFolder(stackFolder()));
    // A valid property list whose record lacks "collapsed". That key is required, in contrast to
    // the centre.
    const QByteArray damaged = PropertyList::dictionary({{"MPR/Axial", PropertyList::dictionary(
                                                                           {{"center", PropertyList::reals({1, 2})}})}})
                                   .toBinary();
    ASSERT_TRUE(writeBytes(markFile(mark, "boxes"), damaged));

    EXPECT_TRUE(throwMessage([&] { store.boxes(mark, *volume); }).contains(u"collapsed"));
    // Saving a card reads the existing entries first and writes them back with the new one. As
    // they cannot be read, the save gives up: writing just the new card would wipe out whatever
    // the file still holds.
    store.saveBox({QPointF(3, 4), false}, mark, Pane::coronal, false, *volume);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Study annotations: The annotation file “") + uuidText(mark) + QStringLiteral(".boxes”")))
        << messages[0].toStdString();
    EXPECT_EQ(fileBytes(markFile(mark, "boxes")), damaged);
}

// A damaged card file costs the mark its cards only: a view asks for them and
// gets none, and hears of the file once however many views ask, until it is
// written again.
TEST_F(StudyAnnotationsTest, ShownCardsOfADamagedFileAreNoneAndReportedOncePerVersion)
{
    const QUuid mark = QUuid::createUuid();
    ASSERT_TRUE(makeFolder(stackFolder()));
    ASSERT_TRUE(writeBytes(markFile(mark, "boxes"), "not a property list"));
    for (int view = 0; view < 3; ++view)
        EXPECT_TRUE(store.shownBoxes(mark, *volume).empty());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Study annotations: The annotation file “") + uuidText(mark)
                                       + QStringLiteral(".boxes” cannot be read.")))
        << messages[0].toStdString();

    // The new content is damaged too, but of another length (25 bytes after 19), so it counts as a
    // new version of the file and earns one more message, again just once for two requests.
    ASSERT_TRUE(writeBytes(markFile(mark, "boxes"), "damaged again, and longer"));
    store.shownBoxes(mark, *volume);
    store.shownBoxes(mark, *volume);
    EXPECT_EQ(messages.size(), 2);

    // Saving cards of other marks in the same folder must neither be hindered by the damaged file
    // nor cause it to be reported again.
    store.saveBox({QPointF(1, 2), false}, QUuid::createUuid(), Pane::axial, false, *volume);
    const QUuid healthy = QUuid::createUuid();
    store.saveBox({QPointF(5, 6), true}, healthy, Pane::axial, false, *volume);
    EXPECT_EQ(store.shownBoxes(healthy, *volume),
              (StudyAnnotations::Boxes{{"MPR/Axial", StudyAnnotations::Box{QPointF(5, 6), true}}}));
    EXPECT_EQ(messages.size(), 2);
}

// A damaged mark file is reported once however often the study's marks are
// loaded (every view that shows the stack loads them).
TEST_F(StudyAnnotationsTest, ADamagedMarkIsReportedOnceAcrossLoads)
{
    ASSERT_TRUE(makeFolder(stackFolder()));
    ASSERT_TRUE(writeBytes(markFile(QUuid::createUuid()), "damaged"));
    writeMark(numberedMark());
    // Each load still returns the healthy mark beside the damaged one; only the message is held
    // back after the first time.
    for (int view = 0; view < 3; ++view)
        EXPECT_EQ(load().size(), 1u);
    EXPECT_EQ(messages.size(), 1) << messages.join(u'\n').toStdString();
}

// A full disk that shows only when the bytes are flushed: the mark and the
// card stay as they were saved before, and the system's words are told.
TEST_F(StudyAnnotationsTest, AFullDiskKeepsTheSavedMarkAndCardByteForByte)
{
    ImageMeasurement mark = numberedMark();
    const QString path = writeMark(mark);
    store.saveBox({QPointF(1, 2), false}, mark.id, Pane::axial, false, *volume);
    const QByteArray savedMark = fileBytes(path);
    const QByteArray savedCards = fileBytes(markFile(mark.id, "boxes"));
    const QString full = QString::fromLocal8Bit(std::strerror(ENOSPC));

    // From here on every write in this test is made to fail, so the mark and its card have to be
    // saved before this line.
    const FileSystem::InjectedWriteFailure noSpace(ENOSPC);
    mark.note = QStringLiteral("changed");
    EXPECT_EQ(throwMessage([&] { store.writeMark(mark, *volume, true); }),
              QStringLiteral("The file “%1.mark” could not be saved (%2).").arg(uuidText(mark.id), full));
    store.saveMark(mark, *volume);
    store.saveBox({QPointF(9, 9), true}, mark.id, Pane::coronal, false, *volume);
    // Three saves fail but only two are reported: writeMark throws to its caller and reports
    // nothing, while saveMark and saveBox turn the failure into a message.
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0], QStringLiteral("Study annotations: The file “%1.mark” could not be saved (%2).")
                               .arg(uuidText(mark.id), full));
    EXPECT_EQ(messages[1], QStringLiteral("Study annotations: The file “%1.boxes” could not be saved (%2).")
                               .arg(uuidText(mark.id), full));
    EXPECT_EQ(fileBytes(path), savedMark);
    EXPECT_EQ(fileBytes(markFile(mark.id, "boxes")), savedCards);
    EXPECT_FALSE(store.committedDestinations().contains(path)) << "a failed write is tried again";
    // The mark and its cards are the two files. Hidden ones are counted as well, so a temporary
    // file left by a failed write would show.
    EXPECT_EQ(QDir(stackFolder()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// What a killed write left ("<file>.XXXXXX", perhaps with a mark's note in
// it) is swept when the study's marks are loaded and by removeAll, once it is
// older than the running program; a leftover being written now, and files
// of other names, stay.
TEST_F(StudyAnnotationsTest, LeftoversOfKilledWritesAreSwept)
{
    const ImageMeasurement mark = numberedMark();
    writeMark(mark);
    const QString id = uuidText(mark.id);
    // Each name is one the store writes, followed by a dot and six letters or digits. The last
    // lies in the study folder, one level above the stack, so loading a stack's marks must sweep
    // there as well.
    const QStringList stale{stackFolder() + u'/' + id + QStringLiteral(".mark.Ab12Cd"),
                            stackFolder() + u'/' + id + QStringLiteral(".boxes.xY34zw"),
                            stackFolder() + QStringLiteral("/Tracer.plist.000000"),
                            studyFolder() + QStringLiteral("/Workspace.plist.qwerty")};
    // One reason to stay for each: the first is too young, the second does not extend a name the
    // store writes, and the third has eight characters after the dot instead of six.
    const QStringList kept{stackFolder() + u'/' + id + QStringLiteral(".mark.Fresh1"),
                           stackFolder() + QStringLiteral("/notes.txt.abcdef"),
                           stackFolder() + u'/' + id + QStringLiteral(".mark.toolong7")};
    for (const QString &file : stale + kept)
        ASSERT_TRUE(writeBytes(file, "note: private"));
    // mid(1) leaves out the first kept file, which so keeps its present time. The other two are
    // made old, so that it is their names alone that save them.
    for (const QString &file : stale + kept.mid(1))
        ASSERT_TRUE(age(file));

    EXPECT_EQ(load().size(), 1u);
    for (const QString &file : stale)
        EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
    for (const QString &file : kept)
        EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();

    // The load has already swept the earlier leftovers, so removeAll needs a new one to show that
    // it sweeps on its own.
    const QString deep = stackFolder() + u'/' + id + QStringLiteral(".boxes.deep00");
    ASSERT_TRUE(writeBytes(deep, "x"));
    ASSERT_TRUE(age(deep));
    store.removeAll(studyKey);
    EXPECT_FALSE(QFileInfo::exists(deep));
    EXPECT_TRUE(QFileInfo::exists(kept[0])) << "a write of now may be another program's, still at work";
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
}

// Two programs save cards of one mark at once, each on its own pane: the
// file is read again under the study's lock before each save, so neither
// loses the other's card.
TEST_F(StudyAnnotationsTest, TwoProgramsSavingCardsOfOneMarkKeepEachOthersCards)
{
    constexpr int saves = 40;
    const QUuid mark = QUuid::createUuid();
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(run);
        // Each run begins without a file, so creating it is part of the contest too. Repeating the
        // run raises the chance that the two programs really overlap.
        QFile::remove(markFile(mark, "boxes"));
        std::vector<QStringList> arguments;
        for (const char *pane : {"Axial", "Coronal"})
            arguments.push_back({QStringLiteral("card"), database.path(), studyKey, stackKey,
                                 mark.toString(QUuid::WithoutBraces), QLatin1String(pane), QString::number(saves)});
        for (const childtest::ChildOutcome &outcome : childtest::runTogether(QStringLiteral(CONCURRENT_EDITOR), arguments))
            EXPECT_EQ(outcome.exitCode, 0) << outcome.errors.toStdString();
        // Both panes must end at (40, 40), the number of saves. A program that wrote back entries
        // it had read before the other's last save would leave the other pane at an older position
        // or without an entry.
        const StudyAnnotations::Boxes expected{
            {"MPR/Axial", StudyAnnotations::Box{QPointF(saves, saves), false}},
            {"MPR/Coronal", StudyAnnotations::Box{QPointF(saves, saves), false}},
        };
        EXPECT_EQ(store.boxes(mark, *volume), expected);
    }
    EXPECT_FALSE(QFileInfo::exists(studyFolder() + QStringLiteral("/.lock"))) << "the lock goes with its holder";
}

// --- removal -----------------------------------------------------------------

TEST_F(StudyAnnotationsTest, RemoveMarkTakesTheMarkThenItsCards)
{
    const ImageMeasurement mark = numberedMark();
    const QString path = writeMark(mark);
    store.saveBox({QPointF(1, 2), false}, mark.id, Pane::axial, false, *volume);
    store.removeMark(mark.id, *volume);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(markFile(mark.id, "boxes")));
    EXPECT_TRUE(store.committedDestinations().contains(path));

    // Only the cards left: removed without a word; nothing at all: nothing said.
    const QUuid cardsOnly = QUuid::createUuid();
    store.saveBox({QPointF(1, 2), false}, cardsOnly, Pane::axial, false, *volume);
    store.removeMark(cardsOnly, *volume);
    EXPECT_FALSE(QFileInfo::exists(markFile(cardsOnly, "boxes")));
    store.removeMark(QUuid::createUuid(), *volume);
    EXPECT_TRUE(messages.isEmpty());

    // A folder in the mark's place is not ours to delete: reported, and the
    // cards stay too.
    const QUuid blocked = QUuid::createUuid();
    // The folder has something in it, so it could not be taken away as an empty one either. The
    // mark goes first and the cards follow only if that succeeded, so a failure here leaves the
    // pair together.
    ASSERT_TRUE(makeFolder(markFile(blocked) + QStringLiteral("/inside")));
    store.saveBox({QPointF(1, 2), false}, blocked, Pane::axial, false, *volume);
    store.removeMark(blocked, *volume);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Study annotations: The annotation file “") + uuidText(blocked) + QStringLiteral(".mark”")));
    EXPECT_TRUE(QFileInfo::exists(markFile(blocked) + QStringLiteral("/inside")));
    EXPECT_TRUE(QFileInfo::exists(markFile(blocked, "boxes")));
}

TEST_F(StudyAnnotationsTest, RemoveAllTakesMarksAndCardsAtAnyDepthAndNothingElse)
{
    const ImageMeasurement mark = numberedMark();
    writeMark(mark);
    store.saveBox({QPointF(1, 2), false}, mark.id, Pane::axial, false, *volume);
    auto other = stackVolume(QStringLiteral("stack-8"));
    const ImageMeasurement otherMark = numberedMark();
    store.writeMark(otherMark, *other, true);
    const TracerAdministration tracer = administration(370, utc(2024, 1, 5, 7, 30, 0, 0), utc(2024, 1, 5, 8, 30, 0, 0));
    store.saveTracer(tracer, tracer, *volume);
    const QString workspace = store.workspaceURL(studyKey);
    ASSERT_TRUE(writeBytes(workspace, "workspace"));
    // The folder is hidden and so is ".x.mark" inside it, so removal has to look at hidden entries
    // and descend further than the stack folders.
    const QString deep = studyFolder() + QStringLiteral("/.hidden/deeper");
    ASSERT_TRUE(makeFolder(deep));
    ASSERT_TRUE(writeBytes(deep + QStringLiteral("/.x.mark"), "x"));
    ASSERT_TRUE(writeBytes(deep + QStringLiteral("/y.boxes"), "y"));
    ASSERT_TRUE(writeBytes(deep + QStringLiteral("/z.MARK"), "z"));
    ASSERT_TRUE(writeBytes(deep + QStringLiteral("/notes.txt"), "n"));
    ASSERT_TRUE(makeFolder(studyFolder() + QStringLiteral("/folder.mark")));

    // Links: to a folder outside holding a mark, to a file outside, and one
    // that points nowhere.
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    ASSERT_TRUE(writeBytes(outside.filePath("x.mark"), "keep"));
    ASSERT_TRUE(writeBytes(outside.filePath("target.txt"), "keep"));
    // The three links separate the rules: a linked folder is not entered, so the mark behind it
    // survives; "link.mark" is removed as a link while its target stays; and "dangling.boxes" is
    // removed though there is no file at its end.
    ASSERT_TRUE(QFile::link(outside.path(), studyFolder() + QStringLiteral("/linked")));
    ASSERT_TRUE(QFile::link(outside.filePath("target.txt"), studyFolder() + QStringLiteral("/link.mark")));
    ASSERT_TRUE(QFile::link(outside.filePath("missing"), deep + QStringLiteral("/dangling.boxes")));

    // Another study stays whole.
    auto otherStudy = stackVolume();
    otherStudy->annotationStudy = QStringLiteral("other study");
    store.writeMark(numberedMark(), *otherStudy, true);
    const auto otherStudyFiles = contentsBelow(studyFolder(QStringLiteral("other study")));

    store.removeAll(studyKey);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
    std::set<QString> left;
    // Cutting off the study folder's path and the slash after it leaves relative names that can be
    // listed below.
    for (const auto &[path, content] : contentsBelow(studyFolder()))
        left.insert(path.mid(studyFolder().size() + 1));
    // Folders stay even when emptied, as that of "stack-8", and so does a folder that is merely
    // named like a mark. The tracer edit and the workspace are neither marks nor cards and survive
    // too.
    const std::set<QString> expected{sha256Hex(stackKey),
                                     sha256Hex(stackKey) + "/Tracer.plist",
                                     sha256Hex(QStringLiteral("stack-8")),
                                     "Workspace.plist",
                                     ".hidden",
                                     ".hidden/deeper",
                                     ".hidden/deeper/z.MARK",
                                     ".hidden/deeper/notes.txt",
                                     "folder.mark",
                                     "linked"};
    EXPECT_EQ(left, expected);
    EXPECT_EQ(fileBytes(outside.filePath("x.mark")), "keep");
    EXPECT_EQ(fileBytes(outside.filePath("target.txt")), "keep");
    EXPECT_EQ(contentsBelow(studyFolder(QStringLiteral("other study"))), otherStudyFiles);
    // The three are the marks of this stack, of "stack-8" and of the other study. Cards, tracer
    // edits and the workspace file do not enter the record.
    EXPECT_EQ(store.committedDestinations().size(), 3u) << "removal leaves the record alone";

    store.removeAll(QStringLiteral("never saved"));
    store.removeAll(QString());
    EXPECT_TRUE(messages.isEmpty());
}

// --- tracer edits ------------------------------------------------------------

TEST_F(StudyAnnotationsTest, ATracerEditComesBackToTheMicrosecond)
{
    // The last two pairs lie before 2001, the start of the year from which property list dates are
    // counted, so they are stored as negative numbers. Together with fractions close to a full
    // second they would expose rounding in the wrong direction.
    const std::pair<Instant, Instant> instants[] = {
        {utc(2024, 1, 5, 7, 30, 0, 123456), utc(2024, 1, 5, 7, 30, 0, 500000)},
        {utc(2000, 1, 1, 0, 0, 0, 500000), utc(2000, 1, 1, 1, 0, 0, 0)},
        {utc(1999, 12, 31, 23, 59, 59, 999999), utc(2000, 1, 1, 0, 59, 59, 999999)},
    };
    for (const auto &[injection, acquisition] : instants) {
        const TracerAdministration original = administration(370, injection, acquisition);
        // The injection moves by the smallest step that must survive, so a loss of one microsecond
        // on the way to disk and back would make the restored record unequal.
        TracerAdministration edited = administration(185, injection - microseconds(1), acquisition);
        auto target = stackVolume(stackKey, QStringLiteral("SUVbw"));
        target->tracerCalibration = std::make_shared<TracerCalibration>(original);
        store.saveTracer(original, edited, *target);
        store.restoreTracer(*target);
        EXPECT_EQ(target->tracerCalibration->current(), edited);
        // 370 / 185 = 2: half the dose for the same activity doubles the value.
        EXPECT_EQ(target->tracerCalibration->multiplier(), 2) << "ADMIN: the dose ratio";

        // The same edit, but the series now reads 1 µs off: ignored in silence.
        for (const microseconds shift : {microseconds(1), microseconds(-1)}) {
            // The volume has the same keys, so the same Tracer.plist is found. The original saved
            // in it is one microsecond away from what this series reads, so the edit belongs to
            // other data and the multiplier stays 1.
            auto reread = stackVolume();
            TracerAdministration shifted = original;
            shifted.injection += shift;
            reread->tracerCalibration = std::make_shared<TracerCalibration>(shifted);
            store.restoreTracer(*reread);
            EXPECT_EQ(reread->tracerCalibration->current(), shifted);
            EXPECT_EQ(reread->tracerCalibration->multiplier(), 1);
        }
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
}

TEST_F(StudyAnnotationsTest, TheMultiplierFollowsTheUnitOfTheVolume)
{
    const TracerAdministration original = administration(370, utc(2024, 1, 5, 7, 30, 0, 0), utc(2024, 1, 5, 8, 30, 0, 0));
    const TracerAdministration edited = administration(185, original.injection, original.acquisition);
    // The dose ratio is 2 in each case, but it reaches the multiplier only for the three units
    // that are relative to the dose. The edited record is restored for the other two as well, with
    // a multiplier of 1.
    const std::pair<const char *, float> cases[] = {{"SUVbw", 2}, {"SUL", 2}, {"SUVbsa", 2}, {"BQML", 1}, {"native", 1}};
    for (const auto &[unit, multiplier] : cases) {
        auto target = stackVolume(stackKey, QString::fromLatin1(unit));
        target->tracerCalibration = std::make_shared<TracerCalibration>(original);
        store.saveTracer(original, edited, *target);
        store.restoreTracer(*target);
        EXPECT_EQ(target->tracerCalibration->current(), edited) << unit;
        EXPECT_EQ(target->tracerCalibration->multiplier(), multiplier) << unit;
    }

    // An edit whose multiplier cannot be computed is reported and not applied.
    auto target = stackVolume();
    target->tracerCalibration = std::make_shared<TracerCalibration>(original);
    // Saving does not check whether the edit can be computed; the missing decay reference comes to
    // light on restoring. The record must then stay at the original and not be half applied.
    store.saveTracer(original, administration(185, original.injection, original.acquisition, "NONE"), *target);
    store.restoreTracer(*target);
    EXPECT_EQ(target->tracerCalibration->current(), original);
    EXPECT_EQ(messages,
              QStringList{"Study annotations: SUV editing requires a documented decay correction reference."});

    // Without a calibration nothing is read.
    auto uncalibrated = stackVolume();
    // The volume without a calibration passes over the damaged file in silence. Restoring the
    // calibrated one right after proves that the file really would have caused a message had it
    // been read.
    ASSERT_TRUE(writeBytes(stackFolder() + QStringLiteral("/Tracer.plist"), "damaged"));
    store.restoreTracer(*uncalibrated);
    EXPECT_EQ(messages.size(), 1);
    store.restoreTracer(*target);
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[1].startsWith(u"Study annotations: The annotation file “Tracer.plist” cannot be read."));
    EXPECT_EQ(target->tracerCalibration->current(), original);
}

TEST_F(StudyAnnotationsTest, PlistlibReadsTheTracerDatesToTheMicrosecond)
{
    // One instant lies before 2001 and one after it, so both signs of the stored date are read by
    // a program that shares no code with the store.
    const TracerAdministration original =
        administration(370, utc(1999, 12, 31, 23, 59, 59, 999999), utc(2024, 1, 5, 7, 30, 0, 123456));
    // Original and edit are the same record, so the two lines printed by the script must agree in
    // everything but their first word.
    store.saveTracer(original, original, *volume);
    const QString path = stackFolder() + QStringLiteral("/Tracer.plist");
    const char *script = R"(
import plistlib, sys
with open(sys.argv[1], 'rb') as f:
    d = plistlib.load(f)
for part in ('original', 'edited'):
    r = d[part]
    print(part, list(r.keys()), r['injection'].strftime('%Y-%m-%d %H:%M:%S.%f'),
          r['acquisition'].strftime('%Y-%m-%d %H:%M:%S.%f'), r['doseMBq'], r['correction'])
)";
    const auto result = dicomtest::runTool(QStringLiteral("python3"), {QStringLiteral("-c"), QLatin1String(script), path});
    ASSERT_EQ(result.exitCode, 0) << result.output.toStdString();
    // The script prints the keys in the order plistlib read them, so this also fixes the order in
    // which the store writes them. In the next text "370.0" shows that the dose is stored as a
    // real number and not as an integer.
    const QString keys = QStringLiteral("['doseMBq', 'injection', 'acquisition', 'halfLife', 'correction', 'zone']");
    const QString facts = QStringLiteral(" 1999-12-31 23:59:59.999999 2024-01-05 07:30:00.123456 370.0 ADMIN\n");
    EXPECT_EQ(result.output, QStringLiteral("original ") + keys + facts + QStringLiteral("edited ") + keys + facts);
}
