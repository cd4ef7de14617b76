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
#include "viewport/ui/PaneControls.h"
#include "workspace/Workspace.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QString exportArtifact(const QString &name)
{
    const QString artifacts = QDir(QStringLiteral(TARNWELL_BUILD_DIR)).filePath(QStringLiteral("artifacts"));
    QDir().mkpath(artifacts);
    return QDir(artifacts).filePath(name);
}

bool isPurple(QRgb pixel)
{
    return qRed(pixel) > 130 && qBlue(pixel) > 170 && qGreen(pixel) < 130;
}

bool isGrey(QRgb pixel)
{
    return std::abs(qRed(pixel) - qGreen(pixel)) < 20 && std::abs(qBlue(pixel) - qGreen(pixel)) < 20;
}

class ExportSettingsWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        widgettest::ensureApplication();
        UserDefaults::useFileForStandard(home.filePath(QStringLiteral("defaults.ini")));
        StationConfiguration configuration = StationPreferences::current();
        configuration.databasePath = home.filePath(QStringLiteral("Database"));
        StationPreferences::shared().setConfiguration(configuration);
        const QString folder = home.filePath(QStringLiteral("PETCT"));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(dicomtest::writePetCtStudy(folder));
        application = std::make_unique<TarnwellApp>();
        window = application->newWindow();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        Workstation &station = window->session().workstation();
        ASSERT_TRUE(widgettest::openThroughLauncher(station, folder)) << "the study did not open";
        content = qobject_cast<WorkstationContent *>(station.currentScreen());
        ASSERT_NE(content, nullptr);
    }

    void TearDown() override
    {
        if (application)
            application->quit();
    }

    template <typename T>
    T *named(const QString &name) const
    {
        for (T *candidate : content->exportSettings()->findChildren<T *>())
            if (candidate->accessibleName() == name && candidate->isVisible())
                return candidate;
        return nullptr;
    }

    void type(QLineEdit *field, const QString &text)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    QTemporaryDir home;
    std::unique_ptr<TarnwellApp> application;
    ViewerWindow *window = nullptr;
    WorkstationContent *content = nullptr;
};

TEST_F(ExportSettingsWindow, ExportOpensTheColumnThatEditsThePlan)
{
    ASSERT_EQ(content->exportSettings(), nullptr) << "no export shown yet";
    CommandButton *exportButton = content->studyToolbar()->button(WorkCommand::batchExport);
    ASSERT_NE(exportButton, nullptr);
    ASSERT_TRUE(exportButton->icon()->isEnabled());
    QTest::mouseClick(exportButton->icon(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return content->exportSettings() && content->exportSettings()->isVisible(); }));
    Workspace &library = window->session().workstation().workspace();
    ASSERT_TRUE(library.showingExport());
    Workspace &tab = *library.exportTab();
    BatchPlan &plan = *tab.batchPlan;
    const BatchSettingsModel &settings = content->exportSettings()->settings();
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
    overlays->click();
    EXPECT_TRUE(plan.overlays());
    overlays->click();
    EXPECT_FALSE(plan.overlays());
    auto *slider = content->exportSettings()->findChild<BatchRangeSlider *>();
    ASSERT_TRUE(format && target && from && to && thickness && name && count && slider);
    EXPECT_EQ(format->currentText(), QStringLiteral("DICOM"));
    EXPECT_EQ(target->currentText(), QStringLiteral("Axial"));
    EXPECT_EQ(from->text(), QStringLiteral("1"));
    EXPECT_EQ(to->text(), QString::number(slices));
    EXPECT_EQ(thickness->text(), QStringLiteral("3"));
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
    for (QPushButton *button : content->exportSettings()->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("Cancel"))
            EXPECT_FALSE(button->isVisible());
    // The previews show slabs as thick as the exported slices.
    EXPECT_EQ(tab.slabs().at(Pane::axial), (SlabSettings{3, SlabMode::average}));

    // A thinner thickness: the count follows and the previews average 1.25 mm.
    const std::int64_t before = plan.frameCount();
    type(thickness, QStringLiteral("1.25"));
    EXPECT_EQ(plan.thickness(), 1.25f);
    EXPECT_GT(plan.frameCount(), before);
    EXPECT_EQ(count->text(), QStringLiteral("Number of slices   ") + QString::number(plan.frameCount()));
    for (const Pane pane : {Pane::axial, Pane::sagittal, Pane::coronal})
        EXPECT_EQ(tab.slabs().at(pane), (SlabSettings{1.25f, SlabMode::average}));

    QTest::qWait(300);
    EXPECT_TRUE(window->grab().save(exportArtifact(QStringLiteral("export-tab-window.png"))));

    // The lower handle dragged to the right moves "From" and the axial preview.
    QTest::qWait(50);
    const QPoint handle = slider->handleArea(true).center().toPoint();
    const int middle = int(BatchSettingsModel::sliderX((slices + 1) / 2, slices, slider->width()));
    QTest::mousePress(slider, Qt::LeftButton, {}, handle);
    QTest::mouseMove(slider, QPoint(middle, handle.y()));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(middle, handle.y()));
    const std::int64_t lower = plan.range().lower;
    EXPECT_GT(lower, 1);
    EXPECT_EQ(from->text(), QString::number(lower));
    EXPECT_EQ(plan.slices().at(Pane::axial), lower);
    const Camera preview = tab.camera(Pane::axial, QSizeF(300, 300));
    EXPECT_NEAR(preview.center.z, plan.stacks.at(Pane::axial).level(lower), 1e-3);

    // The grab of the column: purple between the handles, grey outside.
    QTest::qWait(100);
    // The column scrolls: its whole content is grabbed.
    auto *scroller = qobject_cast<QScrollArea *>(content->commandColumn());
    ASSERT_TRUE(scroller && scroller->widget());
    const QImage column = scroller->widget()->grab().toImage();
    EXPECT_TRUE(column.save(exportArtifact(QStringLiteral("export-settings-column.png"))));
    const QPoint origin = slider->mapTo(scroller->widget(), QPoint(0, 0));
    ASSERT_TRUE(column.rect().contains(origin + QPoint(slider->width() - 1, 24)));
    // The settings fit the column's width: nothing is cut off at its right.
    EXPECT_LE(scroller->widget()->width(), scroller->viewport()->width());
    const double lo = BatchSettingsModel::sliderX(plan.range().lower, slices, slider->width());
    const double hi = BatchSettingsModel::sliderX(plan.range().upper, slices, slider->width());
    const int trackY = origin.y() + 12;
    EXPECT_TRUE(isPurple(column.pixel(origin.x() + int((lo + hi) / 2), trackY)));
    EXPECT_TRUE(isGrey(column.pixel(origin.x() + int(lo / 2), trackY)));
    EXPECT_FALSE(isPurple(column.pixel(origin.x() + int(lo / 2), trackY)));

    // 3D MIP: the rotation row in place of the range.
    target->setFocus();
    QTest::keyClick(target, Qt::Key_End);
    EXPECT_EQ(plan.target(), Pane::mip);
    EXPECT_NE(named<QLineEdit>(QStringLiteral("Rotation step")), nullptr);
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

} // namespace
