/*
 * Checks the texts built from a fusion drop review: the reason the drop could not fuse, the pane
 * title, the pair of series and the choices offered instead. Each test fills a review by hand with
 * tiny zero-filled volumes or a bare index and compares the returned strings, so a change of
 * wording has to be made here too.
 */
#include "app/FusionReviewText.h"

#include "volume/Volume.h"

#include <gtest/gtest.h>

namespace {

// The voxel buffer is sized to match the grid: 2 × 2 pixels give 4 floats a slice, so 4 slices
// take 16.
std::shared_ptr<Volume> volume(const QString &name, const QString &modality, const QString &frame, std::int64_t slices)
{
    VolumeParameters parameters;
    parameters.name = name;
    parameters.modality = modality;
    parameters.frame = frame;
    parameters.size = {2, 2, slices};
    parameters.voxels.assign(std::size_t(4 * slices), 0.0f);
    return Volume::create(std::move(parameters));
}

} // namespace

TEST(FusionReviewTextTest, TheReasonNamesWhyTheDropCouldNotFuse)
{
    struct Case {
        QString targetFrame;
        std::int64_t targetSlices;
        QString emissionFrame;
        QString reason;
    };
    // In the first two cases the frames are equal, so the slice count alone moves the answer from
    // the one-slice reason to the coverage one.
    const Case cases[] = {
        {QStringLiteral("1.2"), 1, QStringLiteral("1.2"), QStringLiteral("This anatomical series has only one slice.")},
        {QStringLiteral("1.2"), 4, QStringLiteral("1.2"), QStringLiteral("These volumes have no shared imaging coverage.")},
        {QStringLiteral("1.2"), 4, QStringLiteral("9.9"), QStringLiteral("These acquisitions use different DICOM coordinate frames.")},
        // Empty frames of reference are never shared.
        {QString(), 4, QString(), QStringLiteral("These acquisitions use different DICOM coordinate frames.")},
    };
    for (const Case &c : cases) {
        FusionDropReview review;
        review.target = volume(QStringLiteral("CT"), QStringLiteral("CT"), c.targetFrame, c.targetSlices);
        review.emission = volume(QStringLiteral("PET"), QStringLiteral("PT"), c.emissionFrame, 4);
        EXPECT_EQ(FusionReviewText::reason(review), c.reason);
    }
}

TEST(FusionReviewTextTest, TitleCountsInTheGridsSlotOrder)
{
    FusionDropReview review;
    review.index = 3;
    // The pane number is the one-based position of the index in the slot list: 3 stands first
    // here, so it reads pane 1.
    EXPECT_EQ(FusionReviewText::title(review, {3, 0, 1, 2}), QStringLiteral("Fusion in pane 1"));
    // Index 3 is not in this list, so the title falls back to the index plus one.
    EXPECT_EQ(FusionReviewText::title(review, {0, 1}), QStringLiteral("Fusion in pane 4"));
}

TEST(FusionReviewTextTest, ChoicesAreOfferedOrAMatchingSeriesIsAskedFor)
{
    FusionDropReview review;
    review.target = volume(QStringLiteral("Chest CT"), QStringLiteral("CT"), QStringLiteral("1"), 12);
    review.emission = volume(QStringLiteral("WB PET"), QStringLiteral("PT"), QStringLiteral("2"), 8);
    EXPECT_EQ(FusionReviewText::pair(review), QStringLiteral("WB PET → Chest CT"));
    EXPECT_EQ(FusionReviewText::choicePrompt(review), QStringLiteral("Load a matching 3D CT series to fuse this acquisition."));

    review.choices = {volume(QStringLiteral("Low dose CT"), QStringLiteral("CT"), QStringLiteral("2"), 240)};
    EXPECT_EQ(FusionReviewText::choicePrompt(review),
              QStringLiteral("Choose a matching series to replace the anatomy in this pane and fuse."));
    EXPECT_EQ(FusionReviewText::choiceTitle(*review.choices[0]), QStringLiteral("Fuse with Low dose CT · 240 slices"));

    // Two rows take 64, but five take 140 and not the 160 that 32 a row would give.
    EXPECT_EQ(FusionReviewText::choiceListHeight(2), 64);
    EXPECT_EQ(FusionReviewText::choiceListHeight(5), 140);
}
