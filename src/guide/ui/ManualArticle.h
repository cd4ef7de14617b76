#pragma once

// The page of one topic: its chapter line, title, introduction, the export
// figure where it belongs, numbered step cards, note cards and the tables the
// program adds, with the search words marked. A column at most 800 wide at the
// left, in a scroll area; every text can be selected and copied.

#include "guide/GuideQuery.h"
#include "guide/ManualChapter.h"

#include <QScrollArea>

#include <optional>

struct StationConfiguration;
class QVBoxLayout;

class ManualArticle final : public QScrollArea
{
    Q_OBJECT

public:
    static constexpr int maximumColumnWidth = 800;

    explicit ManualArticle(QWidget *parent = nullptr);

    // Builds the page afresh. Another topic than the one shown brings the page
    // back to its top; the same topic keeps its place.
    void showTopic(const ManualChapter &chapter, int number, const ManualTopic &topic,
                   const StationConfiguration &configuration, const GuideQuery &query);

    // The padded column of the page.
    QWidget *column() const { return column_; }
    const std::optional<QString> &shownTopic() const { return shownTopic_; }

private:
    QWidget *stepCard(int index, const ManualParagraph &step, const GuideQuery &query);
    QWidget *noteCard(const ManualParagraph &note, const GuideQuery &query);
    QWidget *tableCard(const ManualTable &table, const GuideQuery &query);

    QWidget *column_ = nullptr;
    QVBoxLayout *content_ = nullptr;
    std::optional<QString> shownTopic_;
};
