// The launcher of the application's real window (Xvfb) over a catalogue of
// 12 000 studies, generated as records rather than imported: text typed into
// the Comment and Study Type cells at a brisk and at a slow pace is stored as
// typed (Studies.json read back by Python), the Return that ends an edit
// launches nothing, and the sorted column shows its arrow. The grab is kept as
// artifacts/launcher-12000.png in the build folder.

#include "TestPaths.h"
#include "app/ui/StudySession.h"
#include "app/ui/TarnwellApp.h"
#include "app/ui/ViewerWindow.h"
#include "app/ui/Workstation.h"
#include "catalog/StudyRecord.h"
#include "database/StudyDatabase.h"
#include "launcher/LauncherState.h"
#include "launcher/ui/StudyDatabaseLauncher.h"
#include "launcher/ui/WorklistModel.h"
#include "launcher/ui/WorklistTable.h"
#include "support/SyntheticStudies.h"
#include "support/WidgetApplication.h"
#include "workspace/Workspace.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QStyleHints>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace launcherscale {

constexpr int studyCount = 12000;

QString artifactsFolder()
{
    const QString artifacts = QDir(QStringLiteral(TARNWELL_BUILD_DIR)).filePath(QStringLiteral("artifacts"));
    QDir().mkpath(artifacts);
    return artifacts;
}

// The database folder of the temporary home, holding the generated catalogue.
bool writeCatalogue(const QTemporaryDir &home, const std::vector<StudyRecord> &records)
{
    const QString folder = home.filePath(QStringLiteral("Database"));
    QFile file(QDir(folder).filePath(QStringLiteral("Studies.json")));
    return QDir().mkpath(folder) && file.open(QIODevice::WriteOnly)
        && file.write(StudyRecord::encodeCatalogue(records)) > 0;
}

// One member of one study as Python's json module reads the written catalogue.
QString storedMember(const QString &catalogue, const QString &studyID, const QString &member)
{
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json,sys\n"
                                 "records = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                                 "value = next(r for r in records if r['id'] == sys.argv[2]).get(sys.argv[3])\n"
                                 "sys.stdout.buffer.write(json.dumps(value).encode('utf-8'))\n"),
                  catalogue, studyID, member});
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        return QStringLiteral("<python failed: %1>").arg(QString::fromUtf8(python.readAllStandardError()));
    return QString::fromUtf8(python.readAllStandardOutput());
}

QLineEdit *openEditor(const QTableView &table)
{
    return table.viewport()->findChild<QLineEdit *>();
}

// Clicks the cell twice, as a user starts editing it: the first click selects
// the row, the second one (slower than a double-click) opens the editor.
QLineEdit *editCell(QTableView &table, int row, int column)
{
    const QModelIndex index = table.model()->index(row, column);
    table.scrollTo(index);
    const QPoint centre = table.visualRect(index).center();
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, centre);
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 150);
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, centre);
    (void)QTest::qWaitFor([&] { return openEditor(table) != nullptr; }, 5000);
    return openEditor(table);
}

class LauncherScale : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        widgettest::useTemporaryHome(home);
        ASSERT_TRUE(writeCatalogue(home, syntheticStudies(studyCount)));
        // The application reads the catalogue of the home's database folder when it starts.
        application = std::make_unique<TarnwellApp>();
        window = application->newWindow();
        window->resize(1400, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        launcher = qobject_cast<StudyDatabaseLauncher *>(window->session().workstation().currentScreen());
        ASSERT_NE(launcher, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return launcher->table()->model()->rowCount() == studyCount; }, 60000));
    }

    // Types the text into the cell of the row at the pace given, ends the
    // edit with Return and returns what the catalogue file then holds.
    QString typeInto(int row, int column, const QString &text, int millisecondsPerKey)
    {
        QTableView &table = *launcher->table();
        const QString studyID = launcher->state().listing().rowList()[std::size_t(row)].record().id;
        QLineEdit *editor = editCell(table, row, column);
        if (!editor)
            return QStringLiteral("<no editor>");
        // One key every so many milliseconds: pressed and let go at once, then
        // the wait (QTest's own delay would wait before the release as well).
        for (const QChar c : text) {
            QTest::keyClick(editor, c.toLatin1());
            QTest::qWait(millisecondsPerKey);
        }
        QTest::keyClick(editor, Qt::Key_Return);
        (void)QTest::qWaitFor([&] { return openEditor(table) == nullptr; }, 5000);
        QTest::qWait(200);
        EXPECT_EQ(window->session().workstation().currentScreen(), launcher.data()) << "Return launched the study";
        EXPECT_FALSE(launcher->state().status().busy());
        launcher->state().database().finishSaving();
        const QString member = column == WorklistModel::comment ? QStringLiteral("comment")
                                                                : QStringLiteral("typeOverride");
        return storedMember(launcher->state().database().file(), studyID, member);
    }

    static QString json(const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

    QTemporaryDir home;
    std::unique_ptr<TarnwellApp> application;
    ViewerWindow *window = nullptr;
    QPointer<StudyDatabaseLauncher> launcher;
};

