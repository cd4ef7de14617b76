/*
 * Checks the JSON payload that carries a browser series: a session id, a fusion-only flag and
 * either a volume or a reference. payload() and fromPayload() are tested as a round trip, then
 * with altered and broken input. Failure shows in two ways: fromJson() throws an ImportError with
 * a message, while fromPayload() returns an empty optional.
 */
#include "browser/BrowserSeries.h"
#include "base/ImportError.h"
#include "browser/FusionDropReview.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

const QUuid session = QUuid::fromString(QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"));

// Returns the message of the ImportError, or an empty string when decoding succeeds, so a
// comparison with a message also fails if nothing was thrown.
QString decodeError(const char *json)
{
    try {
        BrowserSeries::fromJson(QJsonDocument::fromJson(json).object());
    } catch (const ImportError &error) {
        return error.message;
    }
    return {};
}

} // namespace

TEST(BrowserSeries, ReferencePayloadRoundTripsWithOnlyItsCaseKey)
{
    const BrowserSeries original{session, BrowserSeries::Reference{QStringLiteral("1.2.3")}, true};
    const QByteArray payload = original.payload();
    EXPECT_EQ(BrowserSeries::fromPayload(payload), original);
    // Looks at the JSON itself, since a round trip alone would also pass if writer and reader
    // agreed on a different layout. The active case is the only key of the series object, and its
    // value sits under "_0".
    const QJsonObject series = QJsonDocument::fromJson(payload).object().value("series").toObject();
    EXPECT_EQ(series.keys(), QStringList{QStringLiteral("reference")});
    EXPECT_EQ(series.value("reference").toObject().value("_0").toString(), QStringLiteral("1.2.3"));
}

TEST(BrowserSeries, VolumeUuidsAreWrittenUpperCaseAndReadInEitherCase)
{
    const QUuid volume = QUuid::createUuid();
    const BrowserSeries original{session, BrowserSeries::Volume{volume}, false};
    const QByteArray payload = original.payload();
    EXPECT_TRUE(payload.contains(volume.toString(QUuid::WithoutBraces).toUpper().toLatin1()));
    EXPECT_TRUE(payload.contains("\"session\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\""));
    // QUuid prints lower-case hex, so this swaps only the volume id to lower case and leaves the
    // session in upper case; the decoded series must still equal the original.
    const auto decoded = BrowserSeries::fromPayload(QByteArray(payload).replace(
        volume.toString(QUuid::WithoutBraces).toUpper().toLatin1(), volume.toString(QUuid::WithoutBraces).toLatin1()));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, original);
}

TEST(BrowserSeries, SeriesObjectMustHoldExactlyOneCase)
{
    // Both cases are valid on their own, so the error can come only from their number. The empty
    // object below fails with the same message.
    EXPECT_EQ(decodeError(R"({"session":"6F9619FF-8B86-D011-B42D-00C04FC964FF","fusionOnly":false,
        "series":{"volume":{"_0":"6F9619FF-8B86-D011-B42D-00C04FC964FF"},"reference":{"_0":"1"}}})"),
              QStringLiteral("Invalid number of keys found, expected one."));
    EXPECT_EQ(decodeError(R"({"session":"6F9619FF-8B86-D011-B42D-00C04FC964FF","fusionOnly":false,
        "series":{}})"),
              QStringLiteral("Invalid number of keys found, expected one."));
    // Only known case names count towards the one allowed: "volume" plus "other" is still one
    // case, and the extra key is ignored.
    const auto withUnrelatedKey = BrowserSeries::fromPayload(R"({"session":"6F9619FF-8B86-D011-B42D-00C04FC964FF",
        "fusionOnly":false,"series":{"volume":{"_0":"6F9619FF-8B86-D011-B42D-00C04FC964FF"},"other":1}})");
    ASSERT_TRUE(withUnrelatedKey.has_value());
    EXPECT_TRUE(std::holds_alternative<BrowserSeries::Volume>(withUnrelatedKey->series));
}

TEST(BrowserSeries, IncompleteOrMistypedPayloadsDoNotDecode)
{
    // Each object breaks one rule: no fusionOnly, a session that is no UUID, 0 in place of a
    // boolean, a volume id that is no UUID, and a reference without "_0". The last two are an
    // array at the top level and text that does not parse as JSON.
    const char *cases[] = {
        R"({"session":"6F9619FF-8B86-D011-B42D-00C04FC964FF","series":{"reference":{"_0":"1"}}})",
        R"({"session":"not a uuid","fusionOnly":false,"series":{"reference":{"_0":"1"}}})",
        R"({"session":"6F9619FF-8B86-D011-B42D-00C04FC964FF","fusionOnly":0,"series":{"reference":{"_0":"1"}}})",
        R"({"session":"6F9619FF-8B86-D011-B42D-00C04FC964FF","fusionOnly":false,"series":{"volume":{"_0":"x"}}})",
        R"({"session":"6F9619FF-8B86-D011-B42D-00C04FC964FF","fusionOnly":false,"series":{"reference":{}}})",
        R"([1,2])",
        "not json",
    };
    for (const char *payload : cases)
        EXPECT_FALSE(BrowserSeries::fromPayload(payload).has_value()) << payload;
}
