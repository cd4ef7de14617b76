/*
 * Looks up a page's symbol and turns a stored title back into a page, with a fallback for each
 * lookup that finds nothing.
 */
#include "settings/SettingsPage.h"

namespace {

constexpr std::array<std::pair<SettingsPage, const char *>, 10> settingsPageSymbolTable{{
    {SettingsPage::general, "gearshape"},
    {SettingsPage::display, "display"},
    {SettingsPage::ctMR, "circle.dashed"},
    {SettingsPage::pet, "waveform.path.ecg"},
    {SettingsPage::vrt, "cube"},
    {SettingsPage::keys, "keyboard"},
    {SettingsPage::storage, "externaldrive"},
    {SettingsPage::io, "square.and.arrow.up.on.square"},
    {SettingsPage::quant, "ruler"},
    {SettingsPage::presets, "slider.horizontal.3"},
}};

} // namespace

QString settingsPageSymbol(SettingsPage page)
{
    for (const auto &[candidate, symbol] : settingsPageSymbolTable)
        if (candidate == page)
            return QString::fromLatin1(symbol);
    // A page absent from the table gets a null string, so a new page needs a row there as well as
    // in RawValues.
    return {};
}

SettingsPage storedSettingsPage(const std::optional<QString> &title)
{
    if (!title)
        return SettingsPage::general;
    // "CT & MR" restores that page; a title in other letter case opens General.
    return fromRawValue<SettingsPage>(*title).value_or(SettingsPage::general);
}
