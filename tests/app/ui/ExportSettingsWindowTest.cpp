// The export settings column in the real window: a generated PET/CT study
// opened through the launcher, "Export" pressed, the column edited as a user
// edits it and grabbed into artifacts/export-settings-column.png.

#include "TestPaths.h"
#include "app/BatchSettingsModel.h"
#include "app/ui/BatchRangeSlider.h"
#include "app/ui/BatchSettings.h"
#include "app/ui/CommandButton.h"
#include "app/ui/CommandToolbar.h"
#include "app/ui/StudySession.h"
#include "app/ui/TarnwellApp.h"
#include "app/ui/ViewerWindow.h"
#include "app/ui/Workstation.h"
#include "app/ui/WorkstationContent.h"
#include "pane/SlabSettings.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "support/LauncherRoad.h"
#include "support/PetCtStudy.h"
#include "support/WidgetApplication.h"
#include "viewport/BatchRangeBox.h"
#include "grid/ui/BatchExportView.h"
#include "viewport/ui/PaneControls.h"
#include "viewport/ui/Viewport.h"
#include "viewport/ui/ViewportInputView.h"
#include "workspace/Workspace.h"
#include "platform/FolderChooser.h"
#include "app/ExportRun.h"
#include "support/DicomTools.h"
#include "export/BatchPlan.h"
#include "browser/BrowserStudy.h"
#include "app/BatchExportJob.h"
#include "render/gl/ProjectionRenderer.h"
#include "viewport/ui/BatchFrames.h"
#include "volume/DerivedVolumeCapture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Makes the artifacts folder under the build directory on each call; mkpath also succeeds when the
// folder is already there. Its result is not looked at here, so a folder that cannot be made shows
// up as a failed save at the caller.
QString exportArtifact(const QString &name)
{
    const QString artifacts = QDir(QStringLiteral(TARNWELL_BUILD_DIR)).filePath(QStringLiteral("artifacts"));
    QDir().mkpath(artifacts);
    return QDir(artifacts).filePath(name);
}

// Strict thresholds for a fully covered pixel: (150, 100, 200) passes, while a light grey such as
// (200, 200, 200) fails on its green. A half-covered edge pixel can fail too, so sample inside a
// filled area.
bool isPurple(QRgb pixel)
{
    return qRed(pixel) > 130 && qBlue(pixel) > 170 && qGreen(pixel) < 130;
}

// Red and blue must each lie within 20 of green. Brightness plays no part, so black and white
// count as grey as well.
bool isGrey(QRgb pixel)
{
    return std::abs(qRed(pixel) - qGreen(pixel)) < 20 && std::abs(qBlue(pixel) - qGreen(pixel)) < 20;
}

// Opens a fresh study window for each test, since googletest builds a new fixture object every
// time. The helpers look widgets up through the current export column, so they can be called only
// while content->exportSettings() is not null.
class ExportSettingsWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes googletest skip the test body, so the tests can use content
        // without checking it again.
        content = widgettest::openPetCtInNewWindow(home, application, window);
        ASSERT_NE(content, nullptr) << "the study did not open";
    }

    // Runs even when SetUp failed, which is why the application is checked before it is told to
    // quit.
    void TearDown() override
    {
        if (application)
            application->quit();
    }

    // Finds a control by accessible name and passes over hidden ones. A null result therefore
    // means "not shown" as well as "not there", and the tests use that to check that a row has
    // given way to another.
    template <typename T>
    T *named(const QString &name) const
    {
        for (T *candidate : content->exportSettings()->findChildren<T *>())
            if (candidate->accessibleName() == name && candidate->isVisible())
                return candidate;
        return nullptr;
    }

    // The settings column's button of the text, else null.
    QPushButton *settingsButton(const QString &text) const
    {
        // Visibility is not considered here, unlike in named().
        for (QPushButton *button : content->exportSettings()->findChildren<QPushButton *>())
            if (button->text() == text)
                return button;
        return nullptr;
    }

    // Selecting the old text first makes the typed characters replace it instead of adding to it.
    // The Return at the end commits the edit, so the plan can be read as soon as this returns. The
    // field must not be null.
    void type(QLineEdit *field, const QString &text)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    // Declared before the application so that it is destroyed after it: members go in reverse
    // order, and the folder must outlast the program that uses it.
    QTemporaryDir home;
    std::unique_ptr<TarnwellApp> application;
    // This pointer and the next are filled while the study opens; the fixture never deletes them.
    ViewerWindow *window = nullptr;
    WorkstationContent *content = nullptr;
};

