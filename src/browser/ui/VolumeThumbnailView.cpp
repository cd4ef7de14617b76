/*
 * Turns a volume into a small grey image and paints it centred on a black rounded square. Setting
 * a volume or showing the view only requests a rendering through renderSoon_; renderNow later does
 * the work and records the volume's id, against which further requests are checked.
 */
#include "browser/ui/VolumeThumbnailView.h"

#include "browser/VolumeThumbnail.h"
#include "volume/Volume.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

QImage renderThumbnail(const Volume &volume)
{
    const ThumbnailPixels pixels = thumbnailPixels(volume);
    QImage image(pixels.width, pixels.height, QImage::Format_Grayscale8);
    // Rows are copied singly because QImage aligns scan lines to 4 bytes: a width of 50 takes 52
    // bytes there but 50 in the pixel buffer.
    for (int row = 0; row < pixels.height; ++row)
        std::copy_n(pixels.grey.data() + std::size_t(row) * std::size_t(pixels.width), pixels.width,
                    image.scanLine(row));
    return image;
}

VolumeThumbnailView::VolumeThumbnailView(QWidget *parent) : QWidget(parent)
{
    setFixedSize(side, side);
}

void VolumeThumbnailView::setVolume(std::shared_ptr<Volume> volume)
{
    volume_ = std::move(volume);
    if (volume_ && volume_->id == renderedID_)
        return;
    // A null volume also gets here and leaves the plain black square. A hidden view waits for
    // showEvent to request its rendering.
    image_ = QImage();
    renderedID_ = QUuid();
    update();
    if (isVisible())
        scheduleRendering();
}

void VolumeThumbnailView::showEvent(QShowEvent *)
{
    scheduleRendering();
}

// After the row has been drawn, on the main thread, once per volume id.
void VolumeThumbnailView::scheduleRendering()
{
    if (volume_ && volume_->id != renderedID_)
        renderSoon_.schedule();
}

void VolumeThumbnailView::renderNow()
{
    // The volume may have been replaced or cleared since the request was made.
    if (!volume_ || volume_->id == renderedID_)
        return;
    image_ = renderThumbnail(*volume_);
    renderedID_ = volume_->id;
    update();
}

void VolumeThumbnailView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 3, 3);
    painter.setClipPath(clip);
    painter.fillRect(rect(), Qt::black);
    if (image_.isNull())
        return;
    // A 100 × 50 image becomes 36 × 18 and starts 9 points down, between black bands.
    QSizeF fitted = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.drawImage(target, image_);
}
