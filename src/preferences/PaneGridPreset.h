#pragma once

// Which grid of panes the workstation shows: rows × columns, or "2+1" (two
// panes stacked on the left, one of full height on the right).

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

struct PaneRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const PaneRect &) const = default;
};

struct PaneGridPreset {
    std::int64_t rows = 1;
    std::int64_t columns = 1;
    bool splitLeft = false; // used with 2 rows and 2 columns

    bool operator==(const PaneGridPreset &) const = default;

    static constexpr PaneGridPreset single() { return {1, 1, false}; }
    static constexpr PaneGridPreset quad() { return {2, 2, false}; }
    // The 14 offered presets in menu order.
    static const std::vector<PaneGridPreset> &all();
    // The offered preset with this label.
    static std::optional<PaneGridPreset> fromLabel(const QString &label);

    // "2+1" when split, else rows, "×" (U+00D7), columns.
    QString label() const;
    // 3 when split, else rows × columns (0 for a grid without rows or columns).
    std::int64_t paneCount() const;
    // The frame of a pane within an area of the given size, from its top-left
    // corner; the gap lies only between cells, never at the outer edges.
    PaneRect cellFrame(std::int64_t index, double width, double height, double gap) const;

    // {"rows", "columns", "splitLeft"}, all three required when read.
    QJsonObject toJson() const;
    static std::optional<PaneGridPreset> fromJson(const QJsonObject &object);
};

size_t qHash(const PaneGridPreset &preset, size_t seed = 0);

// The modality groups a study opens its grid by: the keys of the station's
// grid table, which the settings edit and the study loader reads.
namespace StartupLayoutGroup {
inline constexpr char petCT[] = "PT/CT";
inline constexpr char nmSPECT[] = "NM/SPECT";
inline constexpr char ct[] = "CT";
inline constexpr char mr[] = "MR";
inline constexpr char us[] = "US";
inline constexpr char xr[] = "XR";
} // namespace StartupLayoutGroup

// The six groups in the order the settings list them.
const std::vector<QString> &startupLayoutGroups();
