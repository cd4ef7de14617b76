/*
 * Tests which studies belong to an album and how a list of albums is written to JSON and read
 * back. Membership is tried on single records first and then on a worklist entry merged from
 * several records, where the ids of its source studies count. The file tests check that absent
 * values stay absent, and that one malformed album makes the whole list unreadable.
 */
#include "catalog/StudyAlbum.h"
#include "catalog/StudyRecord.h"
#include "catalog/Worklist.h"
#include "base/ImportError.h"
#include "base/TextFormat.h"

#include <gtest/gtest.h>

namespace {

// A record with nothing but its id and, if given, the id of the study it is merged into. A test
// sets the other fields it needs.
StudyRecord study(const QString &id, std::optional<QString> mergedInto = std::nullopt)
{
    StudyRecord record;
    record.id = id;
    record.mergedInto = mergedInto;
    return record;
}

// Returns the message of the import error, or an empty text if the list was read. An empty text
// never equals the expected message, so a list that is wrongly accepted fails the comparison.
// Other exceptions are not caught and fail the test.
QString unreadableMessage(const QByteArray &json)
{
    try {
        StudyAlbum::decodeList(json);
    } catch (const ImportError &error) {
        return error.message;
    }
    return {};
}

} // namespace

TEST(StudyAlbum, NewAlbumHoldsOnlyStudiesAddedByHand)
{
    StudyAlbum album;
    // A new album has the switch set to off. This differs from an album without the switch, which
    // counts as on.
    EXPECT_FALSE(album.includesMatches());
    EXPECT_FALSE(album.contains(study("1")));
    album.includedStudyIDs = QSet<QString>{"1"};
    EXPECT_TRUE(album.contains(study("1")));
    EXPECT_FALSE(album.contains(study("2")));
    // Two albums made in one expression have different ids, so the id is made anew for each and is
    // not a fixed default.
    EXPECT_NE(StudyAlbum().id, StudyAlbum().id);
    EXPECT_FALSE(StudyAlbum().id.isNull());
}

TEST(StudyAlbum, MembershipFollowsExclusionThenRulesThenHandPickedIds)
{
    struct Case {
        // The switch has three states: on, off and absent.
        std::optional<bool> automatic;
        QString ruleName;
        std::optional<QSet<QString>> included;
        std::optional<QSet<QString>> excluded;
        bool expected;
    };
    // The study is "1" with patient "Doe".
    const Case cases[] = {
        {std::nullopt, "", std::nullopt, std::nullopt, true},              // absent counts as true
        {std::nullopt, "", std::nullopt, QSet<QString>{"1"}, false},       // excluded beats the rules
        {false, "", QSet<QString>{"1"}, QSet<QString>{"1"}, false},        // excluded beats included
        {true, "Roe", std::nullopt, std::nullopt, false},
        {true, "Roe", QSet<QString>{"1"}, std::nullopt, true},
        {false, "Doe", std::nullopt, std::nullopt, false},
        {false, "", QSet<QString>{}, std::nullopt, false},
    };
    StudyRecord record = study("1");
    record.patient = "Doe";
    for (const auto &c : cases) {
        StudyAlbum album;
        album.automaticallyIncludesMatches = c.automatic;
        album.rules.name = c.ruleName;
        album.includedStudyIDs = c.included;
        album.excludedStudyIDs = c.excluded;
        EXPECT_EQ(album.contains(record), c.expected)
            << (c.automatic ? int(*c.automatic) : -1) << " " << c.ruleName.toStdString();
    }
}

TEST(StudyAlbum, MergedStudyBelongsThroughItsSourceStudies)
{
    // B and C are merged into A, so the three records give one worklist entry.
    const auto worklist = buildWorklist({study("A"), study("B", QString("A")), study("C", QString("A"))});
    ASSERT_EQ(worklist.size(), 1u);
    StudyAlbum album;
    album.includedStudyIDs = QSet<QString>{"B"};
    EXPECT_TRUE(album.contains(worklist[0]));
    // B was the only included source, so excluding it leaves nothing that brings the entry in.
    album.excludedStudyIDs = QSet<QString>{"B"};
    EXPECT_FALSE(album.contains(worklist[0]));
    // C is included and not excluded, and one such source is enough for the whole entry, although
    // B is still excluded.
    album.includedStudyIDs = QSet<QString>{"B", "C"};
    EXPECT_TRUE(album.contains(worklist[0]));
    // Excluding A, the study the others are merged into, keeps the whole entry out even though B
    // and C are both included.
    album.excludedStudyIDs = QSet<QString>{"A"};
    EXPECT_FALSE(album.contains(worklist[0]));
}

