/*
 * Checks that a patient cursor survives JSON and that incomplete or mistyped input is refused.
 */
#include "pane/PatientCursor.h"

#include <QJsonArray>

#include <gtest/gtest.h>

TEST(PatientCursor, StoredFormRoundTrips)
{
    // These coordinates are exact as floats, so they equal the JSON doubles below.
    const PatientCursor cursor{{1.5f, -2, 300.25f}, "1.2.3.4"};
    const QJsonObject object = cursor.toJson();
    EXPECT_EQ(object.value("point").toArray(), (QJsonArray{1.5, -2, 300.25}));
    EXPECT_EQ(PatientCursor::fromJson(object), cursor);
    EXPECT_FALSE(PatientCursor::fromJson({{"point", QJsonArray{1, 2, 3}}}).has_value());
    EXPECT_FALSE(PatientCursor::fromJson({{"point", QJsonArray{1, "2", 3}}, {"sourceFrame", ""}}).has_value());
}
