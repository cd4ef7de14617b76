/*
 * Tests reading the guide from JSON and what a topic derives from its data. Decoding is all or
 * nothing: a wrong or missing member anywhere gives an empty list, while unknown keys are ignored.
 * The invalid documents are made by changing one thing in a small valid one, so each case has a
 * single cause. The later tests cover the mouse map, which is built from the configuration passed
 * in, and the text that the guide search runs over.
 */
#include "guide/ManualChapter.h"

#include "guide/GuideFixture.h"
#include "preferences/StationConfiguration.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace guidetest;

// One chapter of one topic with every member, and a chapter without topics.
QJsonArray validDocument()
{
    return QJsonArray{
        chapter("Viewing", "tool-zoom",
                {topic("Zoom", "Enlarge the image.", paragraphs({{"Step heading", "Step body"}}),
                       paragraphs({{"Note heading", "Note body"}}), texts({"magnify"}))}),
        chapter("Export", "tool-save", {}),
    };
}

// Changes the first topic of the first chapter.
QJsonArray withTopic(const std::function<void(QJsonObject &)> &change)
{
    // Qt's JSON accessors return copies, so the changed topic has to be put back level by level:
    // into the topics, the chapter and the document. Leaving out one of these steps would return
    // the valid document, and a case expecting a fault would fail.
    QJsonArray document = validDocument();
    QJsonObject first = document[0].toObject();
    QJsonArray topics = first["topics"].toArray();
    QJsonObject changed = topics[0].toObject();
    change(changed);
    topics[0] = changed;
    first["topics"] = topics;
    document[0] = first;
    return document;
}

QJsonArray withChapter(const std::function<void(QJsonObject &)> &change)
{
    QJsonArray document = validDocument();
    // This changes the second chapter, the one without topics, so a fault here also shows that
    // decoding checks beyond the first chapter.
    QJsonObject last = document[1].toObject();
    change(last);
    document[1] = last;
    return document;
}

QByteArray json(const QJsonArray &document)
{
    return QJsonDocument(document).toJson();
}

// One document and whether it must decode. The bytes are kept raw because some cases are not an
// array, or not JSON at all.
struct DocumentCase {
    const char *name;
    QByteArray bytes;
    bool valid;
};

} // namespace

TEST(ManualDocument, DecodesEveryMemberIntoItsField)
{
    const std::vector<ManualChapter> chapters = ManualChapter::decode(json(validDocument()));
    // ASSERT and not EXPECT, as the lines below index into the list and must not run when it is
    // shorter.
    ASSERT_EQ(chapters.size(), 2u);
    EXPECT_EQ(chapters[0].title, QStringLiteral("Viewing"));
    EXPECT_EQ(chapters[0].icon, QStringLiteral("tool-zoom"));
    ASSERT_EQ(chapters[0].topics.size(), 1u);
    const ManualTopic &zoom = chapters[0].topics[0];
    EXPECT_EQ(zoom.title, QStringLiteral("Zoom"));
    EXPECT_EQ(zoom.intro, QStringLiteral("Enlarge the image."));
    EXPECT_EQ(zoom.steps, (std::vector<ManualParagraph>{{QStringLiteral("Step heading"), QStringLiteral("Step body")}}));
    EXPECT_EQ(zoom.notes, (std::vector<ManualParagraph>{{QStringLiteral("Note heading"), QStringLiteral("Note body")}}));
    EXPECT_EQ(zoom.actions, std::vector<QString>{QStringLiteral("magnify")});
    // The fixture leaves the reference out, which gives an empty optional and not an empty string.
    EXPECT_FALSE(zoom.reference);
    EXPECT_EQ(chapters[1].title, QStringLiteral("Export"));
    EXPECT_TRUE(chapters[1].topics.empty());
}

