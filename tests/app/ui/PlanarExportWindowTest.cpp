// Saving what a pane shows, in the real window: "Save" on the fused pane of a
// PET/CT study, and "Save" and "Export" on a planar NM study (a static view
// and a dynamic acquisition of 12 frames) with the format alert, the progress
// of the cine and its movie. The alert over its pane is kept as
// artifacts/planar-export.png in the build folder.

#include "TestPaths.h"
#include "app/ui/CommandButton.h"
#include "app/ui/CommandToolbar.h"
#include "app/ui/PlanarExportPanels.h"
#include "app/ui/StudySession.h"
#include "app/ui/TarnwellApp.h"
#include "app/ui/ViewerWindow.h"
#include "app/ui/Workstation.h"
#include "app/ui/WorkstationContent.h"
#include "platform/FileSystem.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "support/DicomTools.h"
#include "support/LauncherRoad.h"
#include "support/MovieTools.h"
#include "support/PetCtStudy.h"
#include "support/PlanarNMStudy.h"
#include "support/WidgetApplication.h"
#include "viewport/ui/SnapshotAnchor.h"
#include "viewport/ui/Viewport.h"
#include "viewport/ui/WorkspaceImages.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPainter>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <functional>

namespace planarexportwindowtest {

QString artifactPath(const QString &name)
{
    const QString artifacts = QDir(QStringLiteral(TARNWELL_BUILD_DIR)).filePath(QStringLiteral("artifacts"));
    QDir().mkpath(artifacts);
    return QDir(artifacts).filePath(name);
}

// The window's own panels, with the path of the save panel given by the test.
class ScriptedPanels final : public PlanarExportPanels
{
public:
    std::optional<QString> chooseFile(const SaveRequest &request) override
    {
        asked = request;
        return path;
    }
    std::optional<QString> path;
    std::optional<SaveRequest> asked;
};

// The renderer's BGRA image as RGB rows.
std::vector<std::uint8_t> rgbOf(const RenderedImage &image)
{
    std::vector<std::uint8_t> rgb;
    rgb.reserve(std::size_t(image.width * image.height) * 3);
    for (std::size_t i = 0; i < std::size_t(image.width * image.height); ++i) {
        const std::uint8_t *p = image.bytes.data() + i * 4;
        rgb.insert(rgb.end(), {p[2], p[1], p[0]});
    }
    return rgb;
}

std::vector<std::uint8_t> rgbOf(const QImage &image)
{
    const QImage rgb888 = image.convertToFormat(QImage::Format_RGB888);
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < rgb888.height(); ++y)
        rgb.insert(rgb.end(), rgb888.constScanLine(y), rgb888.constScanLine(y) + rgb888.width() * 3);
    return rgb;
}

RenderedImage rendered(const Workspace &workspace, Pane pane, QSizeF size)
{
    QFuture<CPUProjectionOutcome> future = ProjectionRenderer::render(workspace, pane, workspace.camera(pane, size),
                                                                      ProjectionRenderer::preferredEngine());
    future.waitForFinished();
    const CPUProjectionOutcome outcome = future.result();
    EXPECT_EQ(outcome.kind, CPUProjectionOutcome::Kind::image) << outcome.failureText().toStdString();
    return outcome.image;
}

class PlanarExportInWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        widgettest::ensureApplication();
        widgettest::useTemporaryHome(home);
        panels = std::make_shared<ScriptedPanels>();
        PlanarExportPanels::install(panels);
        ASSERT_TRUE(output.isValid());
    }

    void TearDown() override
    {
        PlanarExportPanels::install(nullptr);
        if (application)
            application->quit();
    }

    void open(const QString &folder)
    {
        application = std::make_unique<TarnwellApp>();
        window = application->newWindow();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        Workstation &station = window->session().workstation();
        ASSERT_TRUE(widgettest::openThroughLauncher(station, folder)) << "the study did not open";
        content = qobject_cast<WorkstationContent *>(station.currentScreen());
        ASSERT_NE(content, nullptr);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }

    Workspace &library() const { return window->session().workstation().workspace(); }

    CommandButton *button(WorkCommand command) const
    {
        for (CommandToolbar *toolbar : {content->studyToolbar(), content->viewToolbar()})
            if (toolbar)
                if (CommandButton *found = toolbar->button(command))
                    return found;
        return nullptr;
    }

    void click(WorkCommand command)
    {
        CommandButton *found = button(command);
        ASSERT_NE(found, nullptr);
        ASSERT_TRUE(found->icon()->isEnabled());
        QTest::mouseClick(found->icon(), Qt::LeftButton);
    }

    // The window's pixels under a widget, at the window's density.
    QImage grabOf(QWidget *widget) const
    {
        const qreal scale = window->devicePixelRatioF();
        const QRect area(widget->mapTo(window, QPoint(0, 0)) * scale, widget->size() * scale);
        return window->grab().toImage().copy(area);
    }

    // Waits until the widget's pixels hold still.
    QImage stillGrabOf(QWidget *widget) const
    {
        QImage before;
        QImage now;
        const bool held = QTest::qWaitFor(
            [&] {
                now = grabOf(widget);
                const bool still = now == before;
                before = now;
                return still;
            },
            20000);
        EXPECT_TRUE(held) << "the pane kept changing";
        return now;
    }

    QTemporaryDir home;
    QTemporaryDir output;
    std::shared_ptr<ScriptedPanels> panels;
    std::unique_ptr<TarnwellApp> application;
    ViewerWindow *window = nullptr;
    WorkstationContent *content = nullptr;
};