TEST_F(ExportSettingsWindow, ExportOpensTheColumnThatEditsThePlan)
{
    ASSERT_EQ(content->exportSettings(), nullptr) << "no export shown yet";
    CommandButton *exportButton = content->studyToolbar()->button(WorkCommand::batchExport);
    ASSERT_NE(exportButton, nullptr);
    // A disabled icon would ignore the mouse press, and the wait below would then run out without
    // telling why.
    ASSERT_TRUE(exportButton->icon()->isEnabled());
    QTest::mouseClick(exportButton->icon(), Qt::LeftButton);
    // The column does not exist before the press, so the condition tests for null before it asks
    // for visibility.
    ASSERT_TRUE(QTest::qWaitFor([&] { return content->exportSettings() && content->exportSettings()->isVisible(); }));
    Workspace &windowWorkspace = window->session().workstation().workspace();
    // Checked first because the next line dereferences the export tab.
    ASSERT_TRUE(windowWorkspace.tabs().showingExport());
    Workspace &tab = *windowWorkspace.tabs().exportTab();
    BatchPlan &plan = *tab.tabs().batchPlan;
    // The widgets are edited through the column and the results read from the plan, so each pair
    // of lines below checks the wiring between the two.
    const BatchSettingsModel &settings = content->exportSettings()->settings();
    // With more than one slice the lower handle has room to move, which the drag further down
    // relies on.
    const std::int64_t slices = settings.stackCount();
    ASSERT_GT(slices, 1);

    QComboBox *format = named<QComboBox>(QStringLiteral("Format"));
    QComboBox *target = named<QComboBox>(QStringLiteral("Target plane"));
    QLineEdit *from = named<QLineEdit>(QStringLiteral("From slice"));
    QLineEdit *to = named<QLineEdit>(QStringLiteral("To slice"));
    QLineEdit *thickness = named<QLineEdit>(QStringLiteral("Slice Thickness (mm)"));
    QLineEdit *name = named<QLineEdit>(QStringLiteral("Series name"));
    QLabel *count = named<QLabel>(QStringLiteral("Frame count"));
    QCheckBox *overlays = named<QCheckBox>(QStringLiteral("Include overlays / burn-in annotations & SUV"));
    ASSERT_NE(overlays, nullptr);
    // The first click turns the overlays on and the second turns them off again, so the rest of
    // the test runs with the plan as it was found.
    overlays->click();
    EXPECT_TRUE(plan.overlays());
    overlays->click();
    EXPECT_FALSE(plan.overlays());
    auto *slider = content->exportSettings()->findChild<BatchRangeSlider *>();
    // One check for all the controls before they are dereferenced; a null here can also mean that
    // the control exists but is hidden.
    ASSERT_TRUE(format && target && from && to && thickness && name && count && slider);
    EXPECT_EQ(format->currentText(), QStringLiteral("DICOM"));
    EXPECT_EQ(target->currentText(), QStringLiteral("Axial"));
    EXPECT_EQ(from->text(), QStringLiteral("1"));
    EXPECT_EQ(to->text(), QString::number(slices));
    EXPECT_EQ(thickness->text(), QStringLiteral("3"));
    // The expected number is taken from the plan, so this checks that label and plan agree without
    // fixing a count.
    EXPECT_EQ(count->text(), QStringLiteral("Number of slices   ") + QString::number(plan.frameCount()));
    EXPECT_EQ(name->text(), QStringLiteral("{modality} MPR"));
    QPushButton *exportNow = nullptr;
    for (QPushButton *button : content->exportSettings()->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("Export Now\u2026"))
            exportNow = button;
    ASSERT_NE(exportNow, nullptr);
    // The column supplies the run: an exportable plan can be exported, and
    // the progress and its "Cancel" show only while a run goes.
    EXPECT_TRUE(exportNow->isEnabled());
    // findChildren also returns hidden children, so the check reaches a button that should not be
    // showing.
    for (QPushButton *button : content->exportSettings()->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("Cancel"))
            EXPECT_FALSE(button->isVisible());
    // The previews show slabs as thick as the exported slices.
    EXPECT_EQ(tab.slabs().at(Pane::axial), (SlabSettings{3, SlabMode::average}));

    // A thinner thickness: the count follows and the previews average 1.25 mm.
    const std::int64_t before = plan.frameCount();
    type(thickness, QStringLiteral("1.25"));
    // 1.25 has an exact binary form, so the float can be compared without a tolerance.
    EXPECT_EQ(plan.thickness(), 1.25f);
    EXPECT_GT(plan.frameCount(), before);
    EXPECT_EQ(count->text(), QStringLiteral("Number of slices   ") + QString::number(plan.frameCount()));
    // The three planes follow the thickness together, whichever of them is the target; 3D MIP is
    // not part of this check.
    for (const Pane pane : {Pane::axial, Pane::sagittal, Pane::coronal})
        EXPECT_EQ(tab.slabs().at(pane), (SlabSettings{1.25f, SlabMode::average}));

    // Turns the event loop so that pending layout and painting are done before the window is
    // grabbed.
    QTest::qWait(300);
    EXPECT_TRUE(window->grab().save(exportArtifact(QStringLiteral("export-tab-window.png"))));

    // The lower handle dragged to the right moves "From" and the axial preview.
    QTest::qWait(50);
    // Taken before the press, because the handle's area moves with the drag.
    const QPoint handle = slider->handleArea(true).center().toPoint();
    // Slices count from 1, so (slices + 1) / 2 is the middle one: 9 slices give 5, and 10 also
    // give 5 by integer division. sliderX turns that slice into a position across the slider's
    // width.
    const int middle = int(BatchSettingsModel::sliderX((slices + 1) / 2, slices, slider->width()));
    QTest::mousePress(slider, Qt::LeftButton, {}, handle);
    QTest::mouseMove(slider, QPoint(middle, handle.y()));
    // Released where the move ended, so the release itself adds no further movement.
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(middle, handle.y()));
    // Read back from the plan instead of being assumed to equal the middle slice: whole pixels may
    // land on a neighbouring slice. The checks that follow compare with this value.
    const std::int64_t lower = plan.range().lower;
    EXPECT_GT(lower, 1);
    EXPECT_EQ(from->text(), QString::number(lower));
    // Moving the lower end also brings the axial preview to that slice, so the user sees the slice
    // the range now starts at.
    EXPECT_EQ(plan.slices().at(Pane::axial), lower);
    // The preview's camera must be centred on the level of the chosen slice; the small tolerance
    // allows for rounding in the arithmetic.
    const Camera preview = tab.views().camera(Pane::axial, QSizeF(300, 300));
    EXPECT_NEAR(preview.center.z, plan.stacks.at(Pane::axial).level(lower), 1e-3);

    // The grab of the column: purple between the handles, grey outside.
    QTest::qWait(100);
    // The column scrolls: its whole content is grabbed.
    auto *scroller = qobject_cast<QScrollArea *>(content->commandColumn());
    // The cast gives null when the column is not a scroll area, and a scroll area may have no
    // widget set.
    ASSERT_TRUE(scroller && scroller->widget());
    // Grabbing the inner widget renders its full height, including what is scrolled out of view; a
    // grab of the scroll area would stop at its visible part.
    const QImage column = scroller->widget()->grab().toImage();
    EXPECT_TRUE(column.save(exportArtifact(QStringLiteral("export-settings-column.png"))));
    // Moves slider coordinates into those of the grabbed image. Widget points are then used
    // directly as image pixels, which holds at a device pixel ratio of 1.
    const QPoint origin = slider->mapTo(scroller->widget(), QPoint(0, 0));
    // QImage::pixel needs a position inside the image. Row 24 lies below the sampled row 12, so
    // this covers the reads that follow.
    ASSERT_TRUE(column.rect().contains(origin + QPoint(slider->width() - 1, 24)));
    // The settings fit the column's width: nothing is cut off at its right.
    EXPECT_LE(scroller->widget()->width(), scroller->viewport()->width());
    // The same mapping the drag used, now applied to the range the plan ended up with.
    const double lo = BatchSettingsModel::sliderX(plan.range().lower, slices, slider->width());
    const double hi = BatchSettingsModel::sliderX(plan.range().upper, slices, slider->width());
    const int trackY = origin.y() + 12;
    // Samples halfway between the handles, then halfway between the left end and the lower handle:
    // with handles at 100 and 300 these are 200 and 50. The second point lies outside the range
    // only because the lower handle was dragged inwards before.
    EXPECT_TRUE(isPurple(column.pixel(origin.x() + int((lo + hi) / 2), trackY)));
    EXPECT_TRUE(isGrey(column.pixel(origin.x() + int(lo / 2), trackY)));
    EXPECT_FALSE(isPurple(column.pixel(origin.x() + int(lo / 2), trackY)));

    // 3D MIP: the rotation row in place of the range.
    target->setFocus();
    // End selects the last entry of the combo box, so this step depends on 3D MIP being listed
    // last.
    QTest::keyClick(target, Qt::Key_End);
    EXPECT_EQ(plan.target(), Pane::mip);
    EXPECT_NE(named<QLineEdit>(QStringLiteral("Rotation step")), nullptr);
    // Null because the range row is no longer visible; named() skips it.
    EXPECT_EQ(named<QLineEdit>(QStringLiteral("From slice")), nullptr);
    EXPECT_EQ(count->text(), QStringLiteral("Number of projections   36"));
    QTest::qWait(100);
    EXPECT_TRUE(scroller->widget()->grab().save(exportArtifact(QStringLiteral("export-settings-mip.png"))));

    // A pane's export-target button: the plan's target, then the focus.
    PaneControls::chooseExportTarget(tab, Pane::coronal);
    EXPECT_EQ(plan.target(), Pane::coronal);
    EXPECT_EQ(tab.focusedPane(), Pane::coronal);
    EXPECT_TRUE(PaneControls::isExportTarget(tab, Pane::coronal));
    EXPECT_FALSE(PaneControls::isExportTarget(tab, Pane::mip));
    EXPECT_EQ(target->currentText(), QStringLiteral("Coronal"));
    EXPECT_NE(named<QLineEdit>(QStringLiteral("From slice")), nullptr);
}


