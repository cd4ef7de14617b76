// The launcher screen on its own (offscreen): the worklist's cells and
// header, the in-place editors, the tiles' enabling, Ctrl+O and the import
// progress with its Cancel.

#include "base/Cancelled.h"
#include "catalog/StudyFilters.h"
#include "database/StudyDatabase.h"
#include "launcher/ImportFolder.h"
#include "launcher/LauncherState.h"
#include "launcher/StudyMetadataEdit.h"
#include "launcher/ui/LauncherHeader.h"
#include "launcher/ui/LauncherTile.h"
#include "launcher/ui/TableDividers.h"
#include "launcher/ui/StudyDatabaseLauncher.h"
#include "launcher/ui/WorklistModel.h"
#include "launcher/ui/WorklistTable.h"
#include "platform/ItemChooser.h"
#include "platform/UserDefaults.h"
#include "support/DicomTools.h"
#include "support/WidgetApplication.h"
#include "workspace/Workspace.h"

#include <QClipboard>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>

namespace {

// Stands in for the file panel. It answers at once, inside choose(), and with an empty answer it
// does not call back, so a test can count the openings without starting an import.
class CountingChooser final : public ItemChooser
{
public:
    int asked = 0;
    QString startedIn;
    QStringList answer;
    void choose(QWidget *, const QString &start, std::function<void(const QStringList &)> chosen) override
    {
        ++asked;
        startedIn = start;
        if (!answer.isEmpty())
            chosen(answer);
    }
};

// A study with one CT series of three images. The series always carries the acquisition date
// 20240503 and the time 600, minutes after midnight that the worklist shows as 10:00, whatever
// study date is passed in. The study lists PT as well as CT although it has no PT series, so its
// modality cell differs from that of its series.
StudyRecord record(const QString &id, const QString &patient, const QString &date)
{
    StudyRecord r;
    r.id = id;
    r.patient = patient;
    r.date = date;
    r.folder = QStringLiteral("/studies/") + id;
    r.modalities = {QStringLiteral("CT"), QStringLiteral("PT")};
    SeriesIndex series;
    series.id = id + QStringLiteral(".9");
    series.name = QStringLiteral("CT 3mm");
    series.modality = QStringLiteral("CT");
    series.info = AcquisitionInfo(QStringLiteral("20240503"), 600, QString());
    for (int i = 0; i < 3; ++i)
        series.images.insert(QString::number(i), {QStringLiteral("/f/%1").arg(i), i, 1});
    // The table is keyed by the series' own identifier, here the study's with ".9" appended.
    r.series = SeriesTable{{series.id, series}};
    return r;
}

// The launcher is built only when a test first calls screen(). Until then a test can save records
// or replace a service in the environment, so changes to the environment belong before that call.
class LauncherScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        widgettest::ensureApplication();
        ASSERT_TRUE(folder.isValid());
        chooser = std::make_shared<CountingChooser>();
        environment.database = &database;
        environment.albumKey = &albumKey;
        environment.services = LauncherServices{};
        environment.services.itemChooser = chooser;
        environment.services.showUserGuide = [this] { ++guideShown; };
        environment.services.studyLoader = [](const StudyRecord &, QObject *, std::function<void(StudyImport)>) {};
        // An import that stops halfway until the test lets it go: it reports 5 of 10, signals
        // started, then blocks on release. Once released it throws Cancelled if a stop was
        // requested meanwhile, and otherwise returns an empty import. Both promises work once
        // only, so a second run within one test would throw at started.set_value().
        environment.services.importer = [this](const QString &, const StationConfiguration &, std::stop_token stop,
                                               const ImportProgressReport &progress) {
            progress(ImportProgress{ImportProgress::Stage::reading, 5, 10});
            started.set_value();
            release.get_future().wait();
            if (stop.stop_requested())
                throw Cancelled{};
            return StudyImport();
        };
    }

    // Builds and shows the launcher on the first call and returns the same one afterwards.
    StudyDatabaseLauncher &screen()
    {
        if (!launcher) {
            launcher = std::make_unique<StudyDatabaseLauncher>(model, filters, environment);
            launcher->resize(1100, 640);
            launcher->show();
            launcher->activateWindow();
            // Key and focus tests depend on this wait: QApplication::focusWidget() reports a
            // widget only while its window is active.
            EXPECT_TRUE(QTest::qWaitForWindowActive(launcher.get()));
        }
        return *launcher;
    }

    // The identifiers in the order of the listing. Rows of expanded studies are included, so the
    // sorting test, which expands nothing, gets studies alone.
    QStringList shownIDs()
    {
        QStringList ids;
        for (const LauncherRow &row : screen().state().listing().rowList())
            ids.append(row.id());
        return ids;
    }

    // Looks the index up anew on each call, because one kept from earlier may no longer be valid
    // after the rows change.
    QModelIndex cell(int row, int column) { return screen().table()->model()->index(row, column); }

    // Replaces the selection with whole rows, given by their place in the table. Each step adds to
    // the one before, so several rows end up selected together, and an empty list leaves nothing
    // selected.
    void select(const QList<int> &rows)
    {
        QTableView *table = screen().table();
        table->clearSelection();
        for (int row : rows)
            table->selectionModel()->select(cell(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // The launcher holds on to objects declared above it, so it stays the last member and is
    // destroyed first. The folder stays the first, because the defaults and the database build
    // their paths from it.
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.ini"))};
    StudyDatabase database{folder.filePath(QStringLiteral("Studies.json")), defaults};
    StudyFilters filters;
    QString albumKey;
    Workspace model;
    std::shared_ptr<CountingChooser> chooser;
    LauncherEnvironment environment;
    int guideShown = 0;
    // The handshake with the blocking importer: it sets started, the test sets release.
    std::promise<void> started;
    std::promise<void> release;
    std::unique_ptr<StudyDatabaseLauncher> launcher;
};

TEST_F(LauncherScreen, EmptyStatesAndTheStudyCount)
{
    StudyDatabaseLauncher &launcher = screen();
    // The texts laid over the table. Visibility is asked relative to the launcher, so a label
    // hidden by the launcher is left out, and an empty list means that no placeholder is showing.
    const auto texts = [&] {
        QStringList all;
        for (const QLabel *label : launcher.table()->viewport()->findChildren<QLabel *>())
            if (label->isVisibleTo(&launcher) && !label->text().isEmpty())
                all.append(label->text());
        return all;
    };
    EXPECT_TRUE(texts().contains(QStringLiteral("No studies imported")));
    EXPECT_TRUE(texts().contains(QStringLiteral("Import a DICOM folder to add studies.")));
    // Saved while the screen is already up, and checked without waiting: the placeholder has to go
    // as part of the save itself.
    database.save({record(QStringLiteral("S1"), QStringLiteral("Ann"), QStringLiteral("2024-01-01"))});
    EXPECT_TRUE(texts().isEmpty());
    launcher.findChild<QLineEdit *>()->setText(QStringLiteral("nobody"));
    EXPECT_TRUE(texts().contains(QStringLiteral("No matching studies")));
    EXPECT_TRUE(texts().contains(QStringLiteral("Adjust the search or filters.")));
    // The search for "nobody" matches neither Ann nor anything else, so the count covers the
    // listed studies, 0, and not the one in the database.
    bool counted = false;
    for (const QLabel *label : launcher.findChildren<QLabel *>())
        counted = counted || label->text() == QStringLiteral("0 studies");
    EXPECT_TRUE(counted);
    // The tiles this program has: Settings waits for its window.
    EXPECT_NE(launcher.header().tile(QStringLiteral("Import")), nullptr);
    EXPECT_NE(launcher.header().tile(QStringLiteral("Launch")), nullptr);
    EXPECT_EQ(launcher.header().tile(QStringLiteral("Settings")), nullptr);
    // Without report code, no Report tile and no report jobs.
    EXPECT_EQ(launcher.header().tile(QStringLiteral("Report")), nullptr);
    // The environment's services are left without anything for reports, and the launcher then has
    // no report object at all.
    EXPECT_EQ(launcher.reports(), nullptr);
    ASSERT_NE(launcher.header().tile(QStringLiteral("Help")), nullptr);
    launcher.header().tile(QStringLiteral("Help"))->click();
    EXPECT_EQ(guideShown, 1);
}

TEST_F(LauncherScreen, CellsShowUnknownChildrenAndSlices)
{
    // The empty patient name is the point of this record: the cell has to show a word in its
    // place, but offer no tooltip.
    database.save({record(QStringLiteral("S1"), QString(), QStringLiteral("2024-01-01"))});
    StudyDatabaseLauncher &launcher = screen();
    EXPECT_EQ(cell(0, WorklistModel::patientName).data().toString(), QStringLiteral("Unknown"));
    EXPECT_EQ(cell(0, WorklistModel::patientName).data(Qt::ToolTipRole).toString(), QString());
    EXPECT_EQ(cell(0, WorklistModel::patientName).data(Qt::AccessibleDescriptionRole).toString(),
              QStringLiteral("Expand study"));
    launcher.state().listing().toggleExpanded(QStringLiteral("S1"));
    // Expanding S1 adds two rows, its acquisition and its series, so row 0 is the study and row 2
    // the series.
    ASSERT_EQ(launcher.table()->model()->rowCount(), 3);
    EXPECT_EQ(cell(0, WorklistModel::patientName).data(Qt::AccessibleDescriptionRole).toString(),
              QStringLiteral("Collapse study"));
    // The three images made by record() are counted in the series' comment cell.
    EXPECT_EQ(cell(2, WorklistModel::comment).data().toString(), QStringLiteral("3 slices"));
    EXPECT_EQ(cell(2, WorklistModel::age).data().toString(), QString());
    EXPECT_EQ(cell(2, WorklistModel::modality).data(WorklistModel::chipsRole).toStringList(),
              QStringList{QStringLiteral("CT")});
    // The study's CT and PT are merged into a single chip, PT first, while the series row above
    // has a plain CT chip.
    EXPECT_EQ(cell(0, WorklistModel::modality).data(WorklistModel::chipsRole).toStringList(),
              QStringList{QStringLiteral("PTCT")});
}

TEST_F(LauncherScreen, HeaderClicksSortAndReportSortsNothing)
{
    database.save({record(QStringLiteral("S1"), QStringLiteral("Bob"), QStringLiteral("2024-01-01")),
                   record(QStringLiteral("S2"), QStringLiteral("amy"), QStringLiteral("2023-01-01")),
                   record(QStringLiteral("S3"), QStringLiteral("Cy"), QStringLiteral("2025-01-01"))});
    StudyDatabaseLauncher &launcher = screen();
    QHeaderView *header = launcher.table()->horizontalHeader();
    // Clicks ten pixels inside the left edge of the section, in the coordinates of the header's
    // viewport, and halfway down.
    const auto clickHeader = [&](int column) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 10, header->height() / 2));
    };
    // The arrow of the sorted column, pointing its way; "Report" takes none.
    const auto indicator = [&] { return std::pair{header->sortIndicatorSection(), header->sortIndicatorOrder()}; };
    EXPECT_TRUE(header->isSortIndicatorShown());
    // The order before any click is newest scan first: 2025 (S3), 2024 (S1), 2023 (S2).
    EXPECT_EQ(shownIDs(), (QStringList{QStringLiteral("S3"), QStringLiteral("S1"), QStringLiteral("S2")}));
    EXPECT_EQ(indicator(), std::pair(int(WorklistModel::scanDate), Qt::DescendingOrder));
    // A click here must change neither the rows nor the arrow, so the order and the indicator are
    // both compared with their values before it.
    clickHeader(WorklistModel::report);
    EXPECT_EQ(shownIDs(), (QStringList{QStringLiteral("S3"), QStringLiteral("S1"), QStringLiteral("S2")}));
    EXPECT_EQ(indicator(), std::pair(int(WorklistModel::scanDate), Qt::DescendingOrder));
    clickHeader(WorklistModel::patientName);
    // Case is ignored: amy, Bob, Cy gives S2, S1, S3. A comparison by character code would put the
    // lower-case "amy" last and give S1, S3, S2.
    EXPECT_EQ(shownIDs(), (QStringList{QStringLiteral("S2"), QStringLiteral("S1"), QStringLiteral("S3")}));
    EXPECT_EQ(indicator(), std::pair(int(WorklistModel::patientName), Qt::AscendingOrder));
    // A second click on the same column turns its direction round.
    clickHeader(WorklistModel::patientName);
    EXPECT_EQ(shownIDs(), (QStringList{QStringLiteral("S3"), QStringLiteral("S1"), QStringLiteral("S2")}));
    EXPECT_EQ(indicator(), std::pair(int(WorklistModel::patientName), Qt::DescendingOrder));
    EXPECT_EQ(cell(0, WorklistModel::patientName).data().toString(), QStringLiteral("Cy"));
    // Repeated with another column sorted, to show that the arrow stays where it was and does not
    // merely fall back to the scan date.
    clickHeader(WorklistModel::report);
    EXPECT_EQ(indicator(), std::pair(int(WorklistModel::patientName), Qt::DescendingOrder));
    // The sort is changed here through the state and not by a click, and the arrow has to follow
    // all the same.
    launcher.state().listing().resetSort();
    EXPECT_EQ(indicator(), std::pair(int(WorklistModel::scanDate), Qt::DescendingOrder));
    widgettest::keepArtifact(widgettest::grab(*header), QStringLiteral("launcher-header-sorted.png"));
}

