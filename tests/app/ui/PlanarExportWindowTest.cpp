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
#include "viewport/BatchOverlayScene.h"
#include "viewport/ui/BatchOverlays.h"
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
#include <QLabel>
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
    QFuture<CPUProjectionOutcome> future = ProjectionRenderer::render(workspace, pane, workspace.views().camera(pane, size),
                                                                      ProjectionRenderer::preferredEngine());
    future.waitForFinished();
    const CPUProjectionOutcome outcome = future.result();
    EXPECT_EQ(outcome.kind, CPUProjectionOutcome::Kind::image) << outcome.failureText().toStdString();
    return outcome.image;
}

// What a cine export shows of its progress, watched every few milliseconds:
// the furthest value, the number of steps, the window the dialog belongs to,
// and whether the movie showed under its name before the last frame.
class ProgressWatch
{
public:
    explicit ProgressWatch(QString movie) : movie_(std::move(movie))
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *progress = qobject_cast<QProgressDialog *>(widget); progress && progress->isVisible())
                    look(*progress);
        });
        timer_.start();
    }

    // Keeps the window with the dialog over it once frames are under way.
    QString artifact;
    QWidget *window = nullptr;

    int furthest = -1;
    int steps = -1;
    bool shownEarly = false;
    QString label;
    QPointer<QWidget> owner;
    Qt::WindowModality modality = Qt::NonModal;

private:
    void look(QProgressDialog &progress)
    {
        furthest = std::max(furthest, progress.value());
        steps = progress.maximum();
        shownEarly = shownEarly || (QFileInfo::exists(movie_) && progress.value() < progress.maximum());
        label = progress.labelText();
        owner = progress.parentWidget();
        modality = progress.windowModality();
        if (!artifact.isEmpty() && window && progress.value() >= 1 && progress.value() < progress.maximum()) {
            QImage shot = window->grab().toImage();
            QPainter painter(&shot);
            painter.drawImage(progress.mapToGlobal(QPoint(0, 0)) - window->mapToGlobal(QPoint(0, 0)),
                              progress.grab().toImage());
            painter.end();
            shot.save(artifactPath(artifact));
            artifact.clear();
        }
    }

    QString movie_;
    QTimer timer_;
};

// Where the label of the region (its reading) is burned into a frame: the
// text item of the frame's overlays that belongs to a mark, and a box around
// it generous enough for its lines in the overlay font.
struct RegionLabel {
    QString text;
    QRect box;
};

