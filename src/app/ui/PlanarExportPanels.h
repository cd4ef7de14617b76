#pragma once

// The window's side of the planar NM export: the format alert (a message box
// without icon), the save panel filtered on the one extension, the PNG and
// JPEG encoders, the projection renderer for cine frames and a window-modal
// progress dialog with Cancel. Every dialog opens over the active window.

#include "workspace/PlanarExportWindow.h"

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
};
