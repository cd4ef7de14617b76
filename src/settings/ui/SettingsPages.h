#pragma once

// The view of each settings page, by page.

#include "settings/ui/SettingsPageView.h"

// A new view of the page.
SettingsPageView *makeSettingsPage(SettingsPage page, SettingsPageContext context, QWidget *parent);
