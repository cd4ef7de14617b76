#pragma once

// What the export of a planar NM view asks of the window: the format alert,
// the save panel, the image encoder, the renderer of cine frames and the
// progress of a cine. The application fills it with its dialogs and the
// projection renderer; tests script it.

#include "dicom/Bitmap.h"
#include "pane/Pane.h"
#include "render/RenderedImage.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

struct Camera;
class Workspace;

class PlanarExportWindow
{
public:
    // A modal alert without icon: the text, the informative text and the
    // buttons in order; "Cancel" is always the last.
    struct FormatAlert {
        QString text;
        QString informativeText;
        QStringList buttons;
    };

    // A modal save panel: the folder to start in (the panel's own choice when
    // none), the proposed file name and the one extension it filters on.
    // Choosing an existing file asks before it is replaced.
    struct SaveRequest {
        std::optional<QString> folder;
        QString proposedName;
        QString extension;
    };

    // The progress of a long run, shown while the object lives.
    class Progress
    {
    public:
        virtual ~Progress() = default;
        // done of total steps are finished.
        virtual void advance(int done) = 0;
        // The user asked to stop.
        virtual bool cancelled() = 0;
    };

    enum class ImageFormat { png, jpeg };

    virtual ~PlanarExportWindow() = default;

    // The index of the button clicked, or none when the alert was dismissed.
    virtual std::optional<int> chooseFormat(const FormatAlert &alert) = 0;
    // The chosen path, or none when the user cancelled.
    virtual std::optional<QString> chooseFile(const SaveRequest &request) = 0;
    // The file of the image: PNG without options, JPEG at quality 95; empty
    // when the encoder gives no bytes.
    virtual QByteArray encode(const Bitmap &image, ImageFormat format) = 0;

    // The pane of the workspace drawn through the camera on the preferred
    // engine, on the calling (main) thread. Throws ImportError with the
    // renderer's message.
    virtual RenderedImage renderFrame(const Workspace &workspace, Pane pane, const Camera &camera) = 0;
    // The image with the workspace's overlays (corner texts, its exportMarks
    // and their readings) drawn over it. Throws ImportError.
    virtual RenderedImage burnIn(const RenderedImage &image, const Workspace &workspace, Pane pane,
                                 const Camera &camera) = 0;
    // Shows the progress of a run of `steps` steps, titled `title`.
    virtual std::unique_ptr<Progress> showProgress(const QString &title, int steps) = 0;
};