std::optional<RegionLabel> regionLabelOf(const BatchOverlayScene &scene)
{
    for (const BatchOverlayItem &item : scene.items) {
        if (item.kind != BatchOverlayItem::Kind::text || !item.mark)
            continue;
        const QStringList lines = item.text.split(u'\n');
        qsizetype longest = 0;
        for (const QString &line : lines)
            longest = std::max(longest, line.size());
        const QSize size(int(longest) * 9 + 6, int(lines.size()) * 16 + 6);
        const QPoint at = item.anchor.toPoint();
        QRect box;
        switch (item.corner) {
        case BatchOverlayItem::Corner::topLeft: box = QRect(at - QPoint(3, 3), size); break;
        case BatchOverlayItem::Corner::topRight: box = QRect(at - QPoint(size.width() - 3, 3), size); break;
        case BatchOverlayItem::Corner::bottomLeft: box = QRect(at - QPoint(3, size.height() - 3), size); break;
        }
        return RegionLabel{item.text, box};
    }
    return std::nullopt;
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
        content = widgettest::openInNewWindow(*application, folder, window);
        ASSERT_NE(content, nullptr) << "the study did not open";
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }

    Workspace &windowWorkspace() const { return window->session().workstation().workspace(); }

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
    // The window's pixels under the widget; without the panes' buttons and
    // borders, as captures take them, unless withChrome.
    QImage grabOf(QWidget *widget, bool withChrome = true) const
    {
        const qreal scale = window->devicePixelRatioF();
        const QRect area(widget->mapTo(window, QPoint(0, 0)) * scale, widget->size() * scale);
        std::vector<QWidget *> hidden;
        if (!withChrome)
            for (QWidget *child : window->findChildren<QWidget *>())
                if (SnapshotAnchor::isChrome(child) && child->isVisible()) {
                    child->hide();
                    hidden.push_back(child);
                }
        const QImage image = window->grab().toImage().copy(area);
        for (QWidget *child : hidden)
            child->show();
        return image;
    }

    // Waits until the widget's pixels hold still.
    QImage stillGrabOf(QWidget *widget, bool withChrome = true) const
    {
        QImage before;
        QImage now;
        const bool held = QTest::qWaitFor(
            [&] {
                now = grabOf(widget, withChrome);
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
    Workspace &workspace = windowWorkspace().activeWorkspace();
    ASSERT_EQ(workspace.focusedPane(), Pane::fused);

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
    EXPECT_TRUE(saved->rgb == rgbOf(rendered(workspace, Pane::fused, QSizeF(1024, 1024))))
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
    for (const auto &[slot, assigned] : windowWorkspace().rows().assignedPanes())
        if (assigned && assigned->planarSeries && assigned->planarSeries->isDynamic())
            row = assigned.get();
    ASSERT_NE(row, nullptr) << "the dynamic acquisition has a slot";
    const Pane pane = row->focusedPane();
    SnapshotAnchor *anchor = SnapshotAnchor::find(window, row, pane);
    ASSERT_NE(anchor, nullptr);
    QWidget *paneView = anchor->parentWidget();
    QTest::mouseClick(paneView, Qt::LeftButton, {}, paneView->rect().center());
    ASSERT_EQ(&windowWorkspace().activeWorkspace(), row);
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
    auto watch = std::make_unique<ProgressWatch>(movie);
    click(WorkCommand::batchExport);
    const auto shownAlerts = [&] {
        QString texts;
        for (QMessageBox *box : window->findChildren<QMessageBox *>())
            if (box->isVisible())
                texts += box->text() + u'\n';
        return texts.toStdString();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(movie); }, 60000))
        << shownAlerts() << " steps " << watch->steps << " furthest " << watch->furthest << " asked "
        << (panels->asked ? panels->asked->proposedName.toStdString() : std::string("nothing")) << " files "
        << QDir(output.path()).entryList(QDir::Files | QDir::Hidden).join(u',').toStdString();
    EXPECT_EQ(alertText, QStringLiteral("Export planar NM view"));
    QStringList sorted = buttons;
    sorted.sort();
    EXPECT_EQ(sorted, QStringList({"Cancel", "DICOM", "JPEG", "MP4 Cine", "PNG"}));
    ASSERT_TRUE(panels->asked);
    EXPECT_EQ(panels->asked->proposedName, QStringLiteral("Dynamic NM Cine.mp4"));
    EXPECT_EQ(watch->steps, 12);
    EXPECT_GE(watch->furthest, 1) << "the progress was shown while frames were written";
    EXPECT_FALSE(watch->shownEarly);
    EXPECT_EQ(watch->label, QStringLiteral("Exporting Dynamic NM Cine\u2026"));
    // Window-modal over the window of the command, though the alert that
    // closed before it left no window active.
    EXPECT_EQ(watch->owner.data(), static_cast<QWidget *>(window));
    EXPECT_EQ(watch->modality, Qt::WindowModal);
    watch.reset();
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
        const std::shared_ptr<Workspace> copy = row->tabs().frozenExportCopy();
        copy->nuclear.set(row->planarSeries->frames[std::size_t(k)].planarVolume);
        const std::optional<std::vector<std::uint8_t>> decoded = movietest::decodedFrame(movie, k);
        ASSERT_TRUE(decoded);
        EXPECT_LT(movietest::meanDifference(*decoded, rgbOf(rendered(*copy, pane, size))), 3.0);
    }

    // Burn-in on and a region on the dynamic acquisition: each frame
    // carries the reading of its own counts. The window is not activated
    // again after the first export's dialogs: the command still finds its
    // pane and opens its dialogs over its window.
    StationConfiguration burning = StationPreferences::current();
    burning.burn = true;
    StationPreferences::shared().setConfiguration(burning);
    ASSERT_TRUE(row->primaryViewportTextVisible()) << "the primary's viewport texts are shown";
    ImageMeasurement region;
    region.tool = DrawTool::roi;
    region.normal = {0, 0, 1};
    region.a = row->nuclear()->center();
    region.b = region.a + Vec3{60, 0, 0};
    region.targetVolume = row->nuclear();
    row->marks().addMeasurement(region, false);
    // The region as the workspace keeps it (named, numbered).
    for (const ImageMeasurement &mark : row->marks().displayedMeasurements())
        if (mark.id == region.id)
            region = mark;
    // The cine plays: it stops for the export and plays again after it.
    row->views().setPlaying(true, pane);
    ASSERT_TRUE(row->views().isPlaying(pane));
    const QString burned = output.filePath(QStringLiteral("Burned NM Cine.mp4"));
    panels->path = burned;
    widgettest::whenShown<QMessageBox>([](QMessageBox &box) {
        for (QAbstractButton *button : box.buttons())
            if (button->text() == u"MP4 Cine")
                button->click();
    });
    watch = std::make_unique<ProgressWatch>(burned);
    watch->window = window;
    watch->artifact = QStringLiteral("planar-cine-progress.png");
    click(WorkCommand::batchExport);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(burned); }, 60000))
        << shownAlerts() << " steps " << watch->steps << " furthest " << watch->furthest;
    EXPECT_EQ(watch->steps, 12);
    EXPECT_GE(watch->furthest, 1);
    EXPECT_FALSE(watch->shownEarly) << "the movie takes its name only at the end";
    EXPECT_EQ(watch->owner.data(), static_cast<QWidget *>(window));
    watch.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->views().isPlaying(pane); }, 5000)) << "the cine plays again";
    EXPECT_EQ(QDir(output.path()).entryList({QStringLiteral(".nm-*")}, QDir::Files | QDir::Hidden), QStringList());
    const std::optional<movietest::Probe> burnedProbe = movietest::probe(burned);
    ASSERT_TRUE(burnedProbe);
    EXPECT_EQ(burnedProbe->frames, 12);
    const QSizeF burnedSize(burnedProbe->width, burnedProbe->height);
    std::vector<RegionLabel> labels;
    std::vector<std::vector<std::uint8_t>> drawnInLabels;
    for (const int k : {0, 11}) {
        SCOPED_TRACE(k);
        const std::shared_ptr<Volume> volume = row->planarSeries->frames[std::size_t(k)].planarVolume;
        const std::shared_ptr<Workspace> copy = row->tabs().frozenExportCopy();
        copy->nuclear.set(volume);
        const std::vector<std::uint8_t> bare = rgbOf(rendered(*copy, pane, burnedSize));
        // Where the frame's reading goes, as the frame's overlays place it.
        copy->tabs().exportMarks = {copy->marks().planarReading(region, volume)};
        const std::optional<RegionLabel> label = regionLabelOf(
            batchOverlayScene(*copy, pane, copy->views().camera(pane, burnedSize), false, StationPreferences::current()));
        ASSERT_TRUE(label) << "the region has a label";
        const std::optional<std::vector<std::uint8_t>> frame = movietest::decodedFrame(burned, k);
        ASSERT_TRUE(frame);
        ASSERT_EQ(frame->size(), bare.size());
        // The label's pixels: those far from the bare render.
        const QRect box = label->box.intersected(QRect(0, 0, burnedProbe->width, burnedProbe->height));
        std::vector<std::uint8_t> drawn;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) {
                const std::size_t i = (std::size_t(y) * std::size_t(burnedProbe->width) + std::size_t(x)) * 3;
                bool far = false;
                for (std::size_t c = 0; c < 3; ++c)
                    far = far || std::abs(int((*frame)[i + c]) - int(bare[i + c])) > 40;
                drawn.push_back(far ? 1 : 0);
            }
        EXPECT_GT(std::count(drawn.begin(), drawn.end(), 1), 20) << "the label is burned into frame " << k;
        // The top-left block names the planar view, never another pane
        // kind, and the decoded frame shows it as the overlays draw it.
        const Camera camera = copy->views().camera(pane, burnedSize);
        const BatchOverlayScene scene = batchOverlayScene(*copy, pane, camera, false, StationPreferences::current());
        const auto topLeft = std::find_if(scene.items.begin(), scene.items.end(), [](const BatchOverlayItem &item) {
            return item.kind == BatchOverlayItem::Kind::text && !item.mark &&
                   item.corner == BatchOverlayItem::Corner::topLeft;
        });
        ASSERT_NE(topLeft, scene.items.end());
        // The fixture's view is labelled "ANT" (its view position).
        EXPECT_EQ(topLeft->text.split(u'\n').constLast(), QStringLiteral("ANT")) << topLeft->text.toStdString();
        EXPECT_FALSE(topLeft->text.contains(QStringLiteral("PET"))) << topLeft->text.toStdString();
        const RenderedImage bareImage = rendered(*copy, pane, burnedSize);
        const QImage bareView(bareImage.bytes.data(), bareImage.width, bareImage.height, bareImage.width * 4,
                              QImage::Format_RGB32);
        const QImage expected = BatchOverlays::renderImage(bareView, *copy, pane, camera);
        const QRect block(0, 0, std::min(150, burnedProbe->width), std::min(70, burnedProbe->height));
        const auto regionOf = [&](const std::vector<std::uint8_t> &rgb) {
            std::vector<std::uint8_t> region;
            for (int y = block.top(); y <= block.bottom(); ++y)
                for (int x = block.left(); x <= block.right(); ++x)
                    for (std::size_t c = 0; c < 3; ++c)
                        region.push_back(rgb[(std::size_t(y) * std::size_t(burnedProbe->width) + std::size_t(x)) * 3 + c]);
            return region;
        };
        const std::vector<std::uint8_t> shown = regionOf(*frame);
        EXPECT_LT(movietest::meanDifference(shown, regionOf(rgbOf(expected))), 6.0)
            << "frame " << k << " carries the expected top-left block";
        EXPECT_GT(movietest::meanDifference(shown, regionOf(bare)), 2 * movietest::meanDifference(shown, regionOf(rgbOf(expected))))
            << "the block's text is drawn";
        QImage shot(frame->data(), burnedProbe->width, burnedProbe->height, burnedProbe->width * 3,
                    QImage::Format_RGB888);
        shot.save(artifactPath(QStringLiteral("planar-cine-burned-%1.png").arg(k)));
        labels.push_back(*label);
        drawnInLabels.push_back(std::move(drawn));
    }
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_NE(labels[0].text, labels[1].text) << "the counts differ, so the readings do";
    EXPECT_NE(drawnInLabels[0], drawnInLabels[1]) << "each frame carries its own reading";
    burning.burn = false;
    StationPreferences::shared().setConfiguration(burning);

    // "Save": no alert, "NM View 1.png" with the pane's pixels.
    row->views().setPlaying(false, pane);
    ASSERT_FALSE(row->views().isPlaying(pane));
    const QString png = output.filePath(QStringLiteral("NM View 1.png"));
    panels->path = png;
    row->referenceFrame.set(0);
    // The file holds the pane's image as the window draws it, without the
    // pane's own buttons and border.
    const QImage paneGrab = stillGrabOf(anchor, false);
    EXPECT_NE(paneGrab, grabOf(anchor)) << "the pane shows buttons the file leaves out";
    click(WorkCommand::save);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(png); }, 20000));
    EXPECT_EQ(panels->asked->proposedName, QStringLiteral("NM View 1.png"));
    const std::optional<dicomtest::PngPixels> saved = dicomtest::readPng(png);
    ASSERT_TRUE(saved);
    ASSERT_EQ(QSize(saved->width, saved->height), paneGrab.size());
    EXPECT_TRUE(saved->rgb == rgbOf(paneGrab)) << "the file is the pane as the window shows it";
}