// The panel of "Export Now…" in these tests: answers a folder and counts.
class ScriptedFolder final : public FolderChooser
{
public:
    // Empty until a test sets it, and an empty answer stands for a panel closed without a choice.
    // Set it before the export button is pressed.
    std::optional<QString> answer;
    // Lets a test prove that the panel was opened exactly once, or not at all.
    int asked = 0;
    // Answers at once and ignores the request, so no modal dialog holds up the test.
    std::optional<QString> choose(const Request &) override
    {
        ++asked;
        return answer;
    }
};

// Starts each test with the export column open and a scripted folder panel installed. The panel is
// set through a static function and so outlives the fixture unless it is taken out again, which
// TearDown does.
class ExportRunWindow : public ExportSettingsWindow
{
protected:
    void SetUp() override
    {
        ExportSettingsWindow::SetUp();
        // An ASSERT inside the base SetUp returns only from that function. Without this check the
        // lines below would dereference a null content.
        if (HasFatalFailure())
            return;
        chooser = std::make_shared<ScriptedFolder>();
        // The fixture keeps its own share of the chooser, so tests can set the answer and read the
        // count after handing it over.
        ExportRun::setFolderChooser(chooser);
        CommandButton *exportButton = content->studyToolbar()->button(WorkCommand::batchExport);
        ASSERT_NE(exportButton, nullptr);
        QTest::mouseClick(exportButton->icon(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return content->exportSettings() && content->exportSettings()->isVisible(); }));
    }

    // Looked up anew on each call, because the model is reached through the column. Once the
    // export tab is closed the column is null and this must not be called.
    BatchSettingsModel &settings() const { return content->exportSettings()->settings(); }

    // Matches hidden buttons too, so callers that care check isVisible() themselves.
    QPushButton *button(const QString &text) const
    {
        for (QPushButton *candidate : content->exportSettings()->findChildren<QPushButton *>())
            if (candidate->text() == text)
                return candidate;
        return nullptr;
    }

    // Chooses a format as a user would. The ASSERTs here end only this helper and not the calling
    // test, so a test that depends on the format should check the plan afterwards.
    void chooseFormat(const QString &title)
    {
        QComboBox *format = named<QComboBox>(QStringLiteral("Format"));
        ASSERT_NE(format, nullptr);
        const int index = format->findText(title);
        // findText gives -1 for a title that is not in the list.
        ASSERT_GE(index, 0);
        format->setCurrentIndex(index);
        // QComboBox emits activated only for a user's choice and not for setCurrentIndex, so it is
        // emitted by hand to reach code that listens for it.
        Q_EMIT format->activated(index);
    }

    // A second grab under the same name replaces the first. Without a scrollable column nothing is
    // saved and nothing fails.
    void grabColumn(const QString &name)
    {
        auto *scroller = qobject_cast<QScrollArea *>(content->commandColumn());
        if (scroller && scroller->widget())
            EXPECT_TRUE(scroller->widget()->grab().save(exportArtifact(name)));
    }

    // Hidden entries are listed too, so a leftover whose name starts with a dot is not overlooked.
    // The list is sorted by name, which lets two folders be compared entry by entry; a folder that
    // does not exist gives an empty list.
    static QStringList entriesOf(const QString &folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    void TearDown() override
    {
        // The application quits while the scripted chooser is still installed, and only then is
        // the chooser removed, so the next test does not inherit it.
        ExportSettingsWindow::TearDown();
        ExportRun::setFolderChooser(nullptr);
    }

    std::shared_ptr<ScriptedFolder> chooser;
};

