/*
 * Builds an empty widget that fills itself with black through its palette's window colour.
 */
#include "viewport/ui/PaneFactory.h"

QWidget *placeholderPane(QWidget *parent)
{
    auto *pane = new QWidget(parent);
    pane->setAutoFillBackground(true);
    QPalette palette = pane->palette();
    palette.setColor(QPalette::Window, Qt::black);
    pane->setPalette(palette);
    return pane;
}