TEST_F(LauncherScreen, ColumnsKeepRoomForTheirWidestUsualValue)
{
    StudyRecord study = record(QStringLiteral("S1"), QStringLiteral("Ann"), QStringLiteral("2024-01-05"));
    study.age = QStringLiteral("066Y");
    database.save({study});
    StudyDatabaseLauncher &launcher = screen();
    // The acquisition row is needed as well, since its scan date carries a time and is therefore
    // wider than the study's plain date.
    launcher.state().listing().toggleExpanded(QStringLiteral("S1"));
    QTableView *table = launcher.table();
    // Comes from the series' 20240503 and 600 minutes, that is ten hours, and not from the study's
    // own date of 5 January.
    ASSERT_EQ(cell(1, WorklistModel::scanDate).data().toString(), QStringLiteral("2024-05-03 \u00b7 10:00"));
    // A column widened far: the others give way down to their minimums.
    QHeaderView *header = table->horizontalHeader();
    // 900 of the launcher's 1100 pixels go to one column, which forces the remaining ones to
    // shrink.
    header->resizeSection(WorklistModel::patientName, 900);
    launcher.tableDividers()->schedule();
    // The widths are adjusted later, not inside schedule(), so they can be measured only when
    // nothing is pending any more.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !launcher.tableDividers()->pending(); }, 5000));
    const QFontMetrics metrics = table->fontMetrics();
    for (const auto &[column, text] : {std::pair{int(WorklistModel::age), QStringLiteral("066Y")},
                                       std::pair{int(WorklistModel::scanDate), QStringLiteral("2024-01-05 \u00b7 08:30")}}) {
        // The cell draws its text between insets of 4 on either side.
        EXPECT_GE(header->sectionSize(column) - 8, metrics.horizontalAdvance(text)) << text.toStdString();
        // The upper bound shows that the column really gave way: without it, a column left far too
        // wide would pass the check above.
        EXPECT_LT(header->sectionSize(column), WorklistModel::width(column).ideal + 60) << "shrunk, as far as it may";
    }
    widgettest::keepArtifact(widgettest::grab(*table->viewport()), QStringLiteral("launcher-narrow-columns.png"));
}

