#pragma once

// The worklist table's column dividers: solid grid lines in the separator
// colour, columns kept inside the visible width (ColumnFit decides how), and
// the narrowest table that still shows every column at its minimum reported
// to the launcher. Any number of triggers within one turn of the event loop
// (resizes of the table, column resizes) cause one fitting pass; the pass's
// own width changes do not trigger another.

#include "platform/ui/CoalescedRefresh.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QTableView;
class QWidget;
class QColor;

// The colour of separator lines: the text colour, faint, over the window.
QColor launcherSeparatorColor(const QWidget &widget);

class TableDividers final : public QObject
{
    Q_OBJECT

public:
    using MinimumOf = std::function<double(int column)>;
    using Report = std::function<void(double width)>;

    TableDividers(QTableView &table, MinimumOf minimumOf, Report reportMinimum, QObject *parent = nullptr);

    // Queues one pass for the next turn of the event loop unless one is queued or running.
    void schedule();
    bool pending() const { return fitSoon_.pending(); }
    // Passes run so far.
    int passes() const { return passes_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fit();

    QPointer<QTableView> table_;
    MinimumOf minimumOf_;
    Report reportMinimum_;
    std::optional<int> resized_;
    CoalescedRefresh fitSoon_{this, [this] { fit(); }};
    bool fitting_ = false;
    int passes_ = 0;
};