TEST_F(LauncherScale, TypedCellTextIsStoredAsTyped)
{
    // Forty characters each: letters of both cases, blanks, digits, punctuation.
    const QString brisk = QStringLiteral("Restaging after cycle 4, lesion seg VIII");
    const QString slow = QStringLiteral("abcdefghij klmnop QRSTUV 0123456789 wxyz");
    ASSERT_EQ(brisk.size(), 40);
    ASSERT_EQ(slow.size(), 40);
    EXPECT_EQ(typeInto(3, WorklistModel::comment, brisk, 20).toStdString(), json(brisk).toStdString());
    EXPECT_EQ(typeInto(5, WorklistModel::studyType, brisk, 20).toStdString(), json(brisk).toStdString());
    EXPECT_EQ(typeInto(8, WorklistModel::comment, slow, 300).toStdString(), json(slow).toStdString());
    EXPECT_EQ(typeInto(13, WorklistModel::studyType, slow, 300).toStdString(), json(slow).toStdString());
}

TEST_F(LauncherScale, EveryColumnSortsWithItsArrowAndTheSearchAndArrowsFollow)
{
    QTableView &table = *launcher->table();
    QHeaderView &header = *table.horizontalHeader();
    // Every sortable column in turn, left to right, as a user clicks them.
    for (int column = 0; column < WorklistModel::columns; ++column) {
        if (!WorklistModel::sortKey(column))
            continue;
        QTest::mouseClick(header.viewport(), Qt::LeftButton, {},
                          QPoint(header.sectionViewportPosition(column) + header.sectionSize(column) / 2,
                                 header.height() / 2));
        EXPECT_EQ(header.sortIndicatorSection(), column);
        EXPECT_EQ(header.sortIndicatorOrder(), Qt::AscendingOrder);
        EXPECT_EQ(launcher->state().listing().sort().front().key, *WorklistModel::sortKey(column));
    }
    EXPECT_EQ(launcher->state().listing().sort().size(), 8u) << "every column's key is in the order";
    EXPECT_EQ(table.model()->rowCount(), studyCount);

    // The search narrows the list key by key: "Smith 1" lists Smith 1, 1x, 1xx, …
    QLineEdit *search = launcher->findChild<QLineEdit *>();
    ASSERT_NE(search, nullptr);
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("Smith 11"), Qt::NoModifier, 20);
    ASSERT_TRUE(QTest::qWaitFor([&] { return table.model()->rowCount() < studyCount; }, 5000));
    for (int row = 0; row < table.model()->rowCount(); ++row)
        ASSERT_TRUE(table.model()->index(row, WorklistModel::patientName).data().toString().startsWith(
            QStringLiteral("Smith 11")));
    EXPECT_GT(table.model()->rowCount(), 1);

    // The arrows step through the rows, the preview's study following.
    table.setFocus();
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, table.visualRect(table.model()->index(0, 3)).center());
    for (int step = 0; step < 5; ++step)
        QTest::keyClick(&table, Qt::Key_Down, Qt::NoModifier, 20);
    const QString stepped = launcher->state().listing().rowList()[5].record().id;
    EXPECT_EQ(launcher->state().listing().selection(), QSet<QString>{stepped});
    EXPECT_EQ(launcher->state().listing().focusedStudy(), stepped);
    QTest::qWait(100);
    window->grab().save(QDir(artifactsFolder()).filePath(QStringLiteral("launcher-12000.png")));
}

} // namespace launcherscale