TEST_F(LauncherScreen, AStatusMessageGoesWithTheNextAction)
{
    database.save({record(QStringLiteral("S1"), QStringLiteral("Ann"), QStringLiteral("2024-01-01")),
                   record(QStringLiteral("S2"), QStringLiteral("Bob"), QStringLiteral("2023-01-01"))});
    StudyDatabaseLauncher &launcher = screen();
    QTableView *table = launcher.table();
    // The status line is recognised by its word wrap, as the label that has it. A second wrapping
    // label in the launcher would make this search ambiguous, since the last one found wins.
    QLabel *line = nullptr;
    for (QLabel *label : launcher.findChildren<QLabel *>())
        if (label->wordWrap())
            line = label;
    ASSERT_NE(line, nullptr);
    const QString said = QStringLiteral("Indexed 2 studies.");
    // The keeps member tells whether the message should survive the action. Each action is a
    // function so that cell positions are worked out when it runs, not when the table is built.
    const struct {
        const char *action;
        std::function<void()> act;
        bool keeps;
    } cases[] = {
        {"a row clicked",
         [&] { QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(cell(1, 0)).center()); },
         false},
        {"a key in the search field", [&] { QTest::keyClick(launcher.findChild<QLineEdit *>(), Qt::Key_A); }, false},
        {"a header clicked",
         [&] {
             QHeaderView *header = table->horizontalHeader();
             QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(10, header->height() / 2));
         },
         false},
        {"an arrow step", [&] { QTest::keyClick(table, Qt::Key_Up); }, false},
        {"Shift held alone", [&] { QTest::keyPress(table, Qt::Key_Shift); }, true},
        {"the message's own text clicked", [&] { QTest::mouseClick(line, Qt::LeftButton); }, true},
    };
    // The cases share one screen, so the message is set again before each one. The check that the
    // line is visible makes sure that a message is there to be cleared.
    for (const auto &c : cases) {
        launcher.state().status().setMessage(said);
        ASSERT_TRUE(line->isVisible());
        c.act();
        EXPECT_EQ(launcher.state().status().message().has_value(), c.keeps) << c.action;
        EXPECT_EQ(line->isVisible(), c.keeps) << c.action;
    }
}