// The planar panes at the window's smallest size: each pane's detector label
// ("anterior", and the elapsed time of a dynamic frame) reads whole inside
// its pane, and a region's card on the static view keeps off it.
TEST_F(PlanarExportInWindow, TheDetectorLabelsReadWholeAtTheSmallestSizeAndNoCardCoversThem)
{
    const QString folder = home.filePath(QStringLiteral("NM"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(dicomtest::writePlanarNMFiles(folder, 12, true));
    open(folder);
    window->resize(window->minimumSize());
    QTest::qWait(600);

    const auto badges = [&] {
        std::vector<std::pair<Viewport *, QLabel *>> found;
        for (Viewport *view : content->findChildren<Viewport *>())
            if (view->isVisible())
                for (QLabel *label : view->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
                    if (label->isVisible() && (label->text().startsWith(u"anterior") || label->text().startsWith(u"posterior")))
                        found.emplace_back(view, label);
        return found;
    };
    const auto expectWhole = [&](const std::string &when) {
        int checked = 0;
        for (const auto &[view, label] : badges()) {
            ++checked;
            const QRect frame = label->geometry();
            EXPECT_TRUE(view->rect().contains(frame)) << when << ": '" << label->text().toStdString() << "' leaves its pane";
            const QStringList lines = label->text().split(u'\n');
            for (const QString &line : lines)
                EXPECT_LE(label->fontMetrics().horizontalAdvance(line), label->contentsRect().width())
                    << when << ": '" << line.toStdString() << "' is cut";
        }
        EXPECT_GE(checked, 2) << when << ": the static and the dynamic view";
    };
    EXPECT_TRUE(window->grab().save(artifactPath(QStringLiteral("planar-labels-minimum.png"))));
    expectWhole("the smallest window");

    // A circle on the static view, close under its label.
    Workspace *staticRow = nullptr;
    for (const auto &[slot, assigned] : windowWorkspace().rows().assignedPanes())
        if (assigned && assigned->planarSeries && !assigned->planarSeries->isDynamic())
            staticRow = assigned.get();
    ASSERT_NE(staticRow, nullptr);
    SnapshotAnchor *anchor = SnapshotAnchor::find(window, staticRow, staticRow->focusedPane());
    ASSERT_NE(anchor, nullptr);
    auto *view = qobject_cast<Viewport *>(anchor->parentWidget());
    ASSERT_NE(view, nullptr);
    QTest::mouseClick(view->inputView(), Qt::LeftButton, {}, view->rect().center());
    staticRow->marks().tool.set(DrawTool::roi);
    QLabel *label = nullptr;
    for (const auto &[pane, badge] : badges())
        if (pane == view)
            label = badge;
    ASSERT_NE(label, nullptr);
    const QPoint centre(label->geometry().left() - 30, label->geometry().bottom() + 30);
    QTest::mousePress(view->inputView(), Qt::LeftButton, {}, centre);
    QTest::mouseMove(view->inputView(), centre + QPoint(10, 0));
    QTest::mouseRelease(view->inputView(), Qt::LeftButton, {}, centre + QPoint(12, 0));
    QTest::qWait(500);
    EXPECT_TRUE(window->grab().save(artifactPath(QStringLiteral("planar-card-minimum.png"))));
    ASSERT_FALSE(view->statisticsCards().empty()) << "the circle has its card";
    for (const StatisticsCard &card : view->statisticsCards())
        EXPECT_FALSE(card.frame().intersects(QRectF(label->geometry()))) << "the card covers the detector label";
    expectWhole("with the card");
}

} // namespace planarexportwindowtest
