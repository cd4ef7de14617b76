#pragma once

// The Filter tile's popover: "Filter studies", the scan-date block, the
// filter fields, "Clear" and "Done". It edits the window's filters through
// the launcher state, so the worklist follows every keystroke. A click
// outside closes it; a click on its tile closes it without reopening.

#include "launcher/LauncherDates.h"
#include "launcher/ui/LauncherPopover.h"

class LauncherDateFilters;
class LauncherFilterFields;
class LauncherState;
class QPushButton;

class FilterPopover final : public LauncherPopover
{
    Q_OBJECT

public:
    FilterPopover(LauncherState &state, QWidget &anchor, LauncherDateFilter::Clock today = {},
                  QWidget *parent = nullptr);

    LauncherDateFilters *dates() const { return dates_; }
    LauncherFilterFields *fields() const { return fields_; }
    QPushButton *clearButton() const { return clear_; }
    QPushButton *doneButton() const { return done_; }

private:
    LauncherState &state_;
    LauncherDateFilters *dates_ = nullptr;
    LauncherFilterFields *fields_ = nullptr;
    QPushButton *clear_ = nullptr;
    QPushButton *done_ = nullptr;
};