TEST_F(PlanarExportInWindow, SaveWritesTheFusedPaneAsItsRenderAndReportsAFailure)
{
    const QString folder = home.filePath(QStringLiteral("PETCT"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(dicomtest::writePetCtStudy(folder));
    open(folder);
    Viewport *fused = nullptr;
    for (Viewport *pane : content->grid()->findChildren<Viewport *>())
        if (pane->pane() == Pane::fused && pane->isVisible())
            fused = pane;
    ASSERT_NE(fused, nullptr);
    QTest::mouseClick(fused->inputView(), Qt::LeftButton, {}, fused->inputView()->rect().center());
    Workspace &active = library().activeWorkspace();
    ASSERT_EQ(active.focusedPane(), Pane::fused);

    // The save panel proposes the pane's title; the file is the pane's render.
    const QString path = output.filePath(QStringLiteral("Fused PET-CT.png"));
    QString proposed;
    widgettest::whenShown<QFileDialog>([&](QFileDialog &dialog) {
        proposed = dialog.selectedFiles().value(0);
        dialog.selectFile(path);
        static_cast<QDialog &>(dialog).accept();
    });
    click(WorkCommand::save);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(path); }, 20000));
    EXPECT_EQ(QFileInfo(proposed).fileName(), QStringLiteral("Fused PET-CT.png"));
    const std::optional<dicomtest::PngPixels> saved = dicomtest::readPng(path);
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->width, 1024);
    ASSERT_EQ(saved->height, 1024);
    EXPECT_TRUE(saved->rgb == rgbOf(rendered(active, Pane::fused, QSizeF(1024, 1024))))
        << "the PNG is the pane's render, pixel for pixel";

    // Cancelled: nothing written, nothing shown.
    widgettest::whenShown<QFileDialog>([](QFileDialog &dialog) { dialog.reject(); });
    click(WorkCommand::save);
    QTest::qWait(200);
    EXPECT_EQ(QDir(output.path()).entryList(QDir::Files), QStringList({QStringLiteral("Fused PET-CT.png")}));

    // A full disk: the toolbar's alert with the writer's message.
    const FileSystem::InjectedWriteFailure full(ENOSPC, QStringLiteral(".png"));
    const QString second = output.filePath(QStringLiteral("second.png"));
    widgettest::whenShown<QFileDialog>([&](QFileDialog &dialog) {
        dialog.selectFile(second);
        static_cast<QDialog &>(dialog).accept();
    });
    click(WorkCommand::save);
    QMessageBox *alert = widgettest::shownMessageBox(*window, QStringLiteral("Study Management"));
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->text().startsWith(QStringLiteral("The file \u201Csecond.png\u201D could not be saved")))
        << alert->text().toStdString();
    EXPECT_FALSE(QFileInfo::exists(second));
    alert->close();
}

