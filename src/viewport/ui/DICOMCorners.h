#pragma once

// The four-corner texts laid over a pane, the planar viewer and reference
// frames: patient lines top left (then the scan badge), series lines top
// right (then the badge content), thickness and image number bottom left.
// White with a soft black shadow, cut at the tail, never wrapped. The lines
// pass clicks through to the pane below; the badges take them.

#include "viewport/CornerLines.h"
#include "viewport/OverlayGeometry.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class DICOMCorners final : public QWidget
{
    Q_OBJECT

public:
    explicit DICOMCorners(QWidget *parent = nullptr);

    void setTexts(const CornerTexts &texts);
    // The content under the series lines (a pane chip or a frame label), or
    // null. It becomes a child of the corners' parent, placed and shown with
    // the corners (the corners themselves take no clicks); call after the
    // corners have their parent.
    void setBadge(QWidget *badge);
    // The comparison row badge under the patient lines, or null.
    void setScanBadge(QWidget *badge);
    // The two badges, for the host to stack above its layers.
    QWidget *badge() const { return badge_; }
    QWidget *scanBadge() const { return scanBadge_; }
    // The window bars of the pane, in the parent's points: the badges keep
    // clear of them.
    void setWindowBars(std::vector<WindowBarArea> bars);
    // What the lines keep clear of at their height (the orientation
    // letters), in the parent's points.
    void setKeepClear(std::vector<QRectF> areas);

    // The lines as built now, with the current preferences and privacy flag.
    CornerLines lines() const;
    // Where each line group is drawn (tests probe these).
    QRectF patientRect() const;
    QRectF seriesRect() const;
    QRectF bottomRect() const;
    // Where the lines' glyphs and their shadows are drawn, line by line, in
    // the parent's points: what a layer below keeps clear so the texts read.
    std::vector<QRectF> textAreas() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QFont font() const;
    double lineHeight() const;
    void placeBadges();
    // A badge at its natural place (in the corners' points), or moved clear
    // of the window bars.
    void placeBadge(QWidget &badge, QPoint natural);
    // Line i of a group drawn in rect, in the corners' points, clear of the
    // areas to keep clear.
    QRectF lineBox(const QRectF &rect, int i, bool trailing) const;

    CornerTexts texts_;
    std::vector<WindowBarArea> windowBars_;
    std::vector<QRectF> keepClear_; // in the corners' points
    QPointer<QWidget> badge_;
    QPointer<QWidget> scanBadge_;
};