TEST_F(LauncherScreen, TheFirstImportedStudyIsScrolledIntoView)
{
    std::vector<StudyRecord> listed;
    // Study dates run through 1 to 28 January 2020 and then start over: i = 29 gives 1 + 29 % 28 =
    // 2, written "02". They all stay later than 1999, which keeps the imported study at the end.
    for (int i = 0; i < 300; ++i)
        listed.push_back(record(QStringLiteral("S%1").arg(i), QStringLiteral("Patient %1").arg(i),
                                QStringLiteral("2020-01-%1").arg(1 + i % 28, 2, 10, QLatin1Char('0'))));
    database.save(listed);
    // The newest scan first: a study of 1999 comes last.
    environment.services.importer = [](const QString &, const StationConfiguration &, std::stop_token,
                                       const ImportProgressReport &) {
        // Returns at once with a single study, in place of the fixture's blocking importer.
        StudyImport imported;
        imported.catalog[QStringLiteral("OLD")] = record(QStringLiteral("OLD"), QStringLiteral("Ann"), QStringLiteral("1999-05-01"));
        return imported;
    };
    StudyDatabaseLauncher &launcher = screen();
    QTableView *table = launcher.table();
    // Starts from the top, 300 rows away from the new study, so that it can only come into view by
    // scrolling.
    table->scrollToTop();
    launcher.importItems({QStringLiteral("/media/import")});
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !launcher.state().status().busy() && table->model()->rowCount() == 301; }, 10000));
    // Row 300 is the last of the 301, counted from zero. The selection is awaited separately, as
    // it may come after the row count has changed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->selectionModel()->isRowSelected(300, {}); }, 5000));
    // Leaves the event loop a moment to finish scrolling before the position is measured.
    QTest::qWait(50);
    // The rectangle is in viewport coordinates, so a row scrolled out of sight lies outside the
    // viewport's own rectangle.
    const QRect shown = table->visualRect(cell(300, 0));
    EXPECT_TRUE(table->viewport()->rect().intersects(shown)) << "the imported study is on screen";
    EXPECT_EQ(launcher.state().status().message(), QStringLiteral("Indexed 1 study."));
}