TEST_F(ExportRunWindow, PngFramesGoToTheChosenFolderWithProgress)
{
    chooseFormat(QStringLiteral("PNG"));
    // Confirms the choice reached the plan, since a failure inside chooseFormat does not stop this
    // test.
    ASSERT_EQ(settings().plan().format(), BatchFormat::png);
    const std::int64_t frames = settings().plan().frameCount();
    // One frame would not be enough to see the bar count up.
    ASSERT_GT(frames, 1);
    const QString destination = home.filePath(QStringLiteral("Exports"));
    ASSERT_TRUE(QDir().mkpath(destination));
    chooser->answer = destination;

    QPushButton *exportNow = button(QStringLiteral("Export Now\u2026"));
    ASSERT_NE(exportNow, nullptr);
    // click() runs its handlers before it returns, so the panel has been asked and the run has
    // begun by the next line. No events are processed between here and the wait, which keeps the
    // checks on the running state from racing the end of the run.
    exportNow->click();
    EXPECT_EQ(chooser->asked, 1);
    // While it runs: the bar and "Cancel" show, the form is disabled.
    QProgressBar *bar = named<QProgressBar>(QStringLiteral("Export progress"));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(settings().exporting());
    EXPECT_EQ(bar->maximum(), frames);
    EXPECT_FALSE(named<QComboBox>(QStringLiteral("Format"))->isEnabled());
    EXPECT_FALSE(exportNow->isEnabled());
    EXPECT_TRUE(button(QStringLiteral("Cancel"))->isVisible());
    // The distinct bar values that polling happened to catch. Frames finished between two polls
    // are skipped, so 0, 1, 4 is a valid record; hence the test asks for at least two values in
    // rising order and not for one per frame.
    std::vector<int> seen;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (bar->isVisible() && (seen.empty() || seen.back() != bar->value()))
                seen.push_back(bar->value());
            // Grabbed on each poll until a third value arrives, each grab replacing the last, so
            // the picture shows a run under way.
            if (seen.size() == 2)
                grabColumn(QStringLiteral("export-run-progress.png"));
            return !settings().exporting();
        },
        120000));
    EXPECT_GE(seen.size(), 2u) << "the bar did not count up";
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));

    const QStringList written = entriesOf(destination);
    // Exactly one entry means that the output folder is there and that nothing temporary was left
    // beside it.
    ASSERT_EQ(written.size(), 1) << written.join(u' ').toStdString();
    // The default name "{modality} MPR" comes out as "PT-CT MPR". The eight hexadecimal digits
    // after it are not set by the test, so only their form is checked.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^PT-CT MPR-[0-9A-F]{8}$")).match(written.front()).hasMatch())
        << written.front().toStdString();
    const QString output = QDir(destination).filePath(written.front());
    EXPECT_EQ(settings().message(), QStringLiteral("Exported %1 images to %2").arg(frames).arg(output));
    const QStringList files = entriesOf(output);
    // One file per frame, numbered from 1 with five digits: frame 0 is IM00001.png.
    EXPECT_EQ(files.size(), frames);
    EXPECT_EQ(files.value(0), QStringLiteral("IM00001.png"));
    const auto first = dicomtest::readPng(QDir(output).filePath(QStringLiteral("IM00001.png")));
    ASSERT_TRUE(first.has_value());
    // The first file must have the size of frame 0's camera, with its width and height cut to
    // whole pixels.
    const Camera camera = settings().plan().frameCamera(0);
    EXPECT_EQ(first->width, int(camera.size.width()));
    EXPECT_EQ(first->height, int(camera.size.height()));
    QTest::qWait(100);
    grabColumn(QStringLiteral("export-run-done.png"));
    EXPECT_TRUE(window->grab().save(exportArtifact(QStringLiteral("export-run-window.png"))));
}

