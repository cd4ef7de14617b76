/*
 * Answers the planar export's requests with Qt dialogs, image encoders and the projection
 * renderer. Two function-local statics are shared by all callers: the installed set of panels and
 * the window that dialogs open over. A DialogOwner sets that window for its lifetime, and
 * dialogParent() reads it when a dialog is made. A cancelled choice comes back as nullopt and a
 * failed encoding as empty bytes, while renderFrame and burnIn throw ImportError.
 */
#include "app/ui/PlanarExportPanels.h"

#include "base/ImportError.h"
#include "platform/ui/ChosenPath.h"
#include "platform/ui/ImageEncoding.h"
#include "render/CPUProjectionRequest.h"
#include "viewport/ui/BatchOverlays.h"
#include "viewport/ui/WorkspaceImages.h"

#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPointer>
#include <QPushButton>

#include <cstring>

namespace planarexportpanels {

std::shared_ptr<PlanarExportWindow> &installedPanels()
{
    static std::shared_ptr<PlanarExportWindow> panels;
    return panels;
}

// The owner of the dialogs while a command runs an export.
struct DialogOwnerState {
    // Tells an owner without a window, whose dialogs get no parent, from no owner at all, where
    // the active window is used.
    bool set = false;
    QPointer<QWidget> window;
};

DialogOwnerState &dialogOwnerState()
{
    static DialogOwnerState state;
    return state;
}

// The dialog can be a child of the owner window and be deleted with it, so it is held weakly; once
// gone, it counts as cancelled.
class ProgressDialog final : public PlanarExportWindow::Progress
{
public:
    ProgressDialog(const QString &title, int steps)
        : dialog_(new QProgressDialog(title, QStringLiteral("Cancel"), 0, steps, PlanarExportPanels::dialogParent()))
    {
        dialog_->setWindowModality(Qt::WindowModal);
        dialog_->setMinimumDuration(0);
        // With auto-close and auto-reset on, reaching the last step would reset and hide the
        // dialog; it has to stay up until the destructor.
        dialog_->setAutoClose(false);
        dialog_->setAutoReset(false);
        dialog_->setValue(0);
        dialog_->show();
    }
    ~ProgressDialog() override
    {
        if (dialog_) {
            dialog_->close();
            dialog_->deleteLater();
        }
    }
    void advance(int done) override
    {
        // For a modal dialog setValue also processes events, which lets a click on Cancel register
        // between steps; other handlers may run here too.
        if (dialog_)
            dialog_->setValue(done);
    }
    bool cancelled() override { return !dialog_ || dialog_->wasCanceled(); }

private:
    QPointer<QProgressDialog> dialog_;
};

} // namespace planarexportpanels

// Saves the current owner before replacing it. A null widget still counts as an owner.
PlanarExportPanels::DialogOwner::DialogOwner(QWidget *widget)
{
    planarexportpanels::DialogOwnerState &state = planarexportpanels::dialogOwnerState();
    previous_ = state.window;
    previouslySet_ = state.set;
    state.set = true;
    state.window = widget ? widget->window() : nullptr;
}

// Puts back what the constructor found, so owners can nest but must end in reverse order: with A,
// then B, the end of B restores A.
PlanarExportPanels::DialogOwner::~DialogOwner()
{
    planarexportpanels::DialogOwnerState &state = planarexportpanels::dialogOwnerState();
    state.set = previouslySet_;
    state.window = previous_;
}

QWidget *PlanarExportPanels::dialogParent()
{
    const planarexportpanels::DialogOwnerState &state = planarexportpanels::dialogOwnerState();
    return state.set ? state.window.data() : QApplication::activeWindow();
}

