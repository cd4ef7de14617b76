#pragma once

// The Quantification & Annotations page: one section of callout switches per
// metric group.

#include "settings/QuantificationPage.h"
#include "settings/ui/SettingsPageView.h"

class QuantificationPageView final : public SettingsPageView
{
    Q_OBJECT

public:
    QuantificationPageView(SettingsPageContext context, QWidget *parent = nullptr);

private:
    QuantificationPage model_;
};