TEST_F(ExportRunWindow, AddToCurrentStudyIndexesTheSeriesWithoutAPanel)
{
    // The test keeps the format the column opens with, so this guards its starting point.
    ASSERT_EQ(settings().plan().format(), BatchFormat::dicom);
    QCheckBox *add = nullptr;
    for (QCheckBox *box : content->exportSettings()->findChildren<QCheckBox *>())
        if (box->text() == QStringLiteral("Add to Current Study"))
            add = box;
    ASSERT_TRUE(add && add->isVisible());
    add->click();
    ASSERT_TRUE(settings().addToStudy());
    // A short run: the first five slices.
    QLineEdit *to = named<QLineEdit>(QStringLiteral("To slice"));
    ASSERT_NE(to, nullptr);
    // Limits the range to slices 1 to 5. The number of frames also depends on the thickness, so it
    // is bounded below instead of being expected to be five.
    type(to, QStringLiteral("5"));
    const std::int64_t frames = settings().plan().frameCount();
    ASSERT_GE(frames, 2);
    ASSERT_LE(frames, 9);
    Workspace &windowWorkspace = window->session().workstation().workspace();
    // Adds up references and volumes over all studies in the browser. It is a lambda so that the
    // same sum can be taken before and after the run.
    const auto seriesCount = [&] {
        std::size_t count = 0;
        for (const BrowserStudy &study : windowWorkspace.studies().browserStudies())
            count += study.references.size() + study.volumes.size();
        return count;
    };
    const std::size_t before = seriesCount();

    button(QStringLiteral("Export Now\u2026"))->click();
    // No answer was scripted either, so the run has to find its destination without the panel.
    EXPECT_EQ(chooser->asked, 0) << "no panel for the current study";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !settings().exporting(); }, 120000));
    EXPECT_EQ(settings().message(), QStringLiteral("Added %1 images to the current study.").arg(frames));
    // A rise of exactly one shows that the frames arrived as a single series and were not listed
    // twice.
    EXPECT_EQ(seriesCount(), before + 1) << "the series browser shows the new series";

    const QString derived = QDir(StationPreferences::current().databasePath).filePath(QStringLiteral("Derived Series"));
    const QStringList written = entriesOf(derived);
    // Expects a single entry, so the database must hold no derived series when the test starts.
    ASSERT_EQ(written.size(), 1) << written.join(u' ').toStdString();
    const QString output = QDir(derived).filePath(written.front());
    EXPECT_EQ(entriesOf(output).size(), frames);
    // The catalogue lists the new files.
    QFile catalogue(QDir(StationPreferences::current().databasePath).filePath(QStringLiteral("Studies.json")));
    // Polled because the catalogue may be written after the run reports its end. An attempt that
    // cannot open the file counts as "not yet" and is repeated.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return catalogue.open(QIODevice::ReadOnly) && [&] {
            // Looks for the last file of the series, its number padded to five digits: 5 frames
            // give "<folder>/IM00005.dcm".
            const bool listed = catalogue.readAll().contains(
                QStringLiteral("%1/IM%2.dcm").arg(written.front()).arg(frames, 5, 10, QLatin1Char('0')).toUtf8());
            // Closed on each attempt, because a QFile that is already open cannot be opened again
            // and every later poll would fail.
            catalogue.close();
            return listed;
        }();
    }, 20000));
    QTest::qWait(100);
    EXPECT_TRUE(window->grab().save(exportArtifact(QStringLiteral("export-run-added.png"))));
}

TEST_F(ExportRunWindow, ClosingTheExportDuringARunLeavesNothing)
{
    chooseFormat(QStringLiteral("PNG"));
    QLineEdit *thickness = named<QLineEdit>(QStringLiteral("Slice Thickness (mm)"));
    type(thickness, QStringLiteral("0.5")); // many frames: the run is still going when the tab closes
    const QString destination = home.filePath(QStringLiteral("Closed"));
    ASSERT_TRUE(QDir().mkpath(destination));
    chooser->answer = destination;
    button(QStringLiteral("Export Now\u2026"))->click();
    ASSERT_TRUE(settings().exporting());
    // Waits until some frames are done, so there is written work to clean up when the tab closes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings().progress() >= 2; }, 60000));
    Workspace &windowWorkspace = window->session().workstation().workspace();
    windowWorkspace.tabs().closeExport(false);
    // From here on settings() and named() must not be used, as both go through the column that has
    // just gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return content->exportSettings() == nullptr; }));
    bool barShown = false;
    // Searches the whole window and not the column, which no longer exists.
    for (const QProgressBar *bar : window->findChildren<QProgressBar *>())
        barShown |= bar->isVisible() && bar->accessibleName() == QStringLiteral("Export progress");
    EXPECT_FALSE(barShown);
    // The run stops before its next frame and removes its staging folder.
    EXPECT_TRUE(QTest::qWaitFor([&] { return entriesOf(destination).isEmpty(); }, 20000))
        << entriesOf(destination).join(u' ').toStdString();
    QTest::qWait(300);
    // Checked a second time after a pause: the wait above ends at the first moment the folder is
    // empty, and a run still going could write into it again.
    EXPECT_TRUE(entriesOf(destination).isEmpty());
    EXPECT_TRUE(window->grab().save(exportArtifact(QStringLiteral("export-run-closed.png"))));
}

TEST_F(ExportRunWindow, CancelStopsTheRunAndSaysSo)
{
    chooseFormat(QStringLiteral("PNG"));
    type(named<QLineEdit>(QStringLiteral("Slice Thickness (mm)")), QStringLiteral("0.5"));
    const QString destination = home.filePath(QStringLiteral("Cancelled"));
    ASSERT_TRUE(QDir().mkpath(destination));
    chooser->answer = destination;
    button(QStringLiteral("Export Now\u2026"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings().progress() >= 2; }, 60000));
    // The button is pressed with the mouse, as a user would, so it has to be visible first.
    QPushButton *cancel = button(QStringLiteral("Cancel"));
    ASSERT_TRUE(cancel && cancel->isVisible());
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !settings().exporting(); }, 20000));
    // The progress keeps the value it had reached, so a number below the frame count proves that
    // the run ended early.
    EXPECT_LT(settings().progress(), settings().plan().frameCount());
    EXPECT_EQ(settings().message(), QStringLiteral("Export cancelled."));
    // Checked without waiting: the clean-up must be finished by the time exporting() turns false.
    EXPECT_TRUE(entriesOf(destination).isEmpty()) << entriesOf(destination).join(u' ').toStdString();
    QWidget *message = nullptr;
    for (QWidget *candidate : content->exportSettings()->findChildren<QWidget *>())
        if (candidate->accessibleName() == QStringLiteral("Export message"))
            message = candidate;
    ASSERT_TRUE(message && message->isVisible());
    QTest::qWait(100);
    grabColumn(QStringLiteral("export-run-cancelled.png"));
}