QMessageBox *PlanarExportPanels::makeAlert(const FormatAlert &alert, QWidget *parent)
{
    auto *box = new QMessageBox(parent);
    box->setIcon(QMessageBox::NoIcon);
    box->setTextFormat(Qt::PlainText);
    box->setText(alert.text);
    box->setInformativeText(alert.informativeText);
    // The reject role lets Escape act as Cancel; the title must be exactly that word.
    for (const QString &title : alert.buttons)
        box->addButton(title, title == u"Cancel" ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
    return box;
}

// With the buttons PNG, JPEG and Cancel, a click on JPEG gives 1 and one on Cancel gives nullopt.
// Matching is by title, so of two equal titles the first index wins.
std::optional<int> PlanarExportPanels::chooseFormat(const FormatAlert &alert)
{
    const std::unique_ptr<QMessageBox> box(makeAlert(alert, dialogParent()));
    box->exec();
    const QList<QAbstractButton *> buttons = box->buttons();
    // The index of the button by its place in the alert, not by Qt's order.
    for (int index = 0; index < alert.buttons.size(); ++index)
        for (QAbstractButton *button : buttons)
            if (button == box->clickedButton() && button->text() == alert.buttons[index])
                return alert.buttons[index] == u"Cancel" ? std::nullopt : std::optional<int>(index);
    return std::nullopt;
}

QFileDialog *PlanarExportPanels::makeSavePanel(const SaveRequest &request, QWidget *parent)
{
    auto *dialog = new QFileDialog(parent);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    if (request.folder)
        dialog->setDirectory(*request.folder);
    dialog->setNameFilter(QStringLiteral("*.%1").arg(request.extension));
    // Qt appends this to a typed name that has no extension.
    dialog->setDefaultSuffix(request.extension);
    dialog->selectFile(request.proposedName);
    return dialog;
}

std::optional<QString> PlanarExportPanels::chooseFile(const SaveRequest &request)
{
    const std::unique_ptr<QFileDialog> dialog(makeSavePanel(request, dialogParent()));
    return runForFirstPath(*dialog);
}

QByteArray PlanarExportPanels::encode(const Bitmap &image, ImageFormat format)
{
    // The view below takes the dimensions as given, so a short buffer would be read past its end.
    // The product is formed in size_t because it could overflow an int.
    const bool complete = image.width > 0 && image.height > 0 && image.rgba &&
                          image.rgba->size() >= std::size_t(image.width) * std::size_t(image.height) * 4;
    if (!complete)
        return {};
    const QImage view(image.rgba->data(), image.width, image.height, image.width * 4, QImage::Format_RGBX8888);
    return ImageEncoding::encode(view.convertToFormat(QImage::Format_RGB888),
                                 format == ImageFormat::png ? ImageFileType::png : ImageFileType::jpeg)
        .value_or(QByteArray());
}

// Blocks the calling thread until the renderer is done; an outcome other than an image becomes an
// exception carrying its failure text.
RenderedImage PlanarExportPanels::renderFrame(const Workspace &workspace, Pane pane, const Camera &camera)
{
    QFuture<CPUProjectionOutcome> future =
        ProjectionRenderer::render(workspace, pane, camera, ProjectionRenderer::preferredEngine());
    future.waitForFinished();
    const CPUProjectionOutcome outcome = future.result();
    if (outcome.kind != CPUProjectionOutcome::Kind::image)
        throw ImportError(outcome.failureText());
    return outcome.image;
}

RenderedImage PlanarExportPanels::burnIn(const RenderedImage &image, const Workspace &workspace, Pane pane,
                                        const Camera &camera)
{
    const bool complete = image.width > 0 && image.height > 0 &&
                          image.bytes.size() >= std::size_t(image.width) * std::size_t(image.height) * 4;
    if (!complete)
        throw ImportError(QStringLiteral("Cannot render the requested overlays."));
    // Blue, green, red, alpha 255 in memory: RGB32 on a little-endian machine.
    const QImage view(image.bytes.data(), image.width, image.height, image.width * 4, QImage::Format_RGB32);
    const QImage burned =
        BatchOverlays::renderImage(view, workspace, pane, camera).convertToFormat(QImage::Format_RGB32);
    // Sizes come from the burned image, not the input, and rows are packed without gaps: 512
    // pixels take 2048 bytes.
    const std::size_t row = std::size_t(burned.width()) * 4;
    std::vector<std::uint8_t> bytes(row * std::size_t(burned.height()));
    for (int y = 0; y < burned.height(); ++y)
        std::memcpy(bytes.data() + row * std::size_t(y), burned.constScanLine(y), row);
    // The canvas is opaque: alpha 255 as the renderers give it.
    for (std::size_t i = 3; i < bytes.size(); i += 4)
        bytes[i] = 255;
    return RenderedImage{burned.width(), burned.height(), SharedBytes::adopt(std::move(bytes))};
}

std::unique_ptr<PlanarExportWindow::Progress> PlanarExportPanels::showProgress(const QString &title, int steps)
{
    return std::make_unique<planarexportpanels::ProgressDialog>(title, steps);
}

// Makes the default set on first use, and again after install() was given null.
std::shared_ptr<PlanarExportWindow> PlanarExportPanels::installed()
{
    std::shared_ptr<PlanarExportWindow> &panels = planarexportpanels::installedPanels();
    if (!panels)
        panels = std::make_shared<PlanarExportPanels>();
    return panels;
}

void PlanarExportPanels::install(std::shared_ptr<PlanarExportWindow> panels)
{
    planarexportpanels::installedPanels() = std::move(panels);
}
