#pragma once

// The view of each settings page, by page.

#include "settings/ui/SettingsPageView.h"

// A new view of the page; an empty form for a page that has no view of its
// own yet.
SettingsPageView *makeSettingsPage(SettingsPage page, SettingsPageContext context, QWidget *parent);
