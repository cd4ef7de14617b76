#pragma once

// What the CT window preset menu shows, apart from drawing: its rows, where
// each lies, which is marked and which is tinted under the pointer.

#include "pane/CTWindowPreset.h"

#include <QString>

#include <optional>
#include <vector>

class CTWindowPresetMenuModel
{
public:
    static constexpr int rowHeight = 26;
    static constexpr int rowSpacing = 2;
    static constexpr int rowPitch = rowHeight + rowSpacing;
    // The divider and its spacing above the "Custom" row.
    static constexpr int dividerBlock = 31;
    static constexpr int maximumVisibleHeight = 360;
    static constexpr int padding = 6;
    static constexpr int width = 196;
    static constexpr int sidePadding = 8;
    static constexpr int cornerRadius = 4;

    static constexpr char customTitle[] = "Custom";
    static constexpr char manageTitle[] = "Add Custom CT Window\u2026";

    enum class RowKind { preset, custom, manage };
    enum class Tint { none, selected, hovered };

    struct Row {
        RowKind kind = RowKind::preset;
        QString title;
        bool selected = false;
        int top = 0; // in the scrolled content
        std::optional<CTWindowPreset> preset;
    };

    CTWindowPresetMenuModel(std::optional<QString> selected, std::vector<CTWindowPreset> presets, bool custom,
                            bool manage);

    const std::vector<Row> &rows() const { return rows_; }
    // The y of the divider line above "Custom"; nothing without that row.
    std::optional<int> dividerTop() const;
    int contentHeight() const;
    int visibleHeight() const;
    bool scrolls() const { return contentHeight() > visibleHeight(); }
    // The row at a y of the content; nothing between rows.
    const Row *rowAt(int y) const;

    // Hover, keyed by row title: leaving clears only while this row still
    // holds the pointer, so the tint follows the pointer whatever order the
    // events of two neighbouring rows arrive in.
    void enter(const QString &title) { hovered_ = title; }
    void leave(const QString &title);
    const std::optional<QString> &hovered() const { return hovered_; }
    Tint tint(const Row &row) const;

private:
    std::vector<Row> rows_;
    std::size_t presetCount_ = 0;
    bool custom_ = false;
    bool manage_ = false;
    std::optional<QString> hovered_;
};
