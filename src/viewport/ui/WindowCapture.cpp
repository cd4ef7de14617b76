/*
 * Looks up a pane's snapshot anchor in one window and answers with its size or with a function
 * that takes the picture when called. Both lookups come back empty without an anchor.
 */
#include "viewport/ui/WindowCapture.h"

#include "viewport/ui/SnapshotAnchor.h"

#include <QApplication>
#include <QPointer>

#include <cstring>

// owned_ still tells that an owner was given after the QPointer has cleared, so a deleted owner is
// not mistaken for none.
WindowCapture::WindowCapture(QWidget *owner) : owned_(owner != nullptr), owner_(owner) {}

QWidget *WindowCapture::window() const
{
    // An owner that is gone has no window left to search.
    if (owned_)
        return owner_ ? owner_->window() : nullptr;
    return QApplication::activeWindow();
}

ViewportCapture::Grab WindowCapture::find(Workspace &workspace, Pane pane)
{
    SnapshotAnchor *anchor = SnapshotAnchor::find(window(), &workspace, pane);
    if (!anchor)
        return {};
    // The grab may run later, so it holds the anchor weakly.
    return [anchor = QPointer<SnapshotAnchor>(anchor)] { return bitmapOf(SnapshotAnchor::captureImage(anchor)); };
}

std::optional<QSizeF> WindowCapture::paneSize(Workspace &workspace, Pane pane)
{
    const SnapshotAnchor *anchor = SnapshotAnchor::find(window(), &workspace, pane);
    if (!anchor)
        return std::nullopt;
    return QSizeF(anchor->size());
}

Bitmap WindowCapture::bitmapOf(const QImage &image)
{
    const QImage rgbx = image.convertToFormat(QImage::Format_RGBX8888);
    Bitmap bitmap;
    if (rgbx.isNull())
        return bitmap;
    // Rows are packed without padding and copied one by one, as QImage sets its own stride: at 3
    // pixels wide, row y starts at byte 12·y.
    const std::size_t row = std::size_t(rgbx.width()) * 4;
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(row * std::size_t(rgbx.height()));
    for (int y = 0; y < rgbx.height(); ++y)
        std::memcpy(pixels->data() + row * std::size_t(y), rgbx.constScanLine(y), row);
    bitmap.width = rgbx.width();
    bitmap.height = rgbx.height();
    bitmap.rgba = std::move(pixels);
    return bitmap;
}