TEST(ManualDocument, AnyFaultAnywhereEmptiesTheWholeDocument)
{
    // Both helpers return a change to hand to withTopic or withChapter. They capture by value,
    // since the returned function runs after the helper has ended; the key pointers stay valid
    // because they point to string literals.
    const auto without = [](const char *key) { return [key](QJsonObject &object) { object.remove(key); }; };
    const auto setting = [](const char *key, QJsonValue value) {
        return [key, value](QJsonObject &object) { object[key] = value; };
    };
    // The required members must be present and of the right type, but may be empty arrays. The
    // reference alone may be absent or null, and any string is accepted for it. For the syntax
    // error, chopped(2) cuts the closing bracket and the newline that toJson() writes after it.
    const DocumentCase cases[] = {
        {"empty file", QByteArray(), false},
        {"top-level object", QJsonDocument(QJsonObject{{"title", "Viewing"}}).toJson(), false},
        {"top-level string", QByteArray("\"manual\""), false},
        {"syntax error", json(validDocument()).chopped(2), false},
        {"topic without notes", json(withTopic(without("notes"))), false},
        {"topic without steps", json(withTopic(without("steps"))), false},
        {"topic without intro", json(withTopic(without("intro"))), false},
        {"topic without actions", json(withTopic(without("actions"))), false},
        {"chapter without icon", json(withChapter(without("icon"))), false},
        {"chapter without topics", json(withChapter(without("topics"))), false},
        {"notes null", json(withTopic(setting("notes", QJsonValue::Null))), false},
        {"actions of a number", json(withTopic(setting("actions", QJsonArray{1}))), false},
        {"title a number", json(withTopic(setting("title", 7))), false},
        {"reference a number", json(withTopic(setting("reference", 1))), false},
        {"reference an object", json(withTopic(setting("reference", QJsonObject{}))), false},
        {"step without body", json(withTopic(setting("steps", QJsonArray{QJsonObject{{"heading", "h"}}}))), false},
        {"step a string", json(withTopic(setting("steps", QJsonArray{"Open"}))), false},
        {"topic a string", json(withChapter(setting("topics", QJsonArray{"Zoom"}))), false},
        {"chapter null", json(QJsonArray{validDocument().at(0), QJsonValue::Null}), false},
        {"notes empty", json(withTopic(setting("notes", QJsonArray{}))), true},
        {"actions empty", json(withTopic(setting("actions", QJsonArray{}))), true},
        {"topics empty", json(withChapter(setting("topics", QJsonArray{}))), true},
        {"reference null", json(withTopic(setting("reference", QJsonValue::Null))), true},
        {"reference a string", json(withTopic(setting("reference", "anything"))), true},
        {"extra keys", json(withTopic(setting("comment", QJsonObject{{"id", 3}}))), true},
        {"extra chapter key", json(withChapter(setting("id", "export"))), true},
        {"empty array", QByteArray("[]"), true},
    };
    for (const DocumentCase &entry : cases) {
        const std::vector<ManualChapter> chapters = ManualChapter::decode(entry.bytes);
        if (!entry.valid) {
            // A single bad topic also takes the intact chapter with it: the list is empty and not
            // merely shorter.
            EXPECT_TRUE(chapters.empty()) << entry.name;
        } else if (entry.bytes != "[]") {
            // Valid variants keep both chapters. The empty array is left out here because its
            // correct result is an empty list as well.
            EXPECT_EQ(chapters.size(), 2u) << entry.name;
        }
    }
}

TEST(ManualDocument, ExtraKeysChangeNothing)
{
    const std::vector<ManualChapter> plain = ManualChapter::decode(json(validDocument()));
    // Keys are case-sensitive: "Notes" with a number is an unknown key beside the real "notes", so
    // its wrong type does no harm. Comparing whole chapters shows that nothing else moved either.
    const std::vector<ManualChapter> annotated = ManualChapter::decode(
        json(withTopic([](QJsonObject &topic) { topic["id"] = "zoom-1"; topic["Notes"] = 5; })));
    EXPECT_EQ(annotated, plain);
}

TEST(ManualDocument, LoadsFromAPathAndGivesNothingForAMissingOrEmptyFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString good = folder.filePath(QStringLiteral("WorkstationManual.json"));
    const QString empty = folder.filePath(QStringLiteral("empty.json"));
    QFile file(good);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(json(validDocument()));
    // Closing writes the buffered bytes to disk; load() opens the path by itself and could
    // otherwise find the file incomplete.
    file.close();
    QFile blank(empty);
    ASSERT_TRUE(blank.open(QIODevice::WriteOnly));
    blank.close();

    // Only the first path gives chapters. The other three fail in different ways, by content, by
    // absence and by being a folder, and all end in the same empty list without an exception.
    EXPECT_EQ(ManualChapter::load(good).size(), 2u);
    EXPECT_TRUE(ManualChapter::load(empty).empty());
    EXPECT_TRUE(ManualChapter::load(folder.filePath(QStringLiteral("missing.json"))).empty());
    EXPECT_TRUE(ManualChapter::load(folder.path()).empty()); // a folder, not a file
}

