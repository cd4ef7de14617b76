#pragma once

// The observable plan of one batch export. Every workspace owns one; the plan
// of an export preview is the one its navigation keeps in step with the
// preview (flips, roll, zoom, pan, start angle), so that exported frames
// match what the user sees. Main thread only.

#include "base/Published.h"
#include "base/Vec2.h"
#include "base/Vec3.h"
#include "export/BatchPreferences.h"
#include "export/ExportStack.h"
#include "pane/Camera.h"
#include "pane/Pane.h"

#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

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

    // What a saved workspace keeps of an export preview, beyond the published
    // state above: the frame the export draws from.
    Pane target = Pane::fused;
    float thickness = 3.0f; // mm
    std::int64_t rotationStep = 0;
    std::map<Pane, std::int64_t> slices;
    std::map<Pane, ExportSliceRange> ranges;
    std::map<Pane, ExportStack> stacks;
    std::vector<Vec3> corners;
    std::vector<Vec3> projectionCorners;
    Vec3 center;
    Vec3 projectionCenter;
    std::map<Pane, Camera> bases;
    std::map<Pane, QSizeF> previewSizes;
    std::map<Pane, QRectF> crops; // view points: origin and size
    std::optional<float> restoredWidth;
    QString namePattern = QStringLiteral("{modality} MPR");
    QString sourceName;
    QString modalityName;

    // The plan as a saved workspace stores it, in the stored key order.
    struct Saved {
        Pane target = Pane::fused;
        BatchFormat format = BatchFormat::dicom;
        bool overlays = false;
        float thickness = 0;
        float startAngle = 0;
        std::int64_t rotationStep = 0;
        std::map<Pane, std::int64_t> slices;
        std::map<Pane, ExportSliceRange> ranges;
        std::map<Pane, ExportStack> stacks;
        std::vector<Vec3> corners;
        std::vector<Vec3> projectionCorners;
        Vec3 center;
        Vec3 projectionCenter;
        std::map<Pane, Camera> bases;
        std::map<Pane, QSizeF> previewSizes;
        std::map<Pane, Vec2> flips;
        std::map<Pane, Vec2> pan;
        std::map<Pane, float> roll;
        std::map<Pane, float> zoom;
        std::map<Pane, QRectF> crops;
        std::optional<float> restoredWidth;
        QString namePattern;
        QString sourceName;
        QString modalityName;

        friend bool operator==(const Saved &, const Saved &) = default;
    };

    Saved snapshot() const;
    // Takes every saved value; the format, overlays, thickness and name
    // pattern also go to the preferences held at this moment.
    void restore(const Saved &saved);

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
