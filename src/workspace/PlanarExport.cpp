/*
 * Saves the planar detector view of the focused pane as a DICOM, PNG, JPEG or MP4 file.
 * exportPlanarView locates the pane's capture, pauses playback, asks for format and path, then
 * either grabs and encodes the frame or passes the series to exportPlanarCine. After the pause,
 * each way out goes through finish, which resumes playback and reports to done. The workspace can
 * go or change its volume meanwhile, so it is checked again after the dialogs and after the grab.
 */
#include "workspace/Workspace.h"

#include "base/ImportError.h"
#include "dicom/DerivedCapture.h"
#include "platform/FileSystem.h"
#include "preferences/ExportFolder.h"
#include "preferences/StationPreferences.h"
#include "volume/Volume.h"
#include "workspace/PlanarExportWindow.h"
#include "workspace/ViewportCapture.h"

#include <QFileInfo>
#include <QUrl>

// "Save" and "Export" on a planar NM detector view: the displayed frame as a
// DICOM, PNG or JPEG file, or a dynamic acquisition as a movie.

namespace planarexport {

const QString notVisible = QStringLiteral("Select a visible planar NM view first.");
const QString frameChanged = QStringLiteral("The selected NM frame changed.");
const QString changedDuringCapture = QStringLiteral("The planar view changed during capture. Please export again.");
const QString notEncoded = QStringLiteral("Cannot encode the planar image.");

// The values equal the button positions built by formatAlert, so the chosen index serves directly
// as the format; reordering one needs the other reordered.
enum Format { dicom = 0, png = 1, jpeg = 2, cine = 3 };

const char *extensionOf(int format)
{
    switch (format) {
    case dicom: return "dcm";
    case png: return "png";
    case jpeg: return "jpg";
    default: return "mp4";
    }
}

PlanarExportWindow::FormatAlert formatAlert(bool dynamic)
{
    PlanarExportWindow::FormatAlert alert;
    alert.text = QStringLiteral("Export planar NM view");
    alert.informativeText = dynamic
                                ? QStringLiteral("Export the displayed frame or the full acquisition as an MP4 cine.")
                                : QStringLiteral("Choose a format for the displayed frame.");
    alert.buttons = {QStringLiteral("DICOM"), QStringLiteral("PNG"), QStringLiteral("JPEG")};
    // Only a dynamic series gets the cine button, so index 3 is MP4 Cine there and Cancel
    // otherwise.
    if (dynamic)
        alert.buttons.append(QStringLiteral("MP4 Cine"));
    alert.buttons.append(QStringLiteral("Cancel"));
    return alert;
}

PlanarExportWindow::SaveRequest saveRequest(int format, int frame)
{
    PlanarExportWindow::SaveRequest request;
    request.folder = ExportFolder::start();
    request.extension = QString::fromLatin1(extensionOf(format));
    // Frames count from zero, names from one: frame 0 as PNG proposes "NM View 1.png".
    request.proposedName = format == cine ? QStringLiteral("Dynamic NM Cine.mp4")
                                          : QStringLiteral("NM View %1.%2").arg(qint64(frame) + 1).arg(request.extension);
    return request;
}

// The file of the captured frame.
QByteArray encodeFrame(const Bitmap &image, int format, const Volume &volume, PlanarExportWindow &window)
{
    if (format == dicom) {
        const DerivedCapture capture(DerivedCapture::makeUID(), 99002, volume.study,
                                     volume.clinicalMetadata(volume.center()));
        DerivedCapture::Frame frame;
        frame.instanceNumber = 1;
        frame.seriesDescription = volume.name + QStringLiteral(" \u00B7 Planar export");
        frame.derivation = QStringLiteral("Rendered planar NM view.");
        // The image carries what the screen showed: texts and marks included.
        frame.burnedIn = true;
        return capture.encode(image, frame);
    }
    const QByteArray bytes = window.encode(
        image, format == png ? PlanarExportWindow::ImageFormat::png : PlanarExportWindow::ImageFormat::jpeg);
    if (bytes.isEmpty())
        throw ImportError(notEncoded);
    return bytes;
}

} // namespace planarexport

void Workspace::exportPlanarView(bool fromSave, PlanarExportWindow &window, ViewportCapture &capture,
                                 ExportDone done)
{
    using namespace planarexport;
    const Pane pane = focusedPane();
    const std::shared_ptr<Volume> volume = nuclear();
    const ViewportCapture::Grab grab =
        showsDetectorView() && volume ? capture.find(*this, pane) : ViewportCapture::Grab();
    // Ends before playback is touched, so done is called directly rather than through finish.
    if (!grab) {
        done(planarexport::notVisible);
        return;
    }
    const int frame = referenceFrame();
    const QPointer<Workspace> self(this);
    // The cine plays again however the export ends.
    const bool resume = views().isPlaying(pane);
    if (resume)
        views().setPlaying(false, pane);
    // The QPointer keeps this callback usable after the workspace is gone: playback is then left
    // alone, but done still hears the result.
    const ExportDone finish = [self, pane, resume, done](const std::optional<QString> &failure) {
        if (resume && self)
            self->views().setPlaying(true, pane);
        done(failure);
    };
    const bool dynamic = planarSeries && planarSeries->isDynamic();

    // Save skips the format alert and writes PNG.
    int format = png;
    if (!fromSave) {
        const std::optional<int> chosen = window.chooseFormat(formatAlert(dynamic));
        // The upper bound shuts out Cancel: without a cine it is index 3, above jpeg at 2; with
        // one it is index 4, above cine at 3. Cancelling reports no failure.
        if (!chosen || *chosen < 0 || *chosen > (dynamic ? cine : jpeg)) {
            finish(std::nullopt);
            return;
        }
        format = *chosen;
    }
    const std::optional<QString> path = window.chooseFile(saveRequest(format, frame));
    if (!path || path->isEmpty()) {
        finish(std::nullopt);
        return;
    }
    // The dialogs are modal, but a study can still close meanwhile.
    if (!self || nuclear() != volume || (format == cine && !planarSeries)) {
        finish(frameChanged);
        return;
    }
    if (format == cine) {
        // The pane as it is now: the dialogs may have changed the layout.
        const std::optional<QSizeF> size = capture.paneSize(*this, pane);
        if (!size) {
            finish(planarexport::notVisible);
            return;
        }
        const QString movie = *path;
        // finish is called from the callback because the cine can end after this function has
        // returned.
        exportPlanarCine(*planarSeries, movie, *size, window, [movie, finish](const std::optional<QString> &failure) {
            // A cancelled cine ends without a failure too, but leaves no movie.
            if (!failure && QFileInfo::exists(movie))
                ExportFolder::remember(FileSystem::folderOf(movie));
            finish(failure);
        });
        return;
    }

    try {
        const Bitmap image = grab();
        // self is tested first: if the workspace went during the grab, nuclear() would read a dead
        // object. The local volume pointer keeps the captured volume alive for encodeFrame.
        if (!self || nuclear() != volume)
            throw ImportError(planarexport::changedDuringCapture);
        FileSystem::writeAtomically(*path, encodeFrame(image, format, *volume, window));
    } catch (const ImportError &error) {
        finish(error.message);
        return;
    }
    // Reached only after the write went through, so a failed export leaves the remembered folder
    // as it was.
    ExportFolder::remember(FileSystem::folderOf(*path));
    finish(std::nullopt);
}
