/*
 * Runs Workspace::exportPlanarView from the first dialog to the written file, with a scripted
 * capture for the screen grab and a scripted window for the dialogs and the encoder. A test shows
 * a series, sets the scripted answers, calls exportView and then compares the reported outcome,
 * the recorded dialog requests and the files in a temporary folder. The scripts have to be set
 * before the call, because the export runs to its end inside it. Hooks in the scripts change the
 * workspace or look at it halfway through. The DICOM test goes furthest and reads its files back
 * with external tools.
 */
#include "workspace/Workspace.h"

#include "base/ImportError.h"
#include "support/DicomTools.h"
#include "support/PlanarNMStudy.h"
#include "support/TestApplication.h"
#include "volume/Volume.h"
#include "workspace/PlanarExportWindow.h"
#include "workspace/ViewportCapture.h"
#include "workspace/WorkspaceFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace planarexporttest {

using namespace workspacetest;

// A recognisable image: every pixel's red, green and blue from its place.
Bitmap pattern(int width, int height)
{
    // Rows follow each other without padding, four bytes to a pixel. At 40x30 the largest values
    // are 195, 203 and 204, so nothing wraps at 256 and a shifted or mirrored image shows up as
    // different bytes.
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(std::size_t(width * height * 4));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // At width 40 the pixel x = 2, y = 1 starts at byte (40 + 2) * 4 = 168 and holds 10,
            // 7, 9, 255.
            std::uint8_t *p = bytes->data() + std::size_t((y * width + x) * 4);
            p[0] = std::uint8_t(x * 5);
            p[1] = std::uint8_t(y * 7);
            p[2] = std::uint8_t((x + y) * 3);
            p[3] = 255;
        }
    return Bitmap{width, height, bytes};
}

class ScriptedCapture final : public ViewportCapture
{
public:
    // Notes the pane before looking at visible, so foundPane is set even when the lookup fails. An
    // empty Grab is the answer for a pane that is not on screen. The returned closure holds this
    // and reads grab when it is called, so the capture object must outlive it.
    Grab find(Workspace &, Pane pane) override
    {
        foundPane = pane;
        if (!visible)
            return {};
        return [this] { return grab ? grab() : pattern(40, 30); };
    }
    std::optional<QSizeF> paneSize(Workspace &, Pane) override { return visible ? size : std::nullopt; }

    bool visible = true;
    std::optional<QSizeF> size = QSizeF(64, 64);
    std::function<Bitmap()> grab;
    std::optional<Pane> foundPane;
};

// Answers the dialogs as told and keeps what they were asked.
class ScriptedWindow : public PlanarExportWindow
{
public:
    // Records the alert first, then runs the hook, then reads format, so a hook may still change
    // the answer. No value means Cancel.
    std::optional<int> chooseFormat(const FormatAlert &shown) override
    {
        alert = shown;
        if (duringAlert)
            duringAlert();
        return format;
    }
    // Same order as chooseFormat: record, hook, answer. A hook that changes the workspace here
    // acts after the format is chosen and before the path is known.
    std::optional<QString> chooseFile(const SaveRequest &shown) override
    {
        request = shown;
        if (duringPanel)
            duringPanel();
        return path;
    }
    // Writes the format and size as text, so a file's content tells which image reached the
    // encoder: a 30x20 PNG becomes "PNG 30x20". The format is recorded even if encoding then
    // fails, and an empty array is the sign of that failure.
    QByteArray encode(const Bitmap &image, ImageFormat format) override
    {
        encoded.push_back(format);
        if (!encodes)
            return {};
        return QByteArray(format == ImageFormat::png ? "PNG " : "JPEG ") + QByteArray::number(image.width) + 'x' +
               QByteArray::number(image.height);
    }
    // An export that asks for a rendered frame ends with this error. The cine case below does not
    // get that far, because it is cancelled in the panel.
    RenderedImage renderFrame(const Workspace &, Pane, const Camera &) override
    {
        throw ImportError(QStringLiteral("No renderer here."));
    }
    RenderedImage burnIn(const RenderedImage &image, const Workspace &, Pane, const Camera &) override
    {
        return image;
    }
    std::unique_ptr<Progress> showProgress(const QString &, int) override { return nullptr; }

