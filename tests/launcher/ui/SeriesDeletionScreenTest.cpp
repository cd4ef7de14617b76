// Ctrl+Backspace on the launcher screen (offscreen) while the series preview
// shows a selected series: "Remove series from the database?" for that
// series when it belongs to the one selected study, else the studies'
// confirmation; "Delete Series" takes it out of the catalogue.

#include "LauncherScreenFixture.h"
#include "launcher/LauncherDeleting.h"
#include "launcher/LauncherState.h"
#include "launcher/SeriesPreviewState.h"
#include "launcher/ui/LauncherSeriesPreview.h"
#include "launcher/ui/LauncherSheets.h"
#include "launcher/ui/SeriesPreviewCard.h"
#include "launcher/ui/StudyDatabaseLauncher.h"
#include "launcher/ui/WorklistTable.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Builds a study whose series hold one image each. Study "a" with series "2" gets the file
// "/studies/a/2.dcm", entered both in the series' images and in the record's file set so that the
// two agree. These are paths only; no file is written here.
StudyRecord studyWithSeries(const QString &id, const QString &date, const QStringList &seriesIDs)
{
    StudyRecord record;
    record.id = id;
    record.patient = QStringLiteral("Patient ") + id;
    record.date = date;
    record.folder = QStringLiteral("/studies/") + id;
    SeriesTable table;
    for (const QString &seriesID : seriesIDs) {
        SeriesIndex series;
        series.id = seriesID;
        series.name = QStringLiteral("Series ") + seriesID;
        series.modality = QStringLiteral("CT");
        const QString file = record.folder + QLatin1Char('/') + seriesID + QStringLiteral(".dcm");
        series.images.insert(file, SeriesIndex::Instance{file, 1, 1});
        record.files.insert(file);
        table.insert(seriesID, series);
    }
    // The table is filled first and handed to the record in one piece, after its last series is
    // in.
    record.series = table;
    return record;
}

// Looks a button up by its exact text and gives nullptr if there is none, or if the match is not a
// QPushButton.
QPushButton *alertButton(QMessageBox *alert, const QString &text)
{
    for (QAbstractButton *button : alert->buttons())
        if (button->text() == text)
            return qobject_cast<QPushButton *>(button);
    return nullptr;
}

// Shows a launcher with two studies and waits for both rows, so that the tests can select a study
// and expect its series in the preview. The selection in the worklist and the one in the preview
// are separate states, and the tests set them to agree or to differ.
class SeriesDeletionScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.launcher.get()));
        ASSERT_TRUE(QTest::qWaitFor([this] { return launcher().table()->model()->rowCount() == 2; }, 5000));
    }

    StudyDatabaseLauncher &launcher() { return *screen.launcher; }

    // Sends the keys to the worklist table. The window is activated again each time because an
    // alert closed earlier may have been the active one, and focus needs an active window.
    void pressCtrlBackspace()
    {
        launcher().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&launcher()));
        launcher().table()->setFocus();
        QTest::keyClick(launcher().table(), Qt::Key_Backspace, Qt::ControlModifier);
    }

    // Study a has two series, so one can be removed while the study remains. Study b has series 3,
    // which serves as a series outside the selected study.
    launcherscreen::ShownLauncher screen{{studyWithSeries(QStringLiteral("a"), QStringLiteral("2024-02-01"),
                                                          {QStringLiteral("1"), QStringLiteral("2")}),
                                          studyWithSeries(QStringLiteral("b"), QStringLiteral("2024-01-01"),
                                                          {QStringLiteral("3")})}};
};

} // namespace

TEST_F(SeriesDeletionScreen, CtrlBackspaceAsksToRemoveThePreviewedSeriesAndDeleteSeriesRemovesIt)
{
    // The selection is set through the state, not by a click, and the preview follows at once:
    // both cards of study a are there on the next line.
    launcher().state().listing().setSelection({QStringLiteral("a")});
    LauncherSeriesPreview *preview = launcher().seriesPreview();
    ASSERT_EQ(preview->cards().size(), 2u);
    // Clicking the card makes series 2 the preview's selected series, and that turns the following
    // key press into a request about the series.
    QTest::mouseClick(preview->card(QStringLiteral("2")), Qt::LeftButton);
    pressCtrlBackspace();
    QMessageBox *alert = launcher().sheets().seriesAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("Remove series from the database?"));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("Series 2"));
    // The question about the series takes the place of the one about studies, so only one of the
    // two may be presented.
    EXPECT_FALSE(launcher().state().deleting().deletePresented());
    QPushButton *remove = alertButton(alert, QStringLiteral("Delete Series"));
    ASSERT_NE(remove, nullptr);
    EXPECT_NE(alertButton(alert, QStringLiteral("Cancel")), nullptr);
    remove->click();
    QTRY_VERIFY(launcher().sheets().seriesAlert() == nullptr);
    // After the removal neither the pending request nor the preview's selection may still name the
    // series that is gone.
    EXPECT_FALSE(launcher().previewState().pendingSeries().has_value());
    EXPECT_FALSE(launcher().previewState().selection().seriesID().has_value());
    // The cards are rebuilt some time after the alert closes, so their number is polled. Going
    // from two to one shows that series 1 survived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->cards().size() == 1; }, 5000));
    EXPECT_EQ(preview->cards().front()->series().id, QStringLiteral("1"));
    // The previewed record is checked as well as the cards, so the series has left the study's
    // data and not merely the screen.
    const std::optional<StudyRecord> remaining = launcher().previewState().previewedStudy();
    ASSERT_TRUE(remaining.has_value());
    EXPECT_FALSE(remaining->series->contains(QStringLiteral("2")));
}

TEST_F(SeriesDeletionScreen, ASeriesOfAnotherStudyLeavesCtrlBackspaceToTheStudies)
{
    launcher().state().listing().setSelection({QStringLiteral("a")});
    // The preview's selection names a series of study b.
    launcher().previewState().selection().select(QStringLiteral("b"), QStringLiteral("3"));
    pressCtrlBackspace();
    EXPECT_EQ(launcher().sheets().seriesAlert(), nullptr);
    QMessageBox *alert = launcher().sheets().deleteAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("Delete study from the database?"));
    // The study alert is dismissed and awaited before the next key press, so that the second half
    // starts with no alert open.
    alert->reject();
    QTRY_VERIFY(launcher().sheets().deleteAlert() == nullptr);

    // "Cancel" on the series alert keeps the series.
    launcher().previewState().selection().select(QStringLiteral("a"), QStringLiteral("1"));
    pressCtrlBackspace();
    QMessageBox *series = launcher().sheets().seriesAlert();
    ASSERT_NE(series, nullptr);
    alertButton(series, QStringLiteral("Cancel"))->click();
    QTRY_VERIFY(launcher().sheets().seriesAlert() == nullptr);
    // Cancel clears the pending request just as a removal does, but both cards stay.
    EXPECT_FALSE(launcher().previewState().pendingSeries().has_value());
    EXPECT_EQ(launcher().seriesPreview()->cards().size(), 2u);
}
