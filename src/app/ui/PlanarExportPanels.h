#pragma once

// The window's side of the planar NM export: the format alert (a message box
// without icon), the save panel filtered on the one extension, the PNG and
// JPEG encoders, the projection renderer for cine frames and a window-modal
// progress dialog with Cancel. Every dialog opens over the window of the
// command (see DialogOwner), else over the active window.

#include "workspace/PlanarExportWindow.h"

#include <QPointer>

#include <memory>

class QFileDialog;
class QMessageBox;
class QWidget;

class PlanarExportPanels : public PlanarExportWindow
{
public:
    std::optional<int> chooseFormat(const FormatAlert &alert) override;
    std::optional<QString> chooseFile(const SaveRequest &request) override;
    QByteArray encode(const Bitmap &image, ImageFormat format) override;
    RenderedImage renderFrame(const Workspace &workspace, Pane pane, const Camera &camera) override;
    RenderedImage burnIn(const RenderedImage &image, const Workspace &workspace, Pane pane,
                         const Camera &camera) override;
    std::unique_ptr<Progress> showProgress(const QString &title, int steps) override;

    // The dialogs as the panels show them, for the caller to run.
    static QMessageBox *makeAlert(const FormatAlert &alert, QWidget *parent);
    static QFileDialog *makeSavePanel(const SaveRequest &request, QWidget *parent);

    // The panels the workstation's commands use: these, unless another set
    // was installed (tests script the save panel so).
    static std::shared_ptr<PlanarExportWindow> installed();
    static void install(std::shared_ptr<PlanarExportWindow> panels);

    // While it lives, the dialogs open over the window of `widget`: the
    // window whose command runs the export. Every dialog of an export opens
    // within the command's call, and once the first of them has closed no
    // window is active until the window system gives the focus back, so the
    // active window cannot tell.
    class DialogOwner
    {
    public:
        explicit DialogOwner(QWidget *widget);
        ~DialogOwner();
        DialogOwner(const DialogOwner &) = delete;
        DialogOwner &operator=(const DialogOwner &) = delete;

    private:
        QPointer<QWidget> previous_;
        bool previouslySet_ = false;
    };

    // The window the dialogs open over now; null when there is none.
    static QWidget *dialogParent();
};
