#pragma once

// The 3D Projection page: "Maximum intensity projection" and "Rotation".

#include "settings/ProjectionPage.h"
#include "settings/ui/SettingsPageView.h"

class SegmentedControl;

class ProjectionPageView final : public SettingsPageView
{
    Q_OBJECT

public:
    ProjectionPageView(SettingsPageContext context, QWidget *parent = nullptr);

    SegmentedControl *engineControl() const { return engine_; }

private:
    ProjectionPage model_;
    SegmentedControl *engine_ = nullptr;
};
