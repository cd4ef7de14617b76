#pragma once

// The ten pages of the settings window, in the order of its sidebar. A page's
// raw value is its title, which the sidebar shows and the user defaults keep
// under selectedSettingsPageKey; each page has a system symbol drawn before
// its title.

#include "base/RawValue.h"

#include <QString>

#include <optional>

enum class SettingsPage {
    general,
    display,
    ctMR,
    pet,
    vrt,
    keys,
    storage,
    io,
    quant,
    presets,
};

template <>
struct RawValues<SettingsPage> {
    static constexpr std::array<std::pair<SettingsPage, const char *>, 10> table{{
        {SettingsPage::general, "General"},
        {SettingsPage::display, "Display"},
        {SettingsPage::ctMR, "CT & MR"},
        {SettingsPage::pet, "PET & SPECT"},
        {SettingsPage::vrt, "3D Projection"},
        {SettingsPage::keys, "Workstation & Mouse"},
        {SettingsPage::storage, "Database & Storage"},
        {SettingsPage::io, "Import, Export & Anonymization"},
        {SettingsPage::quant, "Quantification & Annotations"},
        {SettingsPage::presets, "Presets Manager"},
    }};
};

// The user-defaults key of the selected page's title.
inline constexpr char selectedSettingsPageKey[] = "settings.selectedPage";

// The name of the page's system symbol ("gearshape", "display", …).
QString settingsPageSymbol(SettingsPage page);

// The page a stored title names; General for nothing stored and for any text
// that is not exactly one of the ten titles.
SettingsPage storedSettingsPage(const std::optional<QString> &title);