    // Index into the buttons of the alert: 0 is DICOM, 1 PNG, 2 JPEG, and 3 is MP4 Cine for a
    // dynamic series only.
    std::optional<int> format;
    std::optional<QString> path;
    bool encodes = true;
    std::function<void()> duringAlert;
    std::function<void()> duringPanel;
    std::optional<FormatAlert> alert;
    std::optional<SaveRequest> request;
    std::vector<ImageFormat> encoded;
};

// A cancelled export and a successful one both end without a failure, so tests tell them apart by
// the files or by the recorded requests.
struct Outcome {
    bool ended = false;
    std::optional<QString> failure;
};

// A file that cannot be opened reads as empty, so comparing with expected text also fails when the
// file is missing.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class PlanarExport : public WorkspaceTest
{
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        dicomtest::ensureCoreApplication();
        ASSERT_TRUE(folder.isValid());
        usePreferences([](StationConfiguration &) {});
        staticSeries = dicomtest::planarSeriesOf(dicomtest::staticPlanarFile());
        dynamicSeries = dicomtest::planarSeriesOf(dicomtest::dynamicPlanarFile(12));
        // The cases below show frames up to index 7, so the series must really have its twelve
        // frames.
        ASSERT_EQ(dynamicSeries.frames.size(), 12u);
        ASSERT_TRUE(dynamicSeries.isDynamic());
        ASSERT_FALSE(staticSeries.isDynamic());
    }

    // The frame counts from zero while proposed file names count from one: frame 4 is proposed as
    // "NM View 5.png".
    void show(const ReferenceSeries &series, int frame = 0)
    {
        workspace.showReferenceSeries(series, frame);
        ASSERT_TRUE(workspace.showsDetectorView());
    }

    // The callback writes into a local by reference, so this helper relies on the export ending
    // before exportPlanarView returns. If ended is still false afterwards, the callback did not
    // run.
    Outcome exportView(bool fromSave)
    {
        Outcome outcome;
        workspace.exportPlanarView(fromSave, window, capture, [&](const std::optional<QString> &failure) {
            EXPECT_FALSE(outcome.ended) << "told twice";
            outcome.ended = true;
            outcome.failure = failure;
        });
        return outcome;
    }

    QString pathOf(const QString &name) const { return folder.filePath(name); }
    // Hidden files are listed too, so a leftover temporary file with a leading dot also breaks the
    // checks for an empty folder.
    QStringList files() const { return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden); }

    // Public: the tables of cases arrange them.
public:
    QTemporaryDir folder;
    Workspace workspace;
    ScriptedWindow window;
    ScriptedCapture capture;
    ReferenceSeries staticSeries;
    ReferenceSeries dynamicSeries;
};

TEST_F(PlanarExport, TheAlertOffersTheFormatsOfTheAcquisition)
{
    window.format = std::nullopt;
    show(staticSeries);
    EXPECT_EQ(exportView(false).failure, std::nullopt);
    ASSERT_TRUE(window.alert);
    EXPECT_EQ(window.alert->text, QStringLiteral("Export planar NM view"));
    EXPECT_EQ(window.alert->informativeText, QStringLiteral("Choose a format for the displayed frame."));
    EXPECT_EQ(window.alert->buttons, QStringList({"DICOM", "PNG", "JPEG", "Cancel"}));

    show(dynamicSeries);
    // Cleared so that the next ASSERT can be met only by the alert of the second export.
    window.alert.reset();
    EXPECT_EQ(exportView(false).failure, std::nullopt);
    ASSERT_TRUE(window.alert);
    EXPECT_EQ(window.alert->informativeText,
              QStringLiteral("Export the displayed frame or the full acquisition as an MP4 cine."));
    EXPECT_EQ(window.alert->buttons, QStringList({"DICOM", "PNG", "JPEG", "MP4 Cine", "Cancel"}));
    EXPECT_FALSE(window.request) << "cancelled in the alert: no panel";
}

