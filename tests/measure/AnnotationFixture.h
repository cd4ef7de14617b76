#pragma once

// Volumes with the keys the annotation store files by, and a mark whose every
// stored field differs from its default.

#include "MeasureFixture.h"
#include "measure/ImageMeasurement.h"
#include "volume/Volume.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>

namespace annotationtest {

inline const QString studyKey = QStringLiteral("study-key-1");
inline const QString stackKey = QStringLiteral("stack-7");

// A small PET volume of study "1.2.3" filed under studyKey / stackKey.
inline std::shared_ptr<Volume> stackVolume(const QString &stack = stackKey, const QString &unit = QStringLiteral("SUVbw"))
{
    measuretest::VolumeSpec spec;
    spec.size = {4, 4, 4};
    spec.unit = unit;
    auto volume = measuretest::uniformVolume(spec, 1);
    volume->annotationStudy = studyKey;
    volume->sourceStack = stack;
    return volume;
}

// A mark of a tool with every stored field set to something other than its
// default; floats that are not exact in binary (0.1) show that the widening to
// a double and back loses nothing.
inline ImageMeasurement fullMark(DrawTool tool)
{
    ImageMeasurement mark;
    mark.number = 3;
    mark.seriesNumber = 2;
    mark.tool = tool;
    mark.normal = {0, 0, 1};
    mark.a = {0.1f, -2.5f, 30};
    mark.b = {7.25f, 8, 30};
    mark.sliceAnchor = NativeSliceAnchor{{-10, 20, 5}, {0, 0, 1}, {24.5f, 28.5f}};
    mark.perpendicularFraction = 0.3f;
    mark.projectionArrow = false;
    mark.note = QString::fromUtf8("Zürich 測定");
    mark.annotationLabelAxis = Vec3{1, 0, 0};
    mark.annotationScale = 1.7f;
    mark.vertices = {{1, 2, 30}, {3.3f, -4, 30}};
    mark.drawingRight = {0, 1, 0};
    mark.sourcePane = Pane::fused;
    mark.sourcePlane = Pane::coronal;
    mark.sourceRotation = {0.1f, 0.2f, 0.3f, 0.9f};
    mark.ctSourceID = QUuid::createUuid();
    mark.emissionSourceID = QUuid::createUuid();
    mark.collapsedStatisticsPanes = {Pane::axial, Pane::mip};
    mark.statisticsBoxAnchors = {{Pane::axial, QPointF(10.5, 20.25)}, {Pane::fused, QPointF(-1, 2)}};
    return mark;
}

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace annotationtest