TEST_F(LauncherScreen, TextPastedIntoACellIsStoredWholeOrRefusedWithAMessage)
{
    database.save({record(QStringLiteral("S1"), QStringLiteral("Ann"), QStringLiteral("2024-01-01"))});
    StudyDatabaseLauncher &launcher = screen();
    QTableView *table = launcher.table();
    const QString limit = MetadataEdit::limitMessage;
    const QString broken = MetadataEdit::brokenTextMessage;
    // 10 000 characters that take 20 000 bytes in UTF-8, so a limit counted in bytes would be
    // noticed.
    const QString accents = QString(10000, QChar(0x00E9));
    // Each of these characters takes two QChars, so the string has a size of 20 480 for 10 240
    // characters. It is accepted while 10 241 plain letters are refused, which shows that the
    // limit counts characters and not UTF-16 units.
    const QString astral = QString::fromUcs4(U"\U0001F4A1").repeated(10240);
    const struct {
        const char *name;
        int column;
        QString pasted;
        std::optional<QString> message; // none: stored as pasted
    } cases[] = {
        {"a comment of 10 000 accented letters", WorklistModel::comment, accents, std::nullopt},
        {"a comment of 10 240 characters beyond the BMP", WorklistModel::comment, astral, std::nullopt},
        {"a comment one character too long", WorklistModel::comment, QString(10241, u'c'), limit},
        {"a study type of 10 000 characters", WorklistModel::studyType, QString(10000, u't'), limit},
        {"a study type of 64 characters", WorklistModel::studyType, QString(64, u't'), std::nullopt},
        {"control characters", WorklistModel::comment, QStringLiteral("line one\tline two\u0007"), limit},
        {"a lone surrogate", WorklistModel::comment, QStringLiteral("bad ") + QChar(0xD800), broken},
    };
    for (const auto &c : cases) {
        // Reads the edited field afresh from the database, picking it by the column of the case.
        const auto stored = [&] {
            const StudyRecord &study = database.worklist().front();
            return c.column == WorklistModel::comment ? study.comment : study.studyType();
        };
        // A refused text must leave the earlier value alone. For the comment that is one character
        // too long, this is the long text stored by the case before it.
        const QString before = stored();
        table->edit(cell(0, c.column));
        // Opening the editor gives it the focus, which is how it is found here.
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr) << c.name;
        // The paste has to replace what earlier cases stored, not add to it.
        editor->selectAll();
        QApplication::clipboard()->setText(c.pasted);
        QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
        // Separates the two places where text could get lost: the editor has to hold everything,
        // so that a refusal is decided on the whole text. Even the 20 480 QChars fit within
        // QLineEdit's default maximum of 32 767.
        EXPECT_EQ(editor->text(), c.pasted) << c.name << ": the editor cut nothing";
        QTest::keyClick(editor, Qt::Key_Return);
        // The view removes a closed editor through the event loop, so its end has to be awaited.
        ASSERT_TRUE(QTest::qWaitFor([&] { return table->viewport()->findChild<QLineEdit *>() == nullptr; }, 5000));
        database.finishSaving();
        // An accepted text must leave no message. The 64-character study type follows a refused
        // one, so it also shows that the old message has gone.
        EXPECT_EQ(launcher.state().status().message(), c.message) << c.name;
        // A case with a message expects the old value, one without expects the pasted text in
        // full.
        EXPECT_EQ(stored(), c.message ? before : c.pasted) << c.name;
    }
    // The catalogue file holds the long texts whole, as Python reads it.
    const dicomtest::ToolResult read = dicomtest::runTool(
        QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import json,sys; r=json.load(open(sys.argv[1],encoding='utf-8'))[0]; "
                        "print(len(r['comment']), r['comment'][:1] == '\\U0001F4A1', len(r['typeOverride']))"),
         database.file()});
    ASSERT_EQ(read.exitCode, 0) << read.output.toStdString();
    // Python's len counts code points, hence 10240 and not 20480. The comments tried after that
    // one were refused, so it is still the one in the file, next to the accepted study type of 64
    // letters.
    EXPECT_EQ(read.output.trimmed(), QStringLiteral("10240 True 64"));
}

