#pragma once

// The user guide's document: chapters of topics, read from a JSON array that
// ships among the program's resources. Chapters and topics are known by their
// titles. The only part the program builds itself is the table of the current
// mouse map, for the topic whose reference asks for it.

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

struct StationConfiguration;

// A numbered step or a note of a topic.
struct ManualParagraph {
    QString heading;
    QString body;

    bool operator==(const ManualParagraph &) const = default;
};

// A table the program adds to a topic; never read from the document.
struct ManualTable {
    QString title;
    std::vector<std::pair<QString, QString>> rows; // label, value

    bool operator==(const ManualTable &) const = default;
};

struct ManualTopic {
    QString title;
    QString intro;
    std::vector<ManualParagraph> steps;
    std::vector<ManualParagraph> notes;
    // Searched, never shown: synonyms and shortcut names.
    std::vector<QString> actions;
    // Names a table the program adds; "mouse" is the only one it knows.
    std::optional<QString> reference;

    bool operator==(const ManualTopic &) const = default;

    // The "Current mouse map" table when reference is exactly "mouse", else
    // nothing; built from the given record on every call.
    std::vector<ManualTable> mouseMapTable(const StationConfiguration &configuration) const;
    // Everything a search looks through, joined with single spaces: the title,
    // the intro, each step's and note's heading and body, the actions, then
    // the tables' titles and rows.
    QString searchText(const StationConfiguration &configuration) const;
};

struct ManualChapter {
    QString title;
    // The name of an AssetImage icon shown beside the chapter.
    QString icon;
    std::vector<ManualTopic> topics;

    bool operator==(const ManualChapter &) const = default;

    // The resource the program ships its document as.
    static constexpr const char *resourcePath = ":/guide/WorkstationManual.json";

    // The shipped document, read on first use (once, from any thread) and kept
    // for the life of the process. Empty when it is missing or unreadable.
    static const std::vector<ManualChapter> &builtIn();
    // The document in the file; empty when the file cannot be read or decoded.
    static std::vector<ManualChapter> load(const QString &path);
    // Strict: a top-level array of chapters, every required key present with
    // its exact JSON type, "reference" absent, null or a string. Anything else,
    // anywhere, gives the empty list: one bad topic empties the whole guide.
    // Keys of other names are ignored.
    static std::vector<ManualChapter> decode(const QByteArray &json);
};
