#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

// A line along the inside of a pane's edge, laid over the whole pane above its
// content (also above an OpenGL pane, being a sibling widget raised over it).
// It takes no clicks; its owner sets its geometry, raises and shows it.
class PaneBorderOverlay final : public QWidget
{
public:
    enum class Line {
        solid,  // a stroke of the width, square corners
        dashed, // 5 on, 3 off at 2 points (in pen widths of 2 points: 2.5 on, 1.5 off), corners rounded by 1
        band,   // a band of the width in whole pixels
    };

    struct Stroke {
        std::optional<QColor> color; // none: the accent colour at the time it is drawn
        double width = 1;
    };

    // Without a stroke nothing is drawn.
    PaneBorderOverlay(Line line, std::optional<Stroke> stroke, QWidget *parent);

    void setStroke(std::optional<Stroke> stroke);
    const std::optional<Stroke> &stroke() const { return stroke_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Line line_;
    std::optional<Stroke> stroke_;
};
