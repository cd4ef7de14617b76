#pragma once

// What the guide window shows and how it answers clicks, without a window:
// the search text, the selected topic and the expanded chapters, and from
// them, at every render, the matching chapters, the current topic and which
// chapters show open. Chapters and topics are known by their titles.

#include "guide/GuideQuery.h"
#include "guide/ManualChapter.h"

#include <Qt>
#include <QString>

#include <cstddef>
#include <optional>
#include <set>
#include <vector>

struct StationConfiguration;

// A chapter with at least one topic to show.
struct ChapterResult {
    int number = 0;        // 1-based place in the whole document, whatever the filter
    ManualChapter chapter; // all its topics
    std::vector<ManualTopic> topics; // the matching ones, in document order; never empty
};

// The matching chapters in document order: a topic matches when every word
// occurs in its chapter's title or its search text; chapters left without
// topics are left out, also for the empty query.
std::vector<ChapterResult> guideResults(const std::vector<ManualChapter> &chapters, const GuideQuery &query,
                                        const StationConfiguration &configuration);

enum class GuideTopicArea {
    article,    // a current topic exists
    noMatches,  // the document has chapters, but nothing to show
    unavailable // the document is empty or could not be read
};

// One render of the guide.
struct GuideScreen {
    GuideQuery query;
    std::vector<ChapterResult> results;
    std::optional<std::size_t> current;      // index into results
    std::optional<std::size_t> currentTopic; // index into results[*current].topics
    GuideTopicArea topicArea = GuideTopicArea::unavailable;

    const ChapterResult *currentResult() const;
    const ManualTopic *currentTopicValue() const;
    // The sum of the results' topics, shown as "n topic(s)".
    std::size_t topicCount() const;
    bool isCurrentRow(const QString &chapterTitle, const QString &topicTitle) const;
};

class GuideBrowser
{
public:
    // Selects the first topic of the first chapter and expands every chapter.
    explicit GuideBrowser(std::vector<ManualChapter> chapters);

    const std::vector<ManualChapter> &chapters() const { return chapters_; }
    const QString &search() const { return search_; }
    void setSearch(const QString &search) { search_ = search; }
    const std::optional<QString> &selected() const { return selected_; }
    const std::set<QString> &expanded() const { return expanded_; }

    // The current topic is the selected one in the first result holding it,
    // else the first result's first topic. Filtering never changes the
    // selection, so clearing a search shows the selected topic again.
    GuideScreen screen(const StationConfiguration &configuration) const;

    // Every result chapter shows open during a search; otherwise the chapters
    // in expanded().
    bool showsExpanded(const QString &chapterTitle) const;
    // A header click: without a search an open chapter closes and the selection
    // stays; otherwise the chapter opens and its first (matching) topic is
    // selected.
    void toggleChapter(const ChapterResult &result);
    // A topic click: selects it and opens its chapter.
    void selectTopic(const QString &chapterTitle, const QString &topicTitle);
    // Empties the search; selection and expansion stay.
    void clearSearch();

    // Exactly Ctrl with F moves the focus to the search field.
    static bool isFocusSearchKey(int key, Qt::KeyboardModifiers modifiers);

private:
    bool searching() const;

    std::vector<ManualChapter> chapters_;
    QString search_;
    std::optional<QString> selected_;
    std::set<QString> expanded_;
};
