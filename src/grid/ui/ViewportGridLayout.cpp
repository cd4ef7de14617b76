/*
 * Places a list of widgets in the cells of a preset; a change of preset, cells or size all lead to
 * place(), which computes each rectangle afresh.
 */
#include "grid/ui/ViewportGridLayout.h"

#include "grid/GridPlacement.h"

#include <QPainter>

ViewportGridLayout::ViewportGridLayout(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QColor ViewportGridLayout::background()
{
    return QColor::fromRgbF(0.22f, 0.22f, 0.22f);
}

void ViewportGridLayout::setPreset(const PaneGridPreset &preset)
{
    if (preset_ == preset)
        return;
    preset_ = preset;
    place();
}

void ViewportGridLayout::setCells(const std::vector<QWidget *> &cells)
{
    cells_.assign(cells.begin(), cells.end());
    for (QWidget *cell : cells)
        if (cell->parentWidget() != this)
            cell->setParent(this);
    // Placed before being shown, so that a new cell first appears at its final size.
    place();
    for (QWidget *cell : cells)
        cell->show();
}

// A cell deleted elsewhere reads as null and is skipped, but keeps its index, so the others don't
// move up.
void ViewportGridLayout::place()
{
    for (std::size_t i = 0; i < cells_.size(); ++i)
        if (cells_[i])
            cells_[i]->setGeometry(GridPlacement::cellRect(preset_, int(i), rect(), gap));
}

void ViewportGridLayout::resizeEvent(QResizeEvent *)
{
    place();
}

void ViewportGridLayout::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), background());
}