TEST(AlbumsFile, RoundTripKeepsAbsentAndEmptySetsApart)
{
    StudyAlbum first;
    first.name = u"K\u00F6ln \"PET\""_qs;
    first.rules.modality = "PT";
    first.rules.status = "";
    first.includedStudyIDs = QSet<QString>{"1.2", "1.3"};
    // This set is empty but present, while the second album has no sets at all. Both forms have to
    // come back as they were.
    first.excludedStudyIDs = QSet<QString>{};
    first.automaticallyIncludesMatches = true;
    StudyAlbum second;
    // A new album has the switch set, so it must be reset here to test an absent one.
    second.automaticallyIncludesMatches.reset();
    const std::vector<StudyAlbum> albums{first, second};
    const QByteArray json = StudyAlbum::encodeList(albums);
    EXPECT_EQ(StudyAlbum::decodeList(json), albums);
    // The id is written in the form uuidText gives, and its lower-case form must not occur in the
    // file.
    EXPECT_TRUE(json.contains(uuidText(first.id).toUtf8()));
    EXPECT_FALSE(json.contains(first.id.toString(QUuid::WithoutBraces).toLower().toUtf8()));
    EXPECT_FALSE(json.contains('\n'));
}

TEST(AlbumsFile, AlbumWithoutTheSwitchIncludesMatches)
{
    // This text also shows what the reader tolerates: an id in lower case and an unknown member,
    // "extra". The empty rules match study 1, and study 2 would match too if it were not excluded.
    const auto albums = StudyAlbum::decodeList(
        R"([{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"All","rules":{"name":"","age":"","modality":"",)"
        R"("patientID":"","since":"","until":"","comments":"","type":""},"excludedStudyIDs":["2"],"extra":1}])");
    ASSERT_EQ(albums.size(), 1u);
    EXPECT_FALSE(albums[0].automaticallyIncludesMatches.has_value());
    EXPECT_FALSE(albums[0].includedStudyIDs.has_value());
    EXPECT_TRUE(albums[0].contains(study("1")));
    EXPECT_FALSE(albums[0].contains(study("2")));
}

TEST(AlbumsFile, MalformedFilesAreUnreadableAsAWhole)
{
    const QString rules = R"("rules":{"name":"","age":"","modality":"","patientID":"","since":"","until":"",)"
                          R"("comments":"","type":""})";
    const QString good = R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"A",)" + rules + "}";
    // The good album has to be readable alone, so that the failures below can only come from the
    // album put beside it.
    ASSERT_EQ(StudyAlbum::decodeList(("[" + good + "]").toUtf8()).size(), 1u);
    // The first three lack the id, the name or the rules. The others have an id that is no UUID, a
    // switch given as text, and a study id given as a number.
    const QString bad[] = {
        R"({"name":"A",)" + rules + "}",
        R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E",)" + rules + "}",
        R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"A"})",
        R"({"id":"not a uuid","name":"A",)" + rules + "}",
        R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"A","automaticallyIncludesMatches":"yes",)" + rules +
            "}",
        R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"A","includedStudyIDs":[1],)" + rules + "}",
    };
    for (const QString &album : bad) {
        // The good album comes first, so a reader that kept what it had read before the error
        // would return one album and no message.
        const QByteArray json = ("[" + good + "," + album + "]").toUtf8();
        EXPECT_EQ(unreadableMessage(json), "The album list could not be read.") << album.toStdString();
    }
    // An object in place of the list and a list cut off before its closing bracket give the same
    // message as a bad album.
    EXPECT_EQ(unreadableMessage("{}"), "The album list could not be read.");
    EXPECT_EQ(unreadableMessage(("[" + good).toUtf8()), "The album list could not be read.");
}