TEST_F(LauncherScreen, TheReturnThatEndsAnEditLaunchesNothing)
{
    int launched = 0;
    // Replaced before screen() builds the launcher. It only counts the calls and never reports an
    // import back.
    environment.services.studyLoader = [&launched](const StudyRecord &, QObject *, std::function<void(StudyImport)>) {
        ++launched;
    };
    database.save({record(QStringLiteral("S1"), QStringLiteral("Ann"), QStringLiteral("2024-01-01"))});
    StudyDatabaseLauncher &launcher = screen();
    QTableView *table = launcher.table();
    // With the row selected, a Return that reaches the table would launch S1, so the check below
    // has something to catch.
    table->selectRow(0);
    table->setFocus();
    table->edit(cell(0, WorklistModel::comment));
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, QStringLiteral("seen"));
    // Return ends the edit; held down, it repeats onto the table once the editor is gone.
    QTest::keyPress(editor, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->viewport()->findChild<QLineEdit *>() == nullptr; }, 5000));
    // The last argument marks the event as an auto-repeat, which is how a held key differs from a
    // new press. It is sent to the table because the editor that had the focus is gone.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(table, &repeat);
    // Letting go ends the held key, so that the next Return counts as a press of its own.
    QTest::keyRelease(table, Qt::Key_Return);
    EXPECT_EQ(launched, 0) << "the key that ended the edit launched the study";
    // The typed text has to be kept as well: ending the edit must not discard it.
    EXPECT_EQ(database.worklist().front().comment, QStringLiteral("seen"));
    // A Return of its own launches.
    QTest::keyClick(table, Qt::Key_Return);
    EXPECT_EQ(launched, 1);
}

