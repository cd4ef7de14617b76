/*
 * Drives an export from the selected studies to the status message, with a scripted chooser and a
 * recording exporter in place of the folder dialog and the file writing. A test sets the
 * selection, opens the popover from the header and clicks an entry; the chooser notes the request
 * and answers with a folder, and the exporter notes which studies and series reached it. Tests
 * that export wait for the launcher to stop being busy before they read those records. The last
 * test needs no launcher and inspects the folder dialog itself.
 */
#include "LauncherScreenFixture.h"

#include "launcher/LauncherListing.h"
#include "launcher/LauncherState.h"
#include "launcher/LauncherStatus.h"
#include "launcher/SeriesDetails.h"
#include "launcher/SeriesPreviewState.h"
#include "launcher/ui/ExportPanel.h"
#include "launcher/ui/ExportPopover.h"
#include "launcher/ui/LauncherHeader.h"
#include "launcher/ui/LauncherTile.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QTemporaryDir>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Answers at once with a fixed folder, so no dialog blocks the test, and keeps each request so
// that a test can check what was offered or that nothing was asked.
class ScriptedPanel final : public ExportDestinationChooser
{
public:
    std::optional<ExportDestination> choose(const Request &request) override
    {
        requests.push_back(request);
        return ExportDestination{QStringLiteral("/exports"), false};
    }
    std::vector<Request> requests;
};

// One call of the exporter reduced to ids; series stays empty when whole studies are exported.
struct Exported {
    std::vector<QString> studies;
    std::optional<QString> series;
};

StudyRecord studyWithSeries(const QString &id, const QString &patient, const QString &seriesName)
{
    StudyRecord record;
    record.id = id;
    record.patient = patient;
    record.folder = QStringLiteral("/studies/") + id;
    SeriesIndex series;
    series.id = id + QStringLiteral(".1");
    series.name = seriesName;
    series.modality = QStringLiteral("PT");
    // The key is "1#" followed by the image's path, for example "1#/studies/1.2.1/1.dcm"; the same
    // path is repeated in the image entry and in the record's file list.
    series.images.insert(QStringLiteral("1#/studies/") + id + QStringLiteral("/1.dcm"),
                         {QStringLiteral("/studies/") + id + QStringLiteral("/1.dcm"), 1, 1});
    record.series = SeriesTable{{series.id, series}};
    record.files = {QStringLiteral("/studies/") + id + QStringLiteral("/1.dcm")};
    record.modalities = {QStringLiteral("PT")};
    return record;
}

struct ExportScreen : ::testing::Test {
    // The services have to be complete before the launcher is built from them. The panel and
    // longName already exist here, because member initializers run before the constructor body.
    ExportScreen()
    {
        LauncherServices services;
        services.exportChooser = panel;
        services.exporter = [this](const std::vector<StudyRecord> &records, const QString &, const std::set<Tag> &,
                                   const std::optional<SeriesIndex> &series, bool, std::stop_token,
                                   const DatabaseFiles::ExportProgressReport &) {
            Exported call;
            for (const StudyRecord &record : records)
                call.studies.push_back(record.id);
            if (series)
                call.series = series->id;
            exported.push_back(call);
            // Only the last part of this path shows up in the status message, which a test below
            // compares as "Exported to DICOM Export 0123ABCD".
            return QStringLiteral("/exports/DICOM Export 0123ABCD");
        };
        shown = std::make_unique<launcherscreen::ShownLauncher>(
            std::vector<StudyRecord>{studyWithSeries(QStringLiteral("1.2.1"), QStringLiteral("Doe"), longName),
                                     studyWithSeries(QStringLiteral("1.2.2"), QStringLiteral("Roe"),
                                                     QStringLiteral("CT"))},
            services);
        launcher = shown->launcher.get();
        // The rows may arrive after construction, so tests start only once both studies are
        // listed. EXPECT is used because ASSERT returns from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(QTest::qWaitFor([this] { return launcher->state().listing().studyRows().size() == 2; }, 10000));
    }

