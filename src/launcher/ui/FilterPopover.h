#pragma once

// The Filter tile's popover: "Filter studies", the scan-date block, the
// filter fields, "Clear" and "Done". It edits the window's filters through
// the launcher state, so the worklist follows every keystroke. A click
// outside closes it; a click on its tile closes it without reopening.

#include "launcher/LauncherDates.h"

#include <QFrame>
#include <QPointer>

class LauncherDateFilters;
class LauncherFilterFields;
class LauncherState;
class QPushButton;

class FilterPopover final : public QFrame
{
    Q_OBJECT

public:
    FilterPopover(LauncherState &state, QWidget &anchor, LauncherDateFilter::Clock today = {},
                  QWidget *parent = nullptr);

    // Shows it under the anchor.
    void open();
    LauncherDateFilters *dates() const { return dates_; }
    LauncherFilterFields *fields() const { return fields_; }
    QPushButton *clearButton() const { return clear_; }
    QPushButton *doneButton() const { return done_; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    LauncherState &state_;
    QPointer<QWidget> anchor_;
    LauncherDateFilters *dates_ = nullptr;
    LauncherFilterFields *fields_ = nullptr;
    QPushButton *clear_ = nullptr;
    QPushButton *done_ = nullptr;
};
