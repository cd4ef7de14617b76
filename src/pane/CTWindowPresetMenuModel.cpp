/*
 * Lays out the menu once, at construction, by stacking preset rows from y 0 and then the optional
 * custom and manage rows. The height and divider queries repeat that arithmetic, so they must
 * change together with the stacking. Only the hovered title changes afterwards, and tint()
 * combines it with the fixed selection.
 */
#include "pane/CTWindowPresetMenuModel.h"

#include <algorithm>

CTWindowPresetMenuModel::CTWindowPresetMenuModel(std::optional<QString> selected, std::vector<CTWindowPreset> presets,
                                                 bool custom, bool manage)
    : presetCount_(presets.size()), custom_(custom), manage_(manage)
{
    int index = 0;
    rows_ = customPresetPickerRows(presets, [&](const CTWindowPreset &preset) {
        return Row{RowKind::preset, preset.name, selected && *selected == preset.name, rowPitch * index++, preset};
    });
    int top = rowPitch * int(presets.size());
    if (custom) {
        // The custom block takes 31 rather than the usual pitch of 28, so the row starts 3 lower:
        // after seven presets the divider is at 196, this row at 199 and the next at 227.
        rows_.push_back({RowKind::custom, QString::fromUtf8(customTitle), !selected, top + dividerBlock - rowPitch,
                         std::nullopt});
        top += dividerBlock;
    }
    if (manage)
        rows_.push_back({RowKind::manage, QString::fromUtf8(manageTitle), false, top, std::nullopt});
}

std::optional<int> CTWindowPresetMenuModel::dividerTop() const
{
    if (!custom_)
        return std::nullopt;
    return rowPitch * int(presetCount_);
}

int CTWindowPresetMenuModel::contentHeight() const
{
    return rowPitch * int(presetCount_) + (custom_ ? dividerBlock : 0) + (manage_ ? rowPitch : 0);
}

int CTWindowPresetMenuModel::visibleHeight() const
{
    return std::min(contentHeight(), maximumVisibleHeight);
}

const CTWindowPresetMenuModel::Row *CTWindowPresetMenuModel::rowAt(int y) const
{
    // A row covers 26 of its 28 units, so y 26 and 27 hit nothing.
    for (const Row &row : rows_)
        if (y >= row.top && y < row.top + rowHeight)
            return &row;
    return nullptr;
}

void CTWindowPresetMenuModel::leave(const QString &title)
{
    if (hovered_ == title)
        hovered_.reset();
}

CTWindowPresetMenuModel::Tint CTWindowPresetMenuModel::tint(const Row &row) const
{
    if (row.selected)
        return Tint::selected;
    if (hovered_ == row.title)
        return Tint::hovered;
    return Tint::none;
}