TEST_F(LauncherScreen, EveryKeystrokeOfACommentIsWrittenAndTheEditorStays)
{
    database.save({record(QStringLiteral("S1"), QStringLiteral("Ann"), QStringLiteral("2024-01-01"))});
    StudyDatabaseLauncher &launcher = screen();
    QTableView *table = launcher.table();
    table->setCurrentIndex(cell(0, WorklistModel::comment));
    table->edit(cell(0, WorklistModel::comment));
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->placeholderText(), QStringLiteral("Add comment"));
    // Attached once the editor is open, so it counts nothing but the changes made by typing.
    QSignalSpy writes(&database, &StudyDatabase::recordsChanged);
    QTest::keyClicks(editor, QStringLiteral("abc"));
    // One change for each of the three letters, before any Return.
    EXPECT_EQ(writes.count(), 3);
    EXPECT_EQ(database.worklist().front().comment, QStringLiteral("abc"));
    // The records change under an open editor here. If the table rebuilt its rows in answer, the
    // editor would lose its focus or its cursor position, or be closed.
    EXPECT_EQ(QApplication::focusWidget(), editor);
    EXPECT_EQ(editor->cursorPosition(), 3);
    EXPECT_EQ(table->viewport()->findChild<QLineEdit *>(), editor) << "the editor stays open";
}

TEST_F(LauncherScreen, TheLaunchTileFollowsTheSelection)
{
    database.save({record(QStringLiteral("S1"), QStringLiteral("Ann"), QStringLiteral("2024-01-01")),
                   record(QStringLiteral("S2"), QStringLiteral("Bob"), QStringLiteral("2023-01-01"))});
    StudyDatabaseLauncher &launcher = screen();
    launcher.state().listing().toggleExpanded(QStringLiteral("S1"));
    // S1, its acquisition, its series, S2.
    ASSERT_EQ(launcher.table()->model()->rowCount(), 4);
    LauncherTile *launch = launcher.header().tile(QStringLiteral("Launch"));
    // Rows 0 and 3 are the studies, row 1 the acquisition, row 2 the series of S1. A single row of
    // whatever kind can be launched, and so can both studies together; a study mixed with rows
    // from below it cannot, nor can an empty selection.
    const struct {
        QList<int> rows;
        bool enabled;
    } cases[] = {{{}, false}, {{2}, true}, {{0, 3}, true}, {{0, 1}, false}, {{0, 2, 3}, false}, {{1}, true}};
    for (const auto &c : cases) {
        select(c.rows);
        EXPECT_EQ(launch->isEnabled(), c.enabled) << c.rows.size();
    }
    launcher.state().status().setBusy(true);
    select({2});
    EXPECT_FALSE(launch->isEnabledTo(&launcher) && launcher.header().tile(QStringLiteral("Import"))->isEnabledTo(&launcher)
                 && launcher.table()->isEnabled());
    EXPECT_FALSE(launcher.header().tile(QStringLiteral("Help"))->isEnabled());
    launcher.state().status().setBusy(false);
}

