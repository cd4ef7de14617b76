#pragma once

// The observable plan of one batch export. Every workspace owns one; the plan
// of an export preview is the one its navigation keeps in step with the
// preview (flips, roll, zoom, pan, start angle), so that exported frames
// match what the user sees. Main thread only.

#include "base/Published.h"
#include "base/Vec2.h"
#include "base/Vec3.h"
#include "export/BatchPreferences.h"
#include "pane/Pane.h"

#include <QObject>

#include <map>
#include <memory>

class BatchPlan final : public QObject, private PublishedOwner
{
    Q_OBJECT

public:
    BatchPlan();
    ~BatchPlan() override;

    // Writes also go to preferences, when there are any.
    Published<BatchFormat> format{*this, 0, BatchFormat::dicom};
    Published<bool> overlays{*this, 0, false};
    // Per pane; a missing entry means (1, 1), 0, 1 and (0, 0).
    Published<std::map<Pane, Vec2>> flips{*this, 0};
    Published<std::map<Pane, float>> roll{*this, 0}; // radians
    Published<std::map<Pane, float>> zoom{*this, 0};
    Published<std::map<Pane, Vec2>> pan{*this, 0}; // mm along the pane's right and down
    Published<float> startAngle{*this, 0, 0.0f};    // degrees of the first projection frame

    // The export defaults of the owning workspace.
    std::shared_ptr<BatchPreferences> preferences;

    // Slice navigation of the export stacks, defined with the slice ranges:
    // every stack pane shows the slice through a point; one pane scrolls by a
    // possibly fractional number of slices.
    void syncSlices(Vec3 point);
    void scrollSlice(Pane pane, float slices);

Q_SIGNALS:
    // Before every write of a published property, also of an equal value.
    void willChange();
    void changed();

private:
    void publishing(int) override { Q_EMIT willChange(); }
    void published(int) override { Q_EMIT changed(); }
};
