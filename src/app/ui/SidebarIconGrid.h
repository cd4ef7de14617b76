#pragma once

// The icon grid of a side panel's section (the command buttons): 4 equal
// columns, each at least 10 wide and 2 apart, rows 4 apart, items at the left
// of their cells, a margin of 5 above and below.

#include <QWidget>

class SidebarIconGrid : public QWidget
{
    Q_OBJECT

public:
    explicit SidebarIconGrid(QWidget *parent = nullptr);

    static constexpr int columns = 4;

    // Adds the item after the last one (the grid takes ownership).
    void addItem(QWidget *item);
    int count() const { return count_; }

private:
    int count_ = 0;
};