    // Toggles rather than opens, so call it only while the popover is closed and with a selection
    // that enables the tile. The result can be null, which callers assert on before using it.
    ExportPopover *openPopover()
    {
        LauncherTile *tile = launcher->header().tile(QStringLiteral("Export"));
        EXPECT_NE(tile, nullptr);
        EXPECT_TRUE(tile && tile->isEnabled());
        launcher->header().toggleExportPopover();
        return launcher->header().exportPopover();
    }

    // Returns true at once when nothing is running, so it proves no export by itself; call it
    // after the click and check the recorded calls as well.
    bool exportEnded()
    {
        return QTest::qWaitFor([this] { return !launcher->state().status().busy(); }, 10000);
    }

    // Long enough to overflow two lines of the popover, which forces the shortened label that one
    // test checks.
    const QString longName = QStringLiteral(
        "PET WB Static Attenuation Corrected Iterative Reconstruction With Point Spread Function Modelling "
        "And Time Of Flight Fused With Low Dose Computed Tomography For Localisation Only");
    std::shared_ptr<ScriptedPanel> panel = std::make_shared<ScriptedPanel>();
    std::vector<Exported> exported;
    // Declared after the panel and the recorded calls, so it is destroyed before them; the
    // exporter inside it writes to this fixture.
    std::unique_ptr<launcherscreen::ShownLauncher> shown;
    StudyDatabaseLauncher *launcher = nullptr;
};

} // namespace

TEST_F(ExportScreen, TheTileNeedsAStudyAndASecondPressCloses)
{
    EXPECT_FALSE(launcher->header().tile(QStringLiteral("Export"))->isEnabled());
    launcher->state().listing().setSelection({QStringLiteral("1.2.1")});
    ExportPopover *popover = openPopover();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->isVisible());
    launcher->header().toggleExportPopover();
    // The popover may outlive the toggle call for a moment, hence the wait for the pointer to
    // become null.
    EXPECT_TRUE(QTest::qWaitFor([this] { return launcher->header().exportPopover() == nullptr; }, 5000));
}

TEST_F(ExportScreen, TwoStudiesGetTheStudyEntriesOnly)
{
    launcher->state().listing().setSelection({QStringLiteral("1.2.1"), QStringLiteral("1.2.2")});
    ExportPopover *popover = openPopover();
    ASSERT_NE(popover, nullptr);
    // With two studies selected there is no single series to name, so both the label and the
    // series entry are absent.
    EXPECT_EQ(popover->seriesName(), nullptr);
    EXPECT_EQ(popover->entry(QStringLiteral("Export Selected Series as DICOM…")), nullptr);
    QTest::mouseClick(popover->entry(QStringLiteral("Export Entire Study as DICOM…")), Qt::LeftButton);
    ASSERT_TRUE(exportEnded());
    EXPECT_EQ(launcher->header().exportPopover(), nullptr);
    ASSERT_EQ(panel->requests.size(), 1u);
    EXPECT_TRUE(panel->requests.front().offerArchive);
    ASSERT_EQ(exported.size(), 1u);
    EXPECT_EQ(exported.front().studies.size(), 2u);
    EXPECT_FALSE(exported.front().series);
    EXPECT_EQ(launcher->state().status().message(), QStringLiteral("Exported to DICOM Export 0123ABCD"));
}

TEST_F(ExportScreen, TheSeriesChosenInThePreviewIsOfferedOnTwoLinesAtMost)
{
    launcher->state().listing().setSelection({QStringLiteral("1.2.1")});
    // Selecting the study alone is not what this test is about: the series has to be chosen in the
    // preview before the popover opens.
    launcher->previewState().selection().select(QStringLiteral("1.2.1"), QStringLiteral("1.2.1.1"));
    ExportPopover *popover = openPopover();
    ASSERT_NE(popover, nullptr);
    ASSERT_NE(popover->seriesName(), nullptr);
    QLabel *name = popover->seriesName();
    // Plain text keeps a series name containing angle brackets from being rendered as markup.
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_TRUE(name->text().endsWith(QStringLiteral("…")));
    // Two pixels of slack are allowed: with a line spacing of 15 the limit is 32, while a third
    // line would need about 45.
    EXPECT_LE(name->heightForWidth(name->width()), name->fontMetrics().lineSpacing() * 2 + 2);
    EXPECT_GT(name->heightForWidth(name->width()), name->fontMetrics().lineSpacing()) << "two lines are used";
    QTest::mouseClick(popover->entry(QStringLiteral("Export Selected Series as DICOM…")), Qt::LeftButton);
    ASSERT_TRUE(exportEnded());
    ASSERT_EQ(exported.size(), 1u);
    EXPECT_EQ(exported.front().studies, std::vector<QString>{QStringLiteral("1.2.1")});
    EXPECT_EQ(exported.front().series, QStringLiteral("1.2.1.1"));
    EXPECT_FALSE(panel->requests.front().offerArchive);
}

