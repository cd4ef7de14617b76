#pragma once

// The decisions of the layout picker, apart from its controls: the custom
// rows × columns steppers, which apply buttons may run, which tile and which
// layout row are current, when "Comparative (Prior / Current)" is accented
// and which layout row the pointer marks. The picker keeps this state only as
// long as it is open; what is current follows the workspace, which the view
// passes in as a `Grid` at every redraw.

#include "pane/GridLayout.h"
#include "preferences/PaneGridPreset.h"

#include <QString>

#include <array>
#include <optional>

class LayoutPickerState
{
public:
    // The workspace's arrangement as the picker reads it.
    struct Grid {
        PaneGridPreset preset = PaneGridPreset::quad();
        GridLayout gridLayout = GridLayout::clinical;
        bool comparing = false;
        // A pane is enlarged or an assigned slot is maximised.
        bool enlarged = false;
    };

    static constexpr int minimumCount = 1;
    static constexpr int maximumCount = 12;
    static constexpr int maximumPanes = 12;

    // The quick comparisons, in the order offered: 2×4, 2×3, 3×2, 4×2.
    static const std::array<PaneGridPreset, 4> &quickComparisons();

    // comparison: open on the comparison section with its custom editor
    // expanded. customGridOnly: only the custom editor, starting at the
    // current preset's rows and columns (else at 2 × 4).
    LayoutPickerState(bool comparison, bool customGridOnly, PaneGridPreset current);

    bool customGridOnly() const { return customGridOnly_; }
    bool comparing() const { return comparing_; }
    bool custom() const { return custom_; }
    int rows() const { return rows_; }
    int columns() const { return columns_; }
    const std::optional<QString> &hoveredOption() const { return hoveredOption_; }

    void toggleComparing() { comparing_ = !comparing_; }
    void toggleCustom() { custom_ = !custom_; }
    // The steppers keep their values within 1 … 12.
    void setRows(int rows);
    void setColumns(int columns);

    // The custom grid: rows × columns, not split.
    PaneGridPreset customPreset() const;
    // "Apply Layout": at most 12 panes.
    bool canApplyLayout() const;
    // "Apply comparison": at most 12 panes, and an even number of them (one
    // row for the current study, one for the prior).
    bool canApplyComparison() const;

    // A preset tile is current when it is the workspace's preset outside a
    // comparison; while a pane is enlarged only the 1×1 tile is.
    static bool isCurrentTile(const PaneGridPreset &tile, const Grid &grid);
    // A layout row is current for the workspace's layout at 2×2, outside a
    // comparison and with nothing enlarged.
    static bool isCurrentLayout(GridLayout layout, const Grid &grid);
    // The comparison button is accented while the workspace compares or its
    // section is open.
    bool comparativeAccented(const Grid &grid) const;
    // A layout row's title is accented when current or under the pointer.
    bool layoutRowAccented(GridLayout layout, const Grid &grid) const;

    // The pointer entered the row with the title.
    void enterOption(const QString &title);
    // The pointer left the row with the title: the mark is cleared only when
    // it is still that row's (the next row may have been entered first).
    void leaveOption(const QString &title);

private:
    bool customGridOnly_;
    bool comparing_;
    bool custom_;
    int rows_ = 2;
    int columns_ = 4;
    std::optional<QString> hoveredOption_;
};