TEST_F(PlanarExportInWindow, ExportOfAPlanarStudyOffersItsFormatsAndWritesTheCine)
{
    const QString folder = home.filePath(QStringLiteral("NM"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(dicomtest::writePlanarNMFiles(folder, 12));
    open(folder);

    // The slot of the dynamic acquisition, made active by a click into it.
    Workspace *row = nullptr;
    for (const auto &[slot, assigned] : library().assignedPanes())
        if (assigned && assigned->planarSeries && assigned->planarSeries->isDynamic())
            row = assigned.get();
    ASSERT_NE(row, nullptr) << "the dynamic acquisition has a slot";
    const Pane pane = row->focusedPane();
    SnapshotAnchor *anchor = SnapshotAnchor::find(window, row, pane);
    ASSERT_NE(anchor, nullptr);
    QWidget *paneView = anchor->parentWidget();
    QTest::mouseClick(paneView, Qt::LeftButton, {}, paneView->rect().center());
    ASSERT_EQ(&library().activeWorkspace(), row);
    ASSERT_TRUE(row->showsDetectorView());

    // "Export": the alert over the pane, kept as the artifact; "MP4 Cine".
    const QString movie = output.filePath(QStringLiteral("Dynamic NM Cine.mp4"));
    panels->path = movie;
    QStringList buttons;
    QString alertText;
    widgettest::whenShown<QMessageBox>([&](QMessageBox &box) {
        alertText = box.text();
        for (QAbstractButton *button : box.buttons())
            buttons.append(button->text());
        QTimer::singleShot(300, &box, [&, boxPointer = QPointer<QMessageBox>(&box)] {
            if (!boxPointer)
                return;
            QImage shot = window->grab().toImage();
            QPainter painter(&shot);
            painter.drawImage(boxPointer->mapToGlobal(QPoint(0, 0)) - window->mapToGlobal(QPoint(0, 0)),
                              boxPointer->grab().toImage());
            painter.end();
            shot.save(artifactPath(QStringLiteral("planar-export.png")));
            for (QAbstractButton *button : boxPointer->buttons())
                if (button->text() == u"MP4 Cine")
                    button->click();
        });
    });
    // The progress dialog: its most advanced value, and whether the movie
    // showed under its name before the end.
    int furthest = -1;
    int steps = -1;
    bool shownEarly = false;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *progress = qobject_cast<QProgressDialog *>(widget); progress && progress->isVisible()) {
                furthest = std::max(furthest, progress->value());
                steps = progress->maximum();
                shownEarly = shownEarly || (QFileInfo::exists(movie) && progress->value() < progress->maximum());
            }
    });
    watch.start();
    click(WorkCommand::batchExport);
    const auto shownAlerts = [&] {
        QString texts;
        for (QMessageBox *box : window->findChildren<QMessageBox *>())
            if (box->isVisible())
                texts += box->text() + u'\n';
        return texts.toStdString();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(movie); }, 60000))
        << shownAlerts() << " steps " << steps << " furthest " << furthest << " asked "
        << (panels->asked ? panels->asked->proposedName.toStdString() : std::string("nothing")) << " files "
        << QDir(output.path()).entryList(QDir::Files | QDir::Hidden).join(u',').toStdString();
    watch.stop();
    EXPECT_EQ(alertText, QStringLiteral("Export planar NM view"));
    QStringList sorted = buttons;
    sorted.sort();
    EXPECT_EQ(sorted, QStringList({"Cancel", "DICOM", "JPEG", "MP4 Cine", "PNG"}));
    ASSERT_TRUE(panels->asked);
    EXPECT_EQ(panels->asked->proposedName, QStringLiteral("Dynamic NM Cine.mp4"));
    EXPECT_EQ(steps, 12);
    EXPECT_GE(furthest, 1) << "the progress was shown while frames were written";
    EXPECT_FALSE(shownEarly);
    EXPECT_EQ(QDir(output.path()).entryList({QStringLiteral(".nm-*")}, QDir::Files | QDir::Hidden), QStringList());

    const std::optional<movietest::Probe> probe = movietest::probe(movie);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->codec, QStringLiteral("h264"));
    EXPECT_EQ(probe->pixelFormat, QStringLiteral("yuv420p"));
    EXPECT_EQ(probe->frames, 12);
    // The panes may have been laid out anew meanwhile: the anchor of now.
    anchor = SnapshotAnchor::find(window, row, pane);
    ASSERT_NE(anchor, nullptr);
    EXPECT_EQ(probe->width, 2 * (anchor->width() / 2));
    EXPECT_EQ(probe->height, 2 * (anchor->height() / 2));
    // Frame k is the frozen copy's render of frame k.
    const QSizeF size(probe->width, probe->height);
    for (const int k : {0, 5, 11}) {
        SCOPED_TRACE(k);
        const std::shared_ptr<Workspace> copy = row->frozenExportCopy();
        copy->nuclear.set(row->planarSeries->frames[std::size_t(k)].planarVolume);
        const std::optional<std::vector<std::uint8_t>> decoded = movietest::decodedFrame(movie, k);
        ASSERT_TRUE(decoded);
        EXPECT_LT(movietest::meanDifference(*decoded, rgbOf(rendered(*copy, pane, size))), 3.0);
    }

    // "Save": no alert, "NM View 1.png" with the pane's pixels.
    ASSERT_FALSE(row->isPlaying(pane));
    const QString png = output.filePath(QStringLiteral("NM View 1.png"));
    panels->path = png;
    row->referenceFrame.set(0);
    const QImage paneGrab = stillGrabOf(anchor);
    // The window takes the focus back from the progress (Xvfb has no window
    // manager to give it).
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    click(WorkCommand::save);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(png); }, 20000));
    EXPECT_EQ(panels->asked->proposedName, QStringLiteral("NM View 1.png"));
    const std::optional<dicomtest::PngPixels> saved = dicomtest::readPng(png);
    ASSERT_TRUE(saved);
    ASSERT_EQ(QSize(saved->width, saved->height), paneGrab.size());
    EXPECT_TRUE(saved->rgb == rgbOf(paneGrab)) << "the file is the pane as the window shows it";
}

} // namespace planarexportwindowtest
