/*
 * Turns the chapters, the search text, the selected title and the expanded titles into one
 * GuideScreen per call. The screen is built by filtering the topics first and then looking up the
 * selected title in what is left. Clicks and typing only change the stored strings, so the caller
 * has to ask for a new screen afterwards.
 */
#include "guide/GuideBrowser.h"

#include <QLatin1Char>

std::vector<ChapterResult> guideResults(const std::vector<ManualChapter> &chapters, const GuideQuery &query,
                                        const StationConfiguration &configuration)
{
    std::vector<ChapterResult> results;
    int number = 0;
    for (const ManualChapter &chapter : chapters) {
        // Counted before the filter decides, so when only the third chapter matches its number is
        // still 3.
        ++number;
        std::vector<ManualTopic> topics;
        // Title and topic text are tested as one string: a word from the chapter title matches all
        // its topics, and two words may be split between title and topic.
        for (const ManualTopic &topic : chapter.topics)
            if (query.isEmpty()
                || query.matches(chapter.title + QLatin1Char(' ') + topic.searchText(configuration)))
                topics.push_back(topic);
        if (!topics.empty())
            results.push_back({number, chapter, std::move(topics)});
    }
    return results;
}

const ChapterResult *GuideScreen::currentResult() const
{
    return current ? &results[*current] : nullptr;
}

const ManualTopic *GuideScreen::currentTopicValue() const
{
    const ChapterResult *result = currentResult();
    return result && currentTopic ? &result->topics[*currentTopic] : nullptr;
}

std::size_t GuideScreen::topicCount() const
{
    std::size_t count = 0;
    for (const ChapterResult &result : results)
        count += result.topics.size();
    return count;
}

bool GuideScreen::isCurrentRow(const QString &chapterTitle, const QString &topicTitle) const
{
    const ChapterResult *result = currentResult();
    const ManualTopic *topic = currentTopicValue();
    return result && topic && result->chapter.title == chapterTitle && topic->title == topicTitle;
}

GuideBrowser::GuideBrowser(std::vector<ManualChapter> chapters) : chapters_(std::move(chapters))
{
    // Without a topic in the first chapter nothing is selected, and screen() falls back to the
    // first result.
    if (!chapters_.empty() && !chapters_.front().topics.empty())
        selected_ = chapters_.front().topics.front().title;
    for (const ManualChapter &chapter : chapters_)
        expanded_.insert(chapter.title);
}

namespace {

std::optional<std::size_t> topicIndex(const ChapterResult &result, const QString &title)
{
    for (std::size_t index = 0; index < result.topics.size(); ++index)
        if (result.topics[index].title == title)
            return index;
    return std::nullopt;
}

} // namespace

GuideScreen GuideBrowser::screen(const StationConfiguration &configuration) const
{
    GuideScreen screen;
    screen.query = GuideQuery(search_);
    screen.results = guideResults(chapters_, screen.query, configuration);
    // The selection is a title without its chapter, so when two results hold the same topic title
    // the earlier one becomes current.
    if (selected_)
        for (std::size_t index = 0; index < screen.results.size() && !screen.current; ++index)
            if (const auto topic = topicIndex(screen.results[index], *selected_)) {
                screen.current = index;
                screen.currentTopic = topic;
            }
    if (!screen.current && !screen.results.empty()) {
        // Index 0 is valid for both, because guideResults leaves out chapters without topics.
        screen.current = 0;
        screen.currentTopic = 0;
    }
    if (screen.current)
        screen.topicArea = GuideTopicArea::article;
    else
        screen.topicArea = chapters_.empty() ? GuideTopicArea::unavailable : GuideTopicArea::noMatches;
    return screen;
}

bool GuideBrowser::searching() const
{
    return !GuideQuery(search_).isEmpty();
}

bool GuideBrowser::showsExpanded(const QString &chapterTitle) const
{
    return searching() || expanded_.contains(chapterTitle);
}

void GuideBrowser::toggleChapter(const ChapterResult &result)
{
    const QString &title = result.chapter.title;
    // During a search every chapter shows open, so a click then goes on to select the first
    // matching topic instead of closing anything.
    if (!searching() && expanded_.contains(title)) {
        expanded_.erase(title);
        return;
    }
    expanded_.insert(title);
    if (!result.topics.empty())
        selected_ = result.topics.front().title;
}

void GuideBrowser::selectTopic(const QString &chapterTitle, const QString &topicTitle)
{
    selected_ = topicTitle;
    expanded_.insert(chapterTitle);
}

void GuideBrowser::clearSearch()
{
    search_.clear();
}

bool GuideBrowser::isFocusSearchKey(int key, Qt::KeyboardModifiers modifiers)
{
    return key == Qt::Key_F && modifiers == Qt::ControlModifier;
}
