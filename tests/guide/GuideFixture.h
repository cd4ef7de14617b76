/*
 * Builds guide documents for the tests from plain literals: paragraphs() and texts() make the
 * inner arrays, topic() and chapter() the objects around them, and decoded() runs the finished
 * array through the real decoder. Tests thus start from the same JSON form as a file and not from
 * hand-filled structures. PrintTo stands outside the namespace, beside QString, because GoogleTest
 * finds it by the type of its argument.
 */
#pragma once

// Test-only: user-guide documents written in the tests, as JSON the loader
// reads and as the chapters it gives.

#include "guide/ManualChapter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <initializer_list>
#include <optional>
#include <ostream>
#include <utility>

// Readable failures: texts as text.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace guidetest {

using Pair = std::pair<const char *, const char *>;

// Each pair becomes an object with a heading and a body. The literals are read as UTF-8, which
// accented letters need.
inline QJsonArray paragraphs(std::initializer_list<Pair> entries)
{
    QJsonArray array;
    for (const auto &[heading, body] : entries)
        array.append(QJsonObject{{"heading", QString::fromUtf8(heading)}, {"body", QString::fromUtf8(body)}});
    return array;
}

inline QJsonArray texts(std::initializer_list<const char *> entries)
{
    QJsonArray array;
    for (const char *text : entries)
        array.append(QString::fromUtf8(text));
    return array;
}

inline QJsonObject topic(const char *title, const char *intro, QJsonArray steps = {}, QJsonArray notes = {},
                         QJsonArray actions = {}, std::optional<const char *> reference = std::nullopt)
{
    // The three arrays are written even when they are empty, because the decoder refuses a whole
    // document in which a topic lacks one of them.
    QJsonObject object{{"title", QString::fromUtf8(title)}, {"intro", QString::fromUtf8(intro)},
                       {"steps", steps},  {"notes", notes}, {"actions", actions}};
    // Without a reference the key is left out altogether and not set to null; the decoder accepts
    // both.
    if (reference)
        object.insert("reference", QString::fromUtf8(*reference));
    return object;
}

inline QJsonObject chapter(const char *title, const char *icon, std::initializer_list<QJsonObject> topics)
{
    // An empty topic list still gives a "topics" key with an empty array, which is valid, while a
    // chapter without the key is not.
    QJsonArray array;
    for (const QJsonObject &entry : topics)
        array.append(entry);
    return QJsonObject{{"title", QString::fromUtf8(title)}, {"icon", QString::fromUtf8(icon)}, {"topics", array}};
}

inline std::vector<ManualChapter> decoded(const QJsonArray &document)
{
    // A fault in the document gives an empty list and no error, so a mistake in a fixture shows up
    // as missing chapters.
    return ManualChapter::decode(QJsonDocument(document).toJson());
}

// Seven chapters with topics and, fourth, one without: the seventh is export,
// its first topic the export range; the second chapter holds the mouse topic.
inline QJsonArray workstationManual()
{
    // The wording matters as much as the structure. Searches in the browser tests rely on which
    // topics contain a word: "region" must occur in one topic only, "movie" only in the export
    // chapter, and "zoom" not in the mouse topic. Adding a topic also changes the expected total
    // of 11, and moving a chapter changes the expected numbers.
    return QJsonArray{
        chapter("Getting Started", "tool-fit",
                {topic("Opening the launcher", "The worklist lists every study.",
                       paragraphs({{"Open a study", "Double-click its row."}}), {}, texts({"start"})),
                 topic("Keyboard basics", "Shortcuts use Ctrl.", {},
                       paragraphs({{"Tip", "Press Ctrl+F to search the manual."}}), texts({"hotkeys"}))}),
        chapter("Viewing and Navigation", "tool-zoom",
                {topic("Zoom and pan", "Enlarge the image.", paragraphs({{"Zoom", "Drag with the zoom tool."}}), {},
                       texts({"magnify", "enlarge"})),
                 topic("Mouse buttons", "Each button has an action.", {}, {}, {}, "mouse"),
                 topic("Sagittal planes", "Reformatted views.")}),
        chapter("PET/CT Fusion", "tool-mip",
                {topic("Fusion overlay", "Blend PET over CT."), topic("Data panel", "Shows values.")}),
        chapter("Reserved", "tool-pan", {}),
        chapter("Measurements", "tool-measure",
                {topic("Résumé of regions", "Statistics of regions.",
                       paragraphs({{"Draw", "Drag a region."}, {"Read", "Values appear."}}),
                       paragraphs({{"Units", "Lengths follow the settings."}}))}),
        chapter("Reports", "tool-save", {topic("Word reports", "Fill a template.")}),
        chapter("Export", "tool-batchExport",
                {topic("The export range", "Set the slice range on the reference.",
                       paragraphs({{"Drag the edges", "Top and bottom limit the slices."}})),
                 topic("Movies", "Write a movie of the slice range.")}),
    };
}

} // namespace guidetest
