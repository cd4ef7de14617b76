#pragma once

// The CT & MR page: "CT" and "MR".

#include "settings/ui/SettingsPageView.h"

class CTMRPageView final : public SettingsPageView
{
    Q_OBJECT

public:
    CTMRPageView(SettingsPageContext context, QWidget *parent = nullptr);
};
