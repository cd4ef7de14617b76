#pragma once

// The 36-point square preview of a volume in a series row: black, with the
// volume's middle slice fitted into it once it has been rendered. It renders
// after it is first shown, once per volume id, without holding up the row.

#include "platform/ui/CoalescedRefresh.h"

#include <QImage>
#include <QUuid>
#include <QWidget>

#include <memory>

struct Volume;

// The preview as a grey image (thumbnailPixels).
QImage renderThumbnail(const Volume &volume);

class VolumeThumbnailView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int side = 36;

    explicit VolumeThumbnailView(QWidget *parent = nullptr);

    // Another volume id renders again; the same id keeps the image.
    void setVolume(std::shared_ptr<Volume> volume);
    const QImage &image() const { return image_; }

    QSize sizeHint() const override { return {side, side}; }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void scheduleRendering();
    void renderNow();

    std::shared_ptr<Volume> volume_;
    QImage image_;
    QUuid renderedID_;
    CoalescedRefresh renderSoon_{this, [this] { renderNow(); }};
};
