#pragma once

// The sheet of a reference series (planar frames, surviews, secondary
// captures): one frame at a time, frames with counts in the planar NM viewer
// and the others as a picture under the corner texts; "Previous" and "Next"
// (Left and Right) step, the text button flips the window's overlay-text
// switch, "Done" or Escape closes. Window-modal; it never indexes outside
// the series and is never given one without frames.

#include "volume/ReferenceSeries.h"

#include <QDialog>
#include <QPointer>

class DICOMCorners;
class PlanarNMView;
class QLabel;
class QPushButton;
class QVBoxLayout;
class Workspace;

// A frame without counts: its picture scaled to fit on black, with the
// corner texts while they are shown.
class ReferencePicture final : public QWidget
{
    Q_OBJECT

public:
    ReferencePicture(bool textVisible, QWidget *parent = nullptr);
    void showFrame(const ReferenceCapture &frame, std::int64_t number, std::int64_t count);
    // Where the picture is drawn; empty without one.
    QRectF pictureRect() const;
    DICOMCorners *corners() const { return corners_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QImage image_;
    DICOMCorners *corners_ = nullptr;
};

class ReferenceSheet final : public QDialog
{
    Q_OBJECT

public:
    // windowWorkspace: the window's workspace, whose overlay-text switch the sheet
    // shares with the panes.
    ReferenceSheet(ReferenceSeries series, Workspace &windowWorkspace, QWidget *parent = nullptr);

    int index() const { return index_; }
    void setIndex(int index);
    QString frameText() const;
    QPushButton *previousButton() const { return previous_; }
    QPushButton *nextButton() const { return next_; }
    QPushButton *textButton() const { return text_; }
    QPushButton *doneButton() const { return done_; }
    // The view of the current frame: the planar viewer or the picture.
    PlanarNMView *planarView() const;
    ReferencePicture *picture() const;
    QWidget *frameArea() const { return area_; }

private:
    bool textVisible() const;
    // The frame area is built again only when the kind of frame or the text
    // switch changes; otherwise it follows the index.
    void refresh();

    ReferenceSeries series_;
    QPointer<Workspace> windowWorkspace_;
    int index_ = 0;
    QWidget *areaHost_ = nullptr;
    QVBoxLayout *areaLayout_ = nullptr;
    QPointer<QWidget> area_;
    std::optional<std::pair<bool, bool>> areaKind_;
    QLabel *counter_ = nullptr;
    QPushButton *previous_ = nullptr;
    QPushButton *next_ = nullptr;
    QPushButton *text_ = nullptr;
    QPushButton *done_ = nullptr;
};
