#pragma once

// The icon of the hide-patient-data toggle, drawn rather than loaded: a head
// and shoulders crossed by a slash, one thin stroke on a 30 × 30 grid.

#include <QColor>
#include <QRectF>

class QPainter;

// The glyph's name among the command icons; it is never looked up as an image.
inline constexpr const char *patientPrivacyAsset = "tool-hidePatientData";

// Draws the glyph stretched over the frame in the colour.
void drawPatientPrivacyGlyph(QPainter &painter, const QRectF &frame, const QColor &color);