TEST_F(PlanarExport, ThePanelProposesTheFrameOrTheCineInTheExportFolder)
{
    // format is the index answered in the alert and stays empty for Save, which skips the alert.
    // The proposed name carries frame + 1, except for the cine, which covers the whole
    // acquisition.
    struct Case {
        const char *name;
        bool fromSave;
        std::optional<int> format;
        int frame;
        const char *proposed;
        const char *extension;
    };
    const Case cases[] = {
        {"save", true, std::nullopt, 0, "NM View 1.png", "png"},
        {"save of frame 5", true, std::nullopt, 4, "NM View 5.png", "png"},
        {"DICOM", false, 0, 2, "NM View 3.dcm", "dcm"},
        {"JPEG", false, 2, 0, "NM View 1.jpg", "jpg"},
        {"cine", false, 3, 7, "Dynamic NM Cine.mp4", "mp4"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        show(dynamicSeries, c.frame);
        window.alert.reset();
        window.request.reset();
        window.format = c.format;
        // Cancelling in the panel is enough here: the request is already recorded and no file has
        // to be written.
        window.path = std::nullopt;
        EXPECT_EQ(exportView(c.fromSave).failure, std::nullopt);
        EXPECT_EQ(window.alert.has_value(), !c.fromSave) << "Save asks for no format";
        ASSERT_TRUE(window.request);
        EXPECT_EQ(window.request->proposedName, QString::fromUtf8(c.proposed));
        EXPECT_EQ(window.request->extension, QString::fromUtf8(c.extension));
        EXPECT_EQ(window.request->folder, std::nullopt) << "no export folder set";
    }

    // The path is still empty from the last case, so this export is cancelled in the panel as well
    // and the folder stays empty.
    usePreferences([&](StationConfiguration &station) { station.exportPath = folder.path(); });
    window.request.reset();
    exportView(true);
    ASSERT_TRUE(window.request);
    ASSERT_TRUE(window.request->folder);
    EXPECT_EQ(QDir(*window.request->folder).absolutePath(), QDir(folder.path()).absolutePath());
    EXPECT_EQ(files(), QStringList()) << "cancelled in the panel: nothing written";
}

TEST_F(PlanarExport, SaveWritesThePNGOfTheShownFrame)
{
    show(dynamicSeries, 3);
    window.path = pathOf(QStringLiteral("NM View 4.png"));
    // The size differs from the 40x30 default of the capture, so the file content proves that this
    // grab was used.
    capture.grab = [] { return pattern(30, 20); };
    const Outcome outcome = exportView(true);
    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.failure, std::nullopt);
    EXPECT_EQ(capture.foundPane, workspace.focusedPane());
    EXPECT_EQ(contentOf(*window.path), QByteArray("PNG 30x20"));

    // JPEG the same way; an existing file is replaced (the panel asked).
    window.format = 2;
    window.path = pathOf(QStringLiteral("frame.jpg"));
    QFile old(*window.path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    EXPECT_EQ(exportView(false).failure, std::nullopt);
    EXPECT_EQ(contentOf(*window.path), QByteArray("JPEG 30x20"));
    // One entry for each export, in order: nothing is encoded twice.
    EXPECT_EQ(window.encoded, (std::vector{PlanarExportWindow::ImageFormat::png, PlanarExportWindow::ImageFormat::jpeg}));
}

TEST_F(PlanarExport, CancelEndsQuietlyAndThePausedCinePlaysAgain)
{
    show(dynamicSeries, 2);
    const Pane pane = workspace.focusedPane();
    for (const bool inAlert : {true, false}) {
        SCOPED_TRACE(inAlert ? "alert" : "panel");
        workspace.views().setPlaying(true, pane);
        // Starts empty, so the comparison with false below also fails if no dialog was reached.
        std::optional<bool> playingMeanwhile;
        const auto look = [&] { playingMeanwhile = workspace.views().isPlaying(pane); };
        window.duringAlert = look;
        window.duringPanel = look;
        // Index 1 is PNG, which leads on to the panel. In that pass the hook runs in both dialogs
        // and the panel's reading is the one kept.
        window.format = inAlert ? std::nullopt : std::optional<int>(1);
        window.path = std::nullopt;
        const Outcome outcome = exportView(false);
        EXPECT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.failure, std::nullopt);
        EXPECT_EQ(playingMeanwhile, false) << "paused while the dialogs are up";
        EXPECT_TRUE(workspace.views().isPlaying(pane));
    }
    // Out-of-range answers count as Cancel: JPEG is the last of a static view.
    show(staticSeries);
    // The hooks refer to locals of the finished loop pass, so they must be cleared before the next
    // export runs them.
    window.duringAlert = nullptr;
    window.duringPanel = nullptr;
    window.request.reset();
    window.format = 3;
    EXPECT_EQ(exportView(false).failure, std::nullopt);
    EXPECT_FALSE(window.request);
    EXPECT_EQ(files(), QStringList());
}

