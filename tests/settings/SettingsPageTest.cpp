/*
 * Pins the settings pages as data: their order, stored titles and symbols, and how a remembered
 * title is turned back into a page. The titles serve as the stored form, so changing one would
 * make an earlier stored choice fall back to the general page.
 */
#include "settings/SettingsPage.h"

#include <gtest/gtest.h>

TEST(SettingsPage, TheTenPagesInSidebarOrderWithTheirSymbols)
{
    const std::vector<std::pair<QString, QString>> expected{
        {"General", "gearshape"},
        {"Display", "display"},
        {"CT & MR", "circle.dashed"},
        {"PET & SPECT", "waveform.path.ecg"},
        {"3D Projection", "cube"},
        {"Workstation & Mouse", "keyboard"},
        {"Database & Storage", "externaldrive"},
        {"Import, Export & Anonymization", "square.and.arrow.up.on.square"},
        {"Quantification & Annotations", "ruler"},
        {"Presets Manager", "slider.horizontal.3"},
    };
    const auto pages = allCases<SettingsPage>();
    // Stops the test on a length mismatch, since the loop indexes both lists with the same
    // counter.
    ASSERT_EQ(pages.size(), expected.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(rawValue(pages[i]), expected[i].first);
        EXPECT_EQ(settingsPageSymbol(pages[i]), expected[i].second) << expected[i].first.toStdString();
    }
}

TEST(SettingsPage, OnlyAnExactTitleNamesAPage)
{
    EXPECT_EQ(storedSettingsPage(QStringLiteral("CT & MR")), SettingsPage::ctMR);
    EXPECT_EQ(storedSettingsPage(QStringLiteral("Presets Manager")), SettingsPage::presets);
    // Covers no value, wrong case, a leading space, a null string and the enumerator's own name;
    // all of them fall back to the general page.
    for (const std::optional<QString> &stored :
         {std::optional<QString>(), std::optional<QString>(QStringLiteral("ct & mr")),
          std::optional<QString>(QStringLiteral(" CT & MR")), std::optional<QString>(QString()),
          std::optional<QString>(QStringLiteral("ctMR"))})
        EXPECT_EQ(storedSettingsPage(stored), SettingsPage::general) << stored.value_or("(none)").toStdString();
}
