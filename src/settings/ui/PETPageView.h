#pragma once

// The PET & SPECT page: "Activity and quantification", "PET/SPECT display"
// and "Fusion".

#include "settings/PETPage.h"
#include "settings/ui/SettingsPageView.h"

class QLineEdit;

class PETPageView final : public SettingsPageView
{
    Q_OBJECT

public:
    PETPageView(SettingsPageContext context, QWidget *parent = nullptr);

    PETPage &model() { return model_; }
    QLineEdit *minimumField() const { return minimum_; }
    QLineEdit *maximumField() const { return maximum_; }

protected:
    // A change of the locale shows the numbers in the new one.
    void changeEvent(QEvent *event) override;

private:
    PETPage model_;
    QLineEdit *minimum_ = nullptr;
    QLineEdit *maximum_ = nullptr;
};