// The preview's "Export Series to DICOM…" takes the export road with that series.
TEST_F(ExportScreen, ThePreviewsSeriesActionExportsThatSeries)
{
    std::optional<StudyRecord> record;
    // Rows that carry a series are passed over, leaving the study's own row; its record is copied
    // so that it can be used after the loop.
    for (const LauncherRow &row : launcher->state().listing().rowList())
        if (!row.series && row.record().id == QStringLiteral("1.2.1"))
            record = row.record();
    ASSERT_TRUE(record && record->series);
    // The iterator points into the copied record, which therefore has to stay unchanged until the
    // call below.
    const auto series = record->series->constFind(QStringLiteral("1.2.1.1"));
    ASSERT_NE(series, record->series->constEnd());
    launcher->performSeriesAction(SeriesPreviewAction::dicom, *record, *series);
    ASSERT_TRUE(exportEnded());
    ASSERT_EQ(exported.size(), 1u);
    EXPECT_EQ(exported.front().studies, std::vector<QString>{QStringLiteral("1.2.1")});
    EXPECT_EQ(exported.front().series, QStringLiteral("1.2.1.1"));
}

// The selection is emptied while the popover is already open, so the click finds nothing to
// export: it closes the popover without asking for a folder, starting work or leaving a message.
TEST_F(ExportScreen, AnEmptySelectionMakesTheStudyEntriesOnlyClose)
{
    launcher->state().listing().setSelection({QStringLiteral("1.2.1")});
    ExportPopover *popover = openPopover();
    ASSERT_NE(popover, nullptr);
    launcher->state().listing().setSelection({});
    QTest::mouseClick(popover->entry(QStringLiteral("Export Entire Study as DICOM…")), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([this] { return launcher->header().exportPopover() == nullptr; }, 5000));
    EXPECT_TRUE(panel->requests.empty());
    EXPECT_FALSE(launcher->state().status().busy());
    EXPECT_FALSE(launcher->state().status().message());
}

TEST(ExportPanelDialog, FoldersOnlyWithTheArchiveChoiceForSeveralStudies)
{
    // No fixture builds a launcher here, so the application that widgets require has to be created
    // first.
    widgettest::ensureApplication();
    QTemporaryDir start;
    ASSERT_TRUE(start.isValid());
    for (const bool several : {false, true}) {
        SCOPED_TRACE(several ? "several studies" : "one study");
        // The dialog gets no parent, so the unique_ptr is its only owner.
        const std::unique_ptr<QFileDialog> dialog(ExportPanel::makeDialog({start.path(), several}, nullptr));
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        // Qt's own dialog is a widget tree, which is what lets the added combo box be found as a
        // child below.
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("Export here"));
        EXPECT_EQ(QDir(dialog->directory()).absolutePath(), QDir(start.path()).absolutePath());
        const auto *choice = dialog->findChild<QComboBox *>(QString::fromLatin1(ExportPanel::archiveChoiceName));
        // The choice must exist exactly when several studies are exported, so a missing box and a
        // superfluous one both fail.
        ASSERT_EQ(choice != nullptr, several);
        if (choice) {
            ASSERT_EQ(choice->count(), 2);
            EXPECT_EQ(choice->itemText(0), QStringLiteral("Patient folders"));
            EXPECT_EQ(choice->itemText(1), QStringLiteral("ZIP archive of patient folders"));
            EXPECT_EQ(choice->currentIndex(), 0);
            // The dialog is never shown, so isVisible() would be false in any case; isHidden()
            // tells whether the box was hidden explicitly.
            EXPECT_FALSE(choice->isHidden());
        }
    }
}