TEST_F(ExportRunWindow, EightyFramesFromTheWindowAreTheBenchsBytes)
{
    chooseFormat(QStringLiteral("PNG"));
    BatchPlan &plan = settings().plan();
    // Set on the plan before it is copied, so both runs draw the overlays.
    plan.overlays.set(true);
    // The thickness that gives 80 frames over the whole stack: the count
    // falls as the thickness grows.
    float thin = 0.05f;
    float thick = 10.0f;
    // A bisection: too many frames move the thin end up, too few move the thick end down. It
    // starts at (0.05 + 10) / 2 = 5.025 mm; if that gives fewer than 80 frames, the next try is
    // (0.05 + 5.025) / 2 = 2.5375 mm. Forty halvings are finer than a float can tell apart, so
    // more steps would gain nothing. On a hit the plan keeps the thickness just tried.
    for (int step = 0; step < 40; ++step) {
        const float mm = (thin + thick) / 2;
        plan.thickness.set(mm);
        if (plan.frameCount() == 80)
            break;
        (plan.frameCount() > 80 ? thin : thick) = mm;
    }
    // The loop may also end without a hit, and the comparison below needs exactly 80.
    ASSERT_EQ(plan.frameCount(), 80);
    // The thickness was set on the plan and not typed into the column, so the preview slabs are
    // brought into line by hand before the tab is copied.
    settings().syncPreviewSlabs();
    QTest::qWait(100);

    // The bench's path: the export job on a frozen copy of the same plan,
    // with the window's renderer, overlays and encoder.
    const QString benchFolder = home.filePath(QStringLiteral("Bench"));
    ASSERT_TRUE(QDir().mkpath(benchFolder));
    Workspace &tab = content->visibleWorkspace();
    // Both copies are declared before the job and so are destroyed after it. That order matters:
    // the run holds a bare pointer to the plan copy, and its renderer and composer are made from
    // the frozen workspace.
    const std::shared_ptr<Workspace> frozen = tab.tabs().frozenExportCopy();
    const std::shared_ptr<BatchPlan> copy = plan.copy();
    BatchWriter::Run run;
    run.plan = copy.get();
    run.destination = benchFolder;
    run.fps = StationPreferences::current().fps;
    run.capture = derivedCapture(*frozen->volume(copy->target()));
    run.pending = BatchFrames::pendingRenderer(*frozen, copy->target(), ProjectionRenderer::preferredEngine());
    run.compose = BatchFrames::composer(*frozen, copy->target());
    run.images = &BatchFrames::encodeImage;
    QString benchWritten;
    // The run is moved into the job and must not be used afterwards.
    BatchExportJob job(std::move(run), nullptr);
    // Connected before start() so that the end cannot be missed. The path doubles as the sign of
    // success: a run that ends without one leaves it empty, and the wait below fails.
    QObject::connect(&job, &BatchExportJob::ended, [&](const QString &path, const QString &) { benchWritten = path; });
    job.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !benchWritten.isEmpty(); }, 120000));

    const QString destination = home.filePath(QStringLiteral("Window"));
    ASSERT_TRUE(QDir().mkpath(destination));
    chooser->answer = destination;
    // Started only after the first job has ended, so the two runs do not overlap.
    button(QStringLiteral("Export Now\u2026"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !settings().exporting(); }, 120000));
    const QStringList written = entriesOf(destination);
    ASSERT_EQ(written.size(), 1) << settings().message().toStdString();
    const QString windowWritten = QDir(destination).filePath(written.front());
    EXPECT_EQ(settings().message(), QStringLiteral("Exported 80 images to ") + windowWritten);

    const QStringList frames = entriesOf(windowWritten);
    ASSERT_EQ(frames.size(), 80);
    // Equal name lists come first, because the loop opens each name in both folders.
    EXPECT_EQ(entriesOf(benchWritten), frames);
    for (const QString &name : frames) {
        // Within this loop "window" is the exported file and hides the fixture's window.
        QFile window(QDir(windowWritten).filePath(name));
        QFile bench(QDir(benchWritten).filePath(name));
        ASSERT_TRUE(window.open(QIODevice::ReadOnly) && bench.open(QIODevice::ReadOnly));
        // Compared with == inside EXPECT_TRUE so that a mismatch prints the file's name and not
        // the bytes of two images.
        EXPECT_TRUE(window.readAll() == bench.readAll()) << name.toStdString();
    }
}

