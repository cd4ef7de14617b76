#include "settings/ui/SettingsPages.h"

#include "settings/ui/GeneralPageView.h"

SettingsPageView *makeSettingsPage(SettingsPage page, SettingsPageContext context, QWidget *parent)
{
    switch (page) {
    case SettingsPage::general:
        return new GeneralPageView(context, parent);
    default:
        return new SettingsPageView(page, context, parent);
    }
}