TEST_F(LauncherScreen, CtrlOOpensThePanelOnlyOutsideTextFields)
{
    StudyDatabaseLauncher &launcher = screen();
    // Written to the standard defaults and not to the fixture's own, since that is where the start
    // folder of the panel is read from.
    UserDefaults::standard().setString(QString::fromLatin1(ImportFolder::lastFolderKey), folder.path());
    launcher.table()->setFocus();
    QTest::keyClick(launcher.table(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(chooser->asked, 1);
    EXPECT_EQ(chooser->startedIn, QDir::cleanPath(folder.path())) << "the panel opens where the last import was chosen";
    // A press without its release, followed by an auto-repeat: the count goes from 1 to 2 for the
    // press and stays there for the repeat.
    QTest::keyEvent(QTest::Press, launcher.table(), Qt::Key_O, Qt::ControlModifier, -1);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_O, Qt::ControlModifier, QString(), true);
    QApplication::sendEvent(launcher.table(), &repeat);
    EXPECT_EQ(chooser->asked, 2) << "a held key opens it once";
    QTest::keyClick(launcher.table(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(chooser->asked, 2);
    auto *search = launcher.findChild<QLineEdit *>();
    // With the focus in a text field the shortcut must not open the panel.
    search->setFocus();
    QTest::keyClick(search, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(chooser->asked, 2);
    // The focus returns to the table first, so that being busy is the only thing left to hold the
    // shortcut back.
    launcher.table()->setFocus();
    launcher.state().status().setBusy(true);
    QTest::keyClick(launcher.table(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(chooser->asked, 2);
    launcher.state().status().setBusy(false);
}

TEST_F(LauncherScreen, AnImportShowsItsProgressAndCancels)
{
    // Two items, so that the progress label has a position to show, "first (1 of 2)", with the
    // folder's last path part as the name.
    chooser->answer = {folder.filePath(QStringLiteral("first")), folder.filePath(QStringLiteral("second"))};
    StudyDatabaseLauncher &launcher = screen();
    launcher.header().tile(QStringLiteral("Import"))->click();
    // Blocks this thread until the importer has begun, which works because the import runs on
    // another one. After this the importer waits on release, and the screen can be examined at
    // leisure.
    started.get_future().wait();
    auto *bar = launcher.findChild<QProgressBar *>(QStringLiteral("importProgress"));
    ASSERT_NE(bar, nullptr);
    // The bar runs to 1000, so 5 of 10 becomes 500. The wait also processes the events that bring
    // the report to the screen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() == 1000 && bar->value() == 500; }));
    EXPECT_TRUE(bar->isVisible());
    QPushButton *cancel = nullptr;
    for (QPushButton *button : launcher.findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("Cancel"))
            cancel = button;
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(cancel->isVisible());
    EXPECT_TRUE(cancel->isEnabled());
    bool named = false;
    for (const QLabel *label : launcher.findChildren<QLabel *>())
        named = named || label->text() == QStringLiteral("first (1 of 2)");
    EXPECT_TRUE(named);
    // Cancel comes before the release. The other way round, the importer could wake before the
    // stop was requested and return normally instead of throwing Cancelled.
    QTest::mouseClick(cancel, Qt::LeftButton);
    release.set_value();
    // Cancelling only asks for a stop; the launcher remains busy until the importer has ended and
    // its result has arrived through the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !launcher.state().status().busy(); }));
    EXPECT_EQ(launcher.state().status().message(), QStringLiteral("Import cancelled."));
    EXPECT_FALSE(bar->isVisible());
}

} // namespace
