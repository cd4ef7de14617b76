#pragma once

// The texts of the fusion drop review: why a dropped emission series could
// not be fused with the anatomy of its pane, and the replacements offered.

#include "browser/FusionDropReview.h"

#include <QString>

#include <vector>

namespace FusionReviewText {

// "Fusion in pane n": n counts in the grid's slot order; a slot outside that
// order is numbered by itself.
QString title(const FusionDropReview &review, const std::vector<int> &paneOrder);
// "<emission> → <target>".
QString pair(const FusionDropReview &review);
// The reason: a single slice, a shared frame without shared coverage, or
// different frames of reference.
QString reason(const FusionDropReview &review);
// The line above the choices, or without choices the request for a matching
// 3D series of the target's modality.
QString choicePrompt(const FusionDropReview &review);
// "Fuse with <name> · <slices> slices".
QString choiceTitle(const Volume &choice);
// The list of choices is 32 points a row, at most 140.
double choiceListHeight(std::size_t choices);

} // namespace FusionReviewText
