/*
 * Builds the wording and the list height of the fusion drop review, reading a missing emission or
 * target as empty text.
 */
#include "app/FusionReviewText.h"

#include "base/TextFormat.h"
#include "volume/Volume.h"

#include <algorithm>

namespace FusionReviewText {

QString title(const FusionDropReview &review, const std::vector<int> &paneOrder)
{
    // With the order {2, 4, 0}, slot 4 is at offset 1 and becomes pane 2; if the order lacks it,
    // the number is 4 + 1 = 5.
    const auto found = std::find(paneOrder.begin(), paneOrder.end(), review.index);
    const long long number =
        found != paneOrder.end() ? (found - paneOrder.begin()) + 1 : (long long)review.index + 1;
    return QStringLiteral("Fusion in pane %1").arg(number);
}

QString pair(const FusionDropReview &review)
{
    const QString emission = review.emission ? review.emission->name : QString();
    const QString target = review.target ? review.target->name : QString();
    return emission + QStringLiteral(" → ") + target;
}

QString reason(const FusionDropReview &review)
{
    // Tested first, since a single slice is the reason given whether or not the frames match.
    // Without a target both tests fail and the last sentence is used.
    if (review.target && review.target->size[2] == 1)
        return QStringLiteral("This anatomical series has only one slice.");
    if (review.target && review.emission && review.emission->sharesFrame(*review.target))
        return QStringLiteral("These volumes have no shared imaging coverage.");
    return QStringLiteral("These acquisitions use different DICOM coordinate frames.");
}

QString choicePrompt(const FusionDropReview &review)
{
    if (review.choices.empty())
        return QStringLiteral("Load a matching 3D ") + (review.target ? review.target->modality : QString())
               + QStringLiteral(" series to fuse this acquisition.");
    return QStringLiteral("Choose a matching series to replace the anatomy in this pane and fuse.");
}

QString choiceTitle(const Volume &choice)
{
    return QStringLiteral("Fuse with ") + choice.name + QStringLiteral(" · ") + countedNoun(choice.size[2], u"slice", u"slices");
}

double choiceListHeight(std::size_t choices)
{
    // Four choices take 128 points; five would take 160 and are held at 140.
    return std::min(32.0 * double(choices), 140.0);
}

} // namespace FusionReviewText
