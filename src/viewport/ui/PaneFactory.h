#pragma once

// How the pane grid gets the views it hosts. The grid decides what a cell
// shows; the window that owns the grid makes the views (the image pane, the
// planar viewer, the comparison badge), so that the grid needs none of them.
// Without a factory a cell shows a plain black placeholder.

#include "pane/Pane.h"
#include "volume/ReferenceSeries.h"

#include <QWidget>

#include <functional>
#include <optional>

struct PaneRequest {
    int slot = 0;
    Pane pane = Pane::fused;
    // The pane of the slot's own workspace rather than of the grid's.
    bool assigned = false;
    bool selectedSlot = true;
    bool showsSwapHandle = false;
    // The comparison row whose badge the pane's corner texts show.
    std::optional<int> badgeRow;
};

struct GridViewFactories {
    // The image pane of a cell.
    std::function<QWidget *(const PaneRequest &)> pane;
    // Gives a pane that `pane` made the request's selection and swap-handle
    // flags, in place: the press that makes a slot the active one must keep
    // the gesture it started on that slot's pane.
    std::function<void(QWidget *pane, const PaneRequest &)> restylePane;
    // The planar NM viewer of an assigned slot showing a planar frame.
    std::function<QWidget *(int slot, const ReferenceSeries &series)> planar;
    // The badge of an empty comparison row.
    std::function<QWidget *(int row)> emptyRowBadge;
};

// A black placeholder in place of a view that has no factory.
QWidget *placeholderPane(QWidget *parent = nullptr);
