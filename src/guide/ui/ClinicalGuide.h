#pragma once

// The guide's screen: a search bar, the sidebar of numbered chapters and their
// topics, the page of the current topic (or an empty state) and a footer with
// the product's name. The rules of selection and search live in GuideBrowser;
// this view renders its state afresh after every change: a keystroke, a click
// or a change of the preferences (the mouse map and the accent follow at
// once).

#include "guide/GuideBrowser.h"

#include <QAbstractButton>
#include <QWidget>

class ManualArticle;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

// A row of the sidebar: a chapter header or a topic. The whole rectangle is
// the button; assistive technology reads its title, a chapter's "Expanded" or
// "Collapsed" as its value and the current topic as selected.
class GuideRow final : public QAbstractButton
{
    Q_OBJECT

public:
    enum class Kind { chapter, topic };

    GuideRow(Kind kind, const QString &title, QWidget *parent);

    Kind kind() const { return kind_; }
    const QString &title() const { return title_; }
    // "Expanded" or "Collapsed" for a chapter, empty for a topic.
    QString accessibleValue() const { return value_; }
    void setAccessibleValue(const QString &value) { value_ = value; }
    bool isCurrent() const { return current_; }
    void setCurrent(bool current);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Kind kind_;
    QString title_;
    QString value_;
    bool current_ = false;
};

class ClinicalGuide final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int sidebarWidth = 275;
    static constexpr int topicIndent = 28;

    explicit ClinicalGuide(std::vector<ManualChapter> chapters, QWidget *parent = nullptr);

    const GuideBrowser &browser() const { return browser_; }

    QLineEdit *searchField() const { return field_; }
    QLabel *topicCountLabel() const { return count_; }
    QToolButton *clearButton() const { return clear_; }
    QScrollArea *sidebar() const { return sidebar_; }
    ManualArticle *article() const { return article_; }
    // The widget the topic area shows now: the article or an empty state.
    QWidget *topicArea() const;
    // The sidebar's rows as shown now, top to bottom.
    std::vector<GuideRow *> rows() const;

    // Empties the search and puts the focus in the field.
    void clearSearch();
    // Builds everything from the browser's state and the current preferences.
    void render();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *buildSearchBar();
    QWidget *buildFooter();
    void renderSidebar(const GuideScreen &screen);
    void renderTopicArea(const GuideScreen &screen, const StationConfiguration &configuration);
    GuideRow *chapterRow(const ChapterResult &result, const GuideQuery &query);
    GuideRow *topicRow(const ChapterResult &result, const ManualTopic &topic, const GuideScreen &screen);

    GuideBrowser browser_;
    QLineEdit *field_ = nullptr;
    QLabel *count_ = nullptr;
    QToolButton *clear_ = nullptr;
    QScrollArea *sidebar_ = nullptr;
    QWidget *sidebarList_ = nullptr;
    QVBoxLayout *sidebarRows_ = nullptr;
    std::vector<GuideRow *> rows_; // as shown now, top to bottom
    QStackedWidget *topicArea_ = nullptr;
    ManualArticle *article_ = nullptr;
    QWidget *noMatches_ = nullptr;
    QWidget *unavailable_ = nullptr;
};