TEST_F(ExportRunWindow, ALongErrorWrapsWithinTheColumn)
{
    auto *scroller = qobject_cast<QScrollArea *>(content->commandColumn());
    ASSERT_TRUE(scroller && scroller->widget());
    QWidget *viewport = scroller->viewport();
    QComboBox *format = named<QComboBox>(QStringLiteral("Format"));
    QComboBox *target = named<QComboBox>(QStringLiteral("Target plane"));
    ASSERT_TRUE(format && target);
    // Both widths are recorded before the message, because a long unbroken path could push the
    // content wider than the column.
    const int columnWidth = scroller->width();
    const int formWidth = scroller->widget()->width();
    // The band across the viewport that holds both pickers, at its full width so that a change
    // beside them is noticed too. It is worked out again after the message, which shows whether
    // the pickers moved.
    const auto pickersRow = [&] {
        const QRect box = QRect(format->mapTo(viewport, QPoint(0, 0)), format->size())
                              .united(QRect(target->mapTo(viewport, QPoint(0, 0)), target->size()));
        return QRect(0, box.top(), viewport->width(), box.height());
    };
    const QRect row = pickersRow();
    const QImage before = widgettest::grab(*viewport).copy(row);

    // 300 characters, most of them a path with no space to break at, then
    // the reason, as a destination the system refuses gives it.
    const QString path = QStringLiteral("/proc/") + QString(240, QLatin1Char('d')) + QStringLiteral("/.quorrin-run");
    const QString error = QStringLiteral("The folder \u201C%1\u201D could not be created (Permission denied).").arg(path);
    // The path has 6 + 240 + 13 = 259 characters and the sentence around it 55, which makes 314.
    ASSERT_GE(error.size(), 300);
    // Set on the model directly, so no export has to fail to produce the text.
    settings().setMessage(error);
    const QImage after = widgettest::grab(*viewport);
    grabColumn(QStringLiteral("export-long-error.png"));

    EXPECT_EQ(scroller->width(), columnWidth);
    EXPECT_EQ(scroller->widget()->width(), formWidth) << "the column's content keeps its width";
    EXPECT_EQ(pickersRow(), row);
    // Pixel for pixel; this is meaningful because the line above has shown that the row is still
    // in the same place.
    EXPECT_EQ(after.copy(row), before) << "the pickers are drawn whole, as before the message";
    // The whole message shows inside the column: the widget that carries it
    // is as wide as the column allows and tall enough for every line.
    QWidget *message = nullptr;
    for (QWidget *candidate : content->exportSettings()->findChildren<QWidget *>())
        if (candidate->accessibleName() == QStringLiteral("Export message") && candidate->isVisible())
            message = candidate;
    ASSERT_NE(message, nullptr);
    const QRect shown(message->mapTo(viewport, QPoint(0, 0)), message->size());
    EXPECT_LE(shown.right(), viewport->width());
    // heightForWidth gives the height the text needs once wrapped at the present width, so a
    // smaller widget would cut lines off.
    EXPECT_GE(message->height(), message->heightForWidth(message->width()));
    EXPECT_GE(message->height(), 3 * message->fontMetrics().height()) << "the text wraps onto several lines";
    // Its last line is drawn: text pixels in the bottom line of the widget.
    const QImage text = message->grab().toImage();
    // The corner pixel serves as the background colour, so no text may be drawn there.
    const QColor background = text.pixelColor(0, 0);
    int inked = 0;
    // Scans only the bottom band, one font height tall. The high colour distance leaves out faint
    // smoothing at the edges of letters, and asking for more than five such pixels keeps a stray
    // one from passing as text.
    for (int y = text.height() - message->fontMetrics().height(); y < text.height(); ++y)
        for (int x = 0; x < text.width(); ++x)
            inked += widgettest::channelDistance(text.pixelColor(x, y), background) > 120 ? 1 : 0;
    EXPECT_GT(inked, 5) << "the reason at the end is drawn";
}

} // namespace

// The export tab's preview panes in the real window: the cells and their
// guides, a range drag, the wheel, and the export over the oblique tab,
// grabbed into artifacts/export-tab.png and artifacts/export-over-oblique.png.
namespace {

// A purple stroke, also one that covers a pixel only in part.
bool isPurplish(QRgb pixel)
{
    // Green must stay below 60 percent of blue, written in whole numbers: with blue 150, green 80
    // passes (800 < 900) and green 90 does not (900 < 900).
    return qBlue(pixel) > 90 && qBlue(pixel) > qRed(pixel) && qRed(pixel) > 45 && qGreen(pixel) * 10 < qBlue(pixel) * 6;
}

// The three channels must be equal and lie between 35 and 41, so a tinted dark pixel does not pass
// as a gap.
bool isDarkGap(QRgb pixel)
{
    return std::abs(qRed(pixel) - 38) <= 3 && qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel);
}

// The area is clipped to the image first, so pixel() is never asked for a position outside it; an
// area wholly outside gives 0. Both ends of the loops are inclusive because QRect's right() and
// bottom() are the last pixels inside.
int countPixels(const QImage &image, const QRect &area, const std::function<bool(QRgb)> &test)
{
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += test(image.pixel(x, y)) ? 1 : 0;
    return count;
}

// One wheel notch is 120 in Qt's units, so two notches go out as a single event of 240. sendEvent
// delivers it before returning, and the plan can be read straight afterwards.
void sendWheelTo(QWidget *widget, int notches)
{
    const QPoint at = widget->rect().center();
    QWheelEvent wheel(QPointF(at), QPointF(widget->mapToGlobal(at)), QPoint(), QPoint(0, 120 * notches),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &wheel);
}

} // namespace

