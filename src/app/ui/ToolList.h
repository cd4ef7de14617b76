#pragma once

// The choices of the Measure and ROI buttons: one row per caliper or region
// shape, 22 high, with the tool's drawn icon at 23 × 19, its title and, on
// the tool in use, a checkmark in the accent colour. The same choices make
// the buttons' context menu.

#include "app/WorkCommand.h"
#include "measure/DrawTool.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <vector>

class QMenu;

class ToolRow : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr int rowHeight = 22;
    static constexpr int iconWidth = 23;
    static constexpr int iconHeight = 19;
    static constexpr int checkmarkSide = 12;
    static constexpr int spacing = 6;

    explicit ToolRow(DrawTool tool, QWidget *parent = nullptr);

    DrawTool tool() const { return tool_; }
    bool isCurrent() const { return current_; }
    void setCurrent(bool current);

    QSize sizeHint() const override;
    // Where the icon and the checkmark are drawn.
    static QRect iconFrame();
    QRect checkmarkFrame() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    DrawTool tool_;
    bool current_ = false;
};

class ToolList : public QWidget
{
    Q_OBJECT

public:
    using CurrentTool = std::function<DrawTool()>;
    using Choose = std::function<void(DrawTool)>;

    // The rows of the command's choices (none for other commands); a click
    // on a row calls choose with its tool.
    ToolList(WorkCommand command, CurrentTool current, Choose choose, QWidget *parent = nullptr);

    const std::vector<ToolRow *> &rows() const { return rows_; }
    // Moves the checkmark to the tool now in use.
    void refresh();

private:
    CurrentTool current_;
    std::vector<ToolRow *> rows_;
};

// The same choices as a context menu: checkable items with the drawn icons
// (their stroke in the menu's text colour), the current tool checked.
QMenu *toolMenu(WorkCommand command, DrawTool current, const ToolList::Choose &choose, QWidget *parent);
