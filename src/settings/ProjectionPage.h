#pragma once

// The 3D Projection page's rules: the compute engine, the ray-casting
// quality, the trackball sensitivity and the cine rotation step. Main thread
// only.

#include "preferences/ComputeEngine.h"
#include "preferences/SettingRange.h"
#include "settings/PreferencesForm.h"
#include "settings/SliderScale.h"
#include "settings/StepperRange.h"

#include <QString>

#include <vector>

class ProjectionPage
{
public:
    static constexpr const char *projectionTitle = "Maximum intensity projection";
    static constexpr const char *rotationTitle = "Rotation";
    static constexpr const char *engineLabel = "Compute Engine";
    static constexpr const char *qualityLabel = "Ray-casting quality";

    static constexpr SliderScale trackballScale{OfferedRange::rotationSensitivity.lowest,
                                                 OfferedRange::rotationSensitivity.highest,
                                                 OfferedRange::rotationSensitivity.step};
    static constexpr StepperRange cineStepRange{OfferedRange::cineStep.lowest, OfferedRange::cineStep.highest,
                                                 OfferedRange::cineStep.step};

    // "Interactive", "Ultra-High Precision".
    static const std::vector<QString> &qualities();
    // "Trackball sensitivity · 1.00×".
    static QString trackballLabel(double sensitivity);
    // "Cine rotation step · 1.0°".
    static QString cineStepLabel(double degrees);

    explicit ProjectionPage(PreferencesForm &form) : form_(form) {}

    ComputeEngine engine() const;
    void setEngine(ComputeEngine engine);
    // One step of the rotation-step stepper, kept within 0.5…30.
    void stepCine(int steps);

private:
    PreferencesForm &form_;
};
