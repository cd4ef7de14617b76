#pragma once

// The font of the value labels beside marks, and its text measurer for the
// label geometry of the model (labelFrame, hitTest).

#include "measure/ValueLabel.h"

#include <QFont>
#include <QSizeF>
#include <QString>

// The interface family at 11 points, matched here by its substitute (Nimbus
// Sans); made once, on first use from any thread.
QFont measurementLabelFont();

// Advance width and line height of the text in the label font.
QSizeF measurementLabelTextSize(const QString &text);

// A measurer for LabelStyle with its own font metrics, for use on the thread
// that asks for it.
TextMeasurer measurementLabelMeasurer();
