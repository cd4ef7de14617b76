/*
 * Lays widgets out in a fixed number of columns, row by row, with a running count choosing the
 * next cell.
 */
#include "app/ui/SidebarIconGrid.h"

#include <QGridLayout>

SidebarIconGrid::SidebarIconGrid(QWidget *parent) : QWidget(parent)
{
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 5, 0, 5);
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(4);
    // Rows keep their height; spare height stays below the last row.
    grid->setAlignment(Qt::AlignTop);
    for (int column = 0; column < columns; ++column) {
        grid->setColumnStretch(column, 1);
        grid->setColumnMinimumWidth(column, 10);
    }
}

void SidebarIconGrid::addItem(QWidget *item)
{
    auto *grid = static_cast<QGridLayout *>(layout());
    // With 5 items present, the next goes to row 5 / 4 = 1 and column 5 % 4 = 1.
    grid->addWidget(item, count_ / columns, count_ % columns, Qt::AlignLeft | Qt::AlignVCenter);
    ++count_;
}
