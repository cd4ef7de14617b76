#pragma once

// Small studies for the loading tests: volumes with the geometry, identity
// and acquisition time a test needs, planar NM series with their one-slice
// volumes, and imports made of them.

#include "import/StudyImport.h"
#include "volume/Volume.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace workspacetest {

struct ScanSpec {
    QString modality = QStringLiteral("CT");
    QString study = QStringLiteral("1.2.840.10");
    QString frame = QStringLiteral("1.2.840.10.1");
    std::int64_t slices = 4;
    std::int64_t side = 2; // columns and rows
    Vec3 origin{};
    float spacing = 10;    // mm, on every axis
    QString stack{};       // the source stack; also the annotation key
    std::set<QString> corrections{};
    QString day = QStringLiteral("20240105");
    std::optional<std::int64_t> minute = 600;
    std::optional<QString> mrKind{};
};
std::shared_ptr<Volume> scan(const ScanSpec &spec);

// A planar NM series of `frames` captures with counts, each with its own
// one-slice volume; dynamic marks the detector view as a cine.
ReferenceSeries planarSeries(int frames, bool dynamic, const QString &study = QStringLiteral("1.2.840.10"),
                             const QString &id = QStringLiteral("1.2.840.10.77"));
// A series of captures without counts or volumes (a radiograph).
ReferenceSeries captureSeries(const QString &modality, const QString &study, const QString &id);

StudyImport importOf(std::vector<std::shared_ptr<Volume>> volumes, std::vector<ReferenceSeries> references = {});

} // namespace workspacetest
