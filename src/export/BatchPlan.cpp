#include "export/BatchPlan.h"

BatchPlan::BatchPlan()
{
    format.onDidSet([this](BatchFormat) {
        if (preferences)
            preferences->format = format();
    });
    overlays.onDidSet([this](bool) {
        if (preferences)
            preferences->overlays = overlays();
    });
}

BatchPlan::~BatchPlan() = default;