TEST(ManualDocument, OnlyTheReferenceMouseAddsTheMouseMap)
{
    const StationConfiguration configuration;
    struct Case {
        const char *name;
        std::function<void(QJsonObject &)> change;
        std::size_t tables;
    };
    // The reference must equal "mouse" exactly. Another case or a trailing space still decodes as
    // a valid string, but adds no table.
    const Case cases[] = {
        {"mouse", [](QJsonObject &topic) { topic["reference"] = "mouse"; }, 1},
        {"Mouse", [](QJsonObject &topic) { topic["reference"] = "Mouse"; }, 0},
        {"mouse with a space", [](QJsonObject &topic) { topic["reference"] = "mouse "; }, 0},
        {"null", [](QJsonObject &topic) { topic["reference"] = QJsonValue::Null; }, 0},
        {"absent", [](QJsonObject &) {}, 0},
    };
    for (const Case &entry : cases) {
        const std::vector<ManualChapter> chapters = ManualChapter::decode(json(withTopic(entry.change)));
        ASSERT_EQ(chapters.size(), 2u) << entry.name;
        const std::vector<ManualTable> tables = chapters[0].topics[0].mouseMapTable(configuration);
        // The count is asserted first because tables[0] is read only after it.
        ASSERT_EQ(tables.size(), entry.tables) << entry.name;
        if (entry.tables == 1) {
            EXPECT_EQ(tables[0].title, QStringLiteral("Current mouse map"));
            // Six rows: middle click, right drag, the two side buttons, wheel direction and
            // window/level sensitivity.
            EXPECT_EQ(tables[0].rows.size(), 6u);
        }
    }
}

TEST(ManualDocument, TheMouseMapFollowsTheRecordItIsGiven)
{
    // The members are filled by position: title, intro, steps, notes, actions and then the
    // reference, without which there would be no table.
    ManualTopic topic{QStringLiteral("Mouse"), {}, {}, {}, {}, QStringLiteral("mouse")};
    StationConfiguration configuration;
    configuration.button4 = QStringLiteral("Zoom");
    configuration.right = QString();
    // The table is copied out of the temporary list, so it stays valid after this line. at(0)
    // would throw on an empty list, which fails the test without reading past its end.
    const ManualTable table = topic.mouseMapTable(configuration).at(0);
    EXPECT_EQ(table.rows[2], std::make_pair(QStringLiteral("Side button 4"), QStringLiteral("Zoom")));
    // An empty action name gives an empty value cell.
    EXPECT_EQ(table.rows[1], std::make_pair(QStringLiteral("Right-click drag"), QString()));
}

TEST(ManualDocument, SearchTextJoinsEveryPartInOrderWithSingleSpaces)
{
    ManualTopic topic;
    // Each part has its own text, so a swapped order or a missing part shows in the joined string.
    // Steps and notes give the heading first and then the body.
    topic.title = QStringLiteral("Title");
    topic.intro = QStringLiteral("Intro");
    topic.steps = {{QStringLiteral("S1"), QStringLiteral("s1 body")}, {QStringLiteral("S2"), QStringLiteral("s2 body")}};
    topic.notes = {{QStringLiteral("N1"), QStringLiteral("n1 body")}};
    topic.actions = {QStringLiteral("act one"), QStringLiteral("act two")};
    const StationConfiguration configuration;
    EXPECT_EQ(topic.searchText(configuration),
              QStringLiteral("Title Intro S1 s1 body S2 s2 body N1 n1 body act one act two"));

    // The reference itself is not searchable text; it adds the mouse map instead: the table title,
    // then label and value of each row in order. The expected values are those of a default
    // configuration, so changing a default there changes this string too.
    topic.reference = QStringLiteral("mouse");
    EXPECT_EQ(topic.searchText(configuration),
              QStringLiteral("Title Intro S1 s1 body S2 s2 body N1 n1 body act one act two Current mouse map "
                             "Middle click / scroll-wheel press Pan Right-click drag Pan Side button 4 Context Menu "
                             "Side button 5 Toggle Crosshairs Wheel direction Standard Radiology "
                             "Window / Level sensitivity 1.00\u00D7"));
}