TEST_F(PlanarExport, FailuresNameWhatWentWrongAndLeaveNoFile)
{
    // arrange breaks one thing in an otherwise working PNG export, and message is the beginning of
    // the expected failure.
    struct Case {
        const char *name;
        std::function<void(PlanarExport &)> arrange;
        QString message;
    };
    const QString notVisible = QStringLiteral("Select a visible planar NM view first.");
    const Case cases[] = {
        {"no anchor in the window", [](PlanarExport &t) { t.capture.visible = false; }, notVisible},
        {"not a detector view",
         [](PlanarExport &t) {
             // Sets the property directly instead of calling showReferenceSeries, which leaves the
             // series in place without a detector view.
             t.workspace.referenceSeries.set(t.staticSeries);
             ASSERT_FALSE(t.workspace.showsDetectorView());
         },
         notVisible},
        {"volume replaced while the panel is up",
         [](PlanarExport &t) {
             t.window.duringPanel = [&t] { t.workspace.showReferenceSeries(t.dynamicSeries, 5); };
         },
         QStringLiteral("The selected NM frame changed.")},
        {"volume replaced during the capture",
         [](PlanarExport &t) {
             // The grab still returns a usable 4x4 image, so the failure comes from the changed
             // view and not from the picture.
             t.capture.grab = [&t] {
                 t.workspace.showReferenceSeries(t.dynamicSeries, 6);
                 return pattern(4, 4);
             };
         },
         QStringLiteral("The planar view changed during capture. Please export again.")},
        {"capture fails",
         [](PlanarExport &t) {
             t.capture.grab = []() -> Bitmap { throw ImportError(QStringLiteral("Cannot crop the selected viewport.")); };
         },
         QStringLiteral("Cannot crop the selected viewport.")},
        {"encoder gives no bytes", [](PlanarExport &t) { t.window.encodes = false; },
         QStringLiteral("Cannot encode the planar image.")},
        {"DICOM of an empty image",
         [](PlanarExport &t) {
             t.window.format = 0;
             t.capture.grab = [] { return Bitmap{}; };
         },
         QStringLiteral("Unsupported DICOM image dimensions.")},
        {"unwritable folder",
         [](PlanarExport &t) { t.window.path = t.folder.filePath(QStringLiteral("missing/NM View 1.png")); },
         QStringLiteral("The file \u201CNM View 1.png\u201D could not be saved")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh scripts for each case, or hooks and answers of the previous one would carry over.
        // The workspace is kept, and show puts a detector view back.
        window = ScriptedWindow();
        capture = ScriptedCapture();
        show(dynamicSeries, 1);
        const Pane pane = workspace.focusedPane();
        workspace.views().setPlaying(true, pane);
        window.format = 1;
        window.path = pathOf(QStringLiteral("NM View 2.png"));
        // Runs after the defaults so that it can override the format, the path or the view that is
        // shown.
        c.arrange(*this);
        const Outcome outcome = exportView(false);
        ASSERT_TRUE(outcome.ended);
        ASSERT_TRUE(outcome.failure);
        // Only the beginning is compared, which leaves room for further text after "could not be
        // saved".
        EXPECT_TRUE(outcome.failure->startsWith(c.message)) << outcome.failure->toStdString();
        EXPECT_EQ(files(), QStringList());
        // Left out for the two cases that had no visible detector view to export from.
        if (workspace.showsDetectorView() && capture.visible)
            EXPECT_TRUE(workspace.views().isPlaying(pane)) << "the cine plays again";
    }
}

// dcmdump's value of a tag, as printed between the brackets.
QString dumped(const QString &dump, const QString &tag)
{
    // For "(0020,0013) IS [1]" this gives "1". The tag must be written as dcmdump prints it, with
    // lower-case hex digits, and only its first match counts. A missing tag or a value without
    // brackets gives an empty string.
    const QRegularExpression line(QStringLiteral("\\(%1\\) \\w\\w \\[([^\\]]*)\\]").arg(tag));
    const QRegularExpressionMatch match = line.match(dump);
    return match.hasMatch() ? match.captured(1) : QString();
}

TEST_F(PlanarExport, TheDICOMFrameIsASecondaryCaptureOfItsOwnSeries)
{
    show(dynamicSeries, 3);
    const std::shared_ptr<Volume> volume = workspace.nuclear();
    window.format = 0;
    const Bitmap image = pattern(40, 30);
    capture.grab = [&] { return image; };
    QStringList seriesUIDs;
    // Both passes export the same frame and the same pixels, so a difference in the series UID
    // comes from the export itself.
    for (const QString &name : {QStringLiteral("first.dcm"), QStringLiteral("second.dcm")}) {
        window.path = pathOf(name);
        ASSERT_EQ(exportView(false).failure, std::nullopt);
        const dicomtest::ToolResult dump = dicomtest::runTool(QStringLiteral("dcmdump"), {*window.path});
        ASSERT_EQ(dump.exitCode, 0) << dump.output.toStdString();
        // In order: series number, series description, derivation description, burned-in
        // annotation, instance number and study UID. The study UID is that of the source, so the
        // capture is filed in the same study under a series of its own.
        EXPECT_EQ(dumped(dump.output, QStringLiteral("0020,0011")), QStringLiteral("99002"));
        EXPECT_EQ(dumped(dump.output, QStringLiteral("0008,103e")), volume->name + QStringLiteral(" \u00B7 Planar export"));
        EXPECT_EQ(dumped(dump.output, QStringLiteral("0008,2111")), QStringLiteral("Rendered planar NM view."));
        EXPECT_EQ(dumped(dump.output, QStringLiteral("0028,0301")), QStringLiteral("YES"));
        EXPECT_EQ(dumped(dump.output, QStringLiteral("0020,0013")), QStringLiteral("1"));
        EXPECT_EQ(dumped(dump.output, QStringLiteral("0020,000d")), QString::fromLatin1(dicomtest::planarStudyUID));
        // Position, orientation, pixel spacing and slice thickness must be absent: a picture of
        // the screen has no patient geometry to measure by.
        for (const char *geometry : {"0020,0032", "0020,0037", "0028,0030", "0018,0050"})
            EXPECT_FALSE(dump.output.contains(QStringLiteral("(%1)").arg(QLatin1String(geometry)))) << geometry;
        seriesUIDs.append(dumped(dump.output, QStringLiteral("0020,000e")));
        EXPECT_EQ(dicomtest::dciodvfyErrors(*window.path), QStringList());

        const std::optional<dicomtest::PngPixels> rendered =
            dicomtest::renderedByDcmtk(*window.path, pathOf(name + QStringLiteral(".png")));
        ASSERT_TRUE(rendered);
        ASSERT_EQ(rendered->width, image.width);
        ASSERT_EQ(rendered->height, image.height);
        int differing = 0;
        // The rendered image has three bytes to a pixel and the source four, hence the two
        // strides; alpha is not compared. Counting gives one failure instead of up to 40 * 30 * 3
        // = 3600.
        for (std::size_t i = 0; i < std::size_t(image.width * image.height); ++i)
            for (std::size_t c = 0; c < 3; ++c)
                differing += rendered->rgb[i * 3 + c] != (*image.rgba)[i * 4 + c] ? 1 : 0;
        EXPECT_EQ(differing, 0);
    }
    ASSERT_EQ(seriesUIDs.size(), 2);
    EXPECT_FALSE(seriesUIDs[0].isEmpty());
    EXPECT_NE(seriesUIDs[0], seriesUIDs[1]);
}

} // namespace planarexporttest