TEST_F(ExportSettingsWindow, TheExportTabShowsPreviewPanesWithTheirGuides)
{
    CommandButton *exportButton = content->studyToolbar()->button(WorkCommand::batchExport);
    ASSERT_NE(exportButton, nullptr);
    QTest::mouseClick(exportButton->icon(), Qt::LeftButton);
    // The view appears only after the press, so it is tested for null before its visibility.
    ASSERT_TRUE(QTest::qWaitFor([&] { return content->exportView() && content->exportView()->isVisible(); }));
    EXPECT_EQ(content->grid(), nullptr) << "the previews take the grid's place";
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    Workspace &tab = *window->session().workstation().workspace().tabs().exportTab();
    BatchPlan &plan = *tab.tabs().batchPlan;
    BatchExportView *view = content->exportView();
    const std::vector<Pane> order{Pane::axial, Pane::sagittal, Pane::coronal, Pane::mip};
    // The panes are compared in order, since the order decides which cell shows which preview.
    ASSERT_EQ(view->panes(), order);
    // Gives the previews time to render; the pixel checks below need finished images.
    QTest::qWait(400);

    // A fixed 32-bit format without transparency, so the colour tests read plain channel values.
    const QImage grab = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(grab.save(exportArtifact(QStringLiteral("export-tab.png"))));
    EXPECT_TRUE(window->grab().save(exportArtifact(QStringLiteral("export-tab-whole.png"))));
    // The cells' geometry is used directly as positions in the grab of the view.
    const QRect axial = view->cell(Pane::axial)->geometry();
    const QRect coronal = view->cell(Pane::coronal)->geometry();
    const QRect sagittal = view->cell(Pane::sagittal)->geometry();
    const QRect mip = view->cell(Pane::mip)->geometry();
    // Dark 1-point lines between the cells.
    EXPECT_TRUE(isDarkGap(grab.pixel(axial.right() + 1, axial.center().y())));
    EXPECT_TRUE(isDarkGap(grab.pixel(axial.center().x(), axial.bottom() + 1)));
    // The range box on Sagittal and Coronal, the wireframe on 3D MIP, the
    // crop outline on Axial: purple in each.
    for (const QRect &cell : {axial, sagittal, coronal, mip})
        EXPECT_GT(countPixels(grab, cell, isPurplish), 40) << cell.x() << "," << cell.y();
    // Every cell told the plan its size.
    EXPECT_EQ(plan.previewSizes().at(Pane::coronal), QSizeF(coronal.size()));

    // Dragging the first-slice line on the coronal preview moves "From" and
    // the axial preview's slice.
    Viewport *coronalPane = view->viewport(Pane::coronal);
    // Built from the same plan and camera as the pane, so the drag starts where the line is drawn
    // and needs no fixed coordinates.
    const auto box = BatchRangeBox::over(plan, *coronalPane->paneCamera());
    ASSERT_TRUE(box);
    // The segment at index 0 is the line of the first slice; it may be absent, hence the check
    // before it is used.
    const auto first = box->faceSegments()[0];
    ASSERT_TRUE(first);
    const QPoint grabPoint = first->middle().toPoint();
    QTest::mousePress(coronalPane->inputView(), Qt::LeftButton, {}, grabPoint);
    // Widget y grows downwards, so -40 drags the line up, which on this preview raises the first
    // slice.
    QTest::mouseMove(coronalPane->inputView(), grabPoint + QPoint(0, -40));
    QTest::mouseRelease(coronalPane->inputView(), Qt::LeftButton, {}, grabPoint + QPoint(0, -40));
    const std::int64_t lower = plan.range().lower;
    EXPECT_GT(lower, 1);
    QLineEdit *from = named<QLineEdit>(QStringLiteral("From slice"));
    ASSERT_NE(from, nullptr);
    EXPECT_EQ(from->text(), QString::number(lower));
    EXPECT_EQ(plan.slices().at(Pane::axial), lower);

    // The wheel over Axial steps its export slice; over 3D MIP it turns the
    // projection.
    sendWheelTo(view->viewport(Pane::axial)->inputView(), 2);
    // Only the distance is checked, two slices for two notches; which way the wheel steps is left
    // open.
    EXPECT_EQ(std::abs(plan.slices().at(Pane::axial) - lower), 2);
    sendWheelTo(view->viewport(Pane::mip)->inputView(), 1);
    EXPECT_EQ(plan.startAngle(), 4);
    QTest::qWait(200);
    EXPECT_TRUE(view->grab().save(exportArtifact(QStringLiteral("export-tab-dragged.png"))));
}

TEST_F(ExportSettingsWindow, ExportOverTheObliqueTabShowsThreePanesAndDone)
{
    Workspace &windowWorkspace = window->session().workstation().workspace();
    windowWorkspace.tabs().openObliqueSession();
    ASSERT_TRUE(QTest::qWaitFor([&] { return windowWorkspace.tabs().obliqueTab() && content->grid(); }));
    // Compares addresses: the window must be showing that very workspace and not an equal copy.
    ASSERT_EQ(&content->visibleWorkspace(), windowWorkspace.tabs().obliqueTab().get());
    // The export takes the focused pane of the oblique tab.
    windowWorkspace.tabs().obliqueTab()->focus(Pane::axial);
    CommandButton *exportButton = content->studyToolbar()->button(WorkCommand::batchExport);
    ASSERT_NE(exportButton, nullptr);
    QTest::mouseClick(exportButton->icon(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return content->exportView() && content->exportView()->isVisible(); }));
    // Over the oblique tab the order differs from the ordinary export and 3D MIP is absent.
    const std::vector<Pane> order{Pane::sagittal, Pane::axial, Pane::coronal};
    EXPECT_EQ(content->exportView()->panes(), order);
    for (const Pane pane : order)
        EXPECT_NE(content->exportView()->dropTarget(pane), nullptr);
    QTest::qWait(300);
    EXPECT_TRUE(window->grab().save(exportArtifact(QStringLiteral("export-over-oblique.png"))));
    QPushButton *done = settingsButton(QStringLiteral("Done"));
    ASSERT_NE(done, nullptr);
    done->click();
    // The grid and the previews share one place, so both conditions are needed: the grid is back
    // and the export view is gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return content->grid() && !content->exportView(); }));
    // Done returns to the same tab object the export was opened over.
    EXPECT_EQ(&content->visibleWorkspace(), windowWorkspace.tabs().obliqueTab().get());
}
