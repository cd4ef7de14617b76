#pragma once

// The Display page: "Startup layout" (a grid picker per modality group),
// "Corner overlays" and "Crosshairs and measurements".

#include "settings/DisplayPage.h"
#include "settings/ui/SettingsPageView.h"

class DisplayPageView final : public SettingsPageView
{
    Q_OBJECT

public:
    DisplayPageView(SettingsPageContext context, QWidget *parent = nullptr);

private:
    DisplayPage model_;
};
