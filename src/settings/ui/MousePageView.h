#pragma once

// The Workstation & Mouse page: "Mouse & trackpad".

#include "settings/MousePage.h"
#include "settings/ui/SettingsPageView.h"

class MousePageView final : public SettingsPageView
{
    Q_OBJECT

public:
    MousePageView(SettingsPageContext context, QWidget *parent = nullptr);

private:
    MousePage model_;
};
