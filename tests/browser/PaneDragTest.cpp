/*
 * Checks that a pane drag survives the trip through its payload, and that a payload whose pane id
 * is not a whole number is rejected.
 */
#include "browser/PaneDrag.h"

#include <gtest/gtest.h>

namespace {

// The literal payloads below repeat this id, leaving paneID as their one fault.
const QUuid session = QUuid::fromString(QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"));

} // namespace

TEST(PaneDrag, PaneIdMustBeAWholeNumber)
{
    const PaneDrag drag{session, 3};
    EXPECT_EQ(PaneDrag::fromPayload(drag.payload()), drag);
    EXPECT_FALSE(PaneDrag::fromPayload(R"({"session":"6F9619FF-8B86-D011-B42D-00C04FC964FF","paneID":2.5})"));
    EXPECT_FALSE(PaneDrag::fromPayload(R"({"session":"6F9619FF-8B86-D011-B42D-00C04FC964FF","paneID":"2"})"));
    EXPECT_FALSE(PaneDrag::fromPayload(R"({"session":"6F9619FF-8B86-D011-B42D-00C04FC964FF"})"));
    EXPECT_EQ(WorkstationType::series, QStringLiteral("local.quorrin.viewer.series"));
    EXPECT_EQ(WorkstationType::pane, QStringLiteral("local.quorrin.viewer.pane"));
}
