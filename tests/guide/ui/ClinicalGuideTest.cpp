/*
 * Drives a real, shown ClinicalGuide through clicks, keys and preference changes, then checks its
 * rows, labels, accessibility data and rendered pixels. The fixture owns one guide per test and
 * resets the process-wide StationPreferences around it, since the guide reacts to that shared
 * state while it is open. Tests open the guide, find rows by title, act on them and let the event
 * loop run where layout or delivery needs time. Colour checks grab the whole window and probe
 * points or count pixels in rectangles mapped to window coordinates.
 */
#include "guide/ui/ClinicalGuide.h"

#include "guide/GuideFixture.h"
#include "guide/ui/ExportGuideFigure.h"
#include "guide/ui/GuideTestWidgets.h"
#include "guide/ui/ManualArticle.h"
#include "preferences/StationPreferences.h"
#include "preferences/ui/WorkstationStyle.h"
#include "support/WidgetApplication.h"

#include <QAccessible>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace guidetest;

// Holds the guide under test and the helpers that act on it. A test has to call open() before any
// helper that uses guide_, because the pointer is empty until then.
class GuideView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to come first: Qt cannot create a widget without an application object.
        widgettest::ensureApplication();
        StationPreferences::shared().setConfiguration(StationConfiguration::defaults());
    }

    void TearDown() override
    {
        // The guide goes before the preferences are reset, so the reset does not rerender a window
        // that is about to disappear.
        guide_.reset();
        StationPreferences::shared().setConfiguration(StationConfiguration::defaults());
    }

    // Shows a new guide and lets the event loop run, so that rows and page have been laid out
    // before a test measures them. The returned reference belongs to guide_ and ends with the next
    // open() or with TearDown().
    ClinicalGuide &open(std::vector<ManualChapter> chapters = decoded(workstationManual()), QSize size = {990, 700})
    {
        guide_ = std::make_unique<ClinicalGuide>(std::move(chapters));
        guide_->resize(size);
        guide_->show();
        testloop::spin(50);
        return *guide_;
    }

    // Waits until the window has the keyboard, which focus checks need.
    void activate()
    {
        guide_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(guide_.get()));
    }

    // Clicks the centre of the widget, then spins so that any queued work is done before the next
    // check. It returns void because the ASSERT macros can only be used in void functions.
    void click(QWidget *widget)
    {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
        testloop::spin(20);
    }

    QString articleTitle() const
    {
        // The title is found by object name anywhere below the column. A page without one gives an
        // empty string, which fails a comparison with a real title instead of crashing.
        const auto *title = guide_->article()->column()->findChild<QLabel *>(QStringLiteral("topicTitle"));
        return title ? shownText(*title) : QString();
    }

    QString accessible(QWidget *widget, QAccessible::Text kind) const
    {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
        return face ? face->text(kind) : QStringLiteral("<no interface>");
    }

    bool accessiblySelected(QWidget *widget) const
    {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
        return face && face->state().selected;
    }

    std::unique_ptr<ClinicalGuide> guide_;
};

// Starts from the current configuration and replaces one field, so the other preferences keep
// their values. An open guide is expected to pick the change up by itself.
void setButton4(const QString &action)
{
    StationConfiguration configuration = StationPreferences::current();
    configuration.button4 = action;
    StationPreferences::shared().setConfiguration(configuration);
}

} // namespace

TEST_F(GuideView, SidebarListsNumberedChaptersWithTheirTopics)
{
    ClinicalGuide &guide = open();
    std::vector<QString> shown;
    // A chapter is read from its label, because the number is part of the shown text but not of
    // title(). A topic has no number, so its title is enough.
    for (GuideRow *row : guide.rows())
        shown.push_back(row->kind() == GuideRow::Kind::chapter ? shownText(*labelOf(*row)) : row->title());
    // The numbers go from 3 to 5: the fourth chapter gets no row, yet those after it keep their
    // place in the document instead of moving up.
    const std::vector<QString> expected = {
        "1. Getting Started",  "Opening the launcher", "Keyboard basics",  "2. Viewing and Navigation",
        "Zoom and pan",        "Mouse buttons",        "Sagittal planes",  "3. PET/CT Fusion",
        "Fusion overlay",      "Data panel",           "5. Measurements",  "Résumé of regions",
        "6. Reports",          "Word reports",         "7. Export",        "The export range",
        "Movies",
    };
    EXPECT_EQ(shown, expected);

    GuideRow *viewing = rowTitled(guide, QStringLiteral("Viewing and Navigation"));
    // The accessible name leaves out the "2. " that the label shows, and the expanded state is
    // reported as the value.
    EXPECT_EQ(accessible(viewing, QAccessible::Name), QStringLiteral("Viewing and Navigation"));
    EXPECT_EQ(accessible(viewing, QAccessible::Value), QStringLiteral("Expanded"));
    EXPECT_TRUE(accessiblySelected(rowTitled(guide, QStringLiteral("Opening the launcher"))));
    EXPECT_FALSE(accessiblySelected(rowTitled(guide, QStringLiteral("Keyboard basics"))));
    EXPECT_EQ(articleTitle(), QStringLiteral("Opening the launcher"));

    // Topic rows sit 28 further in than their chapter's header.
    testloop::spin(30);
    // x() is relative to the parent widget, so this difference is the indent only while both rows
    // share one parent.
    EXPECT_EQ(rowTitled(guide, QStringLiteral("Zoom and pan"))->x() - viewing->x(), ClinicalGuide::topicIndent);
    EXPECT_EQ(guide.sidebar()->width(), ClinicalGuide::sidebarWidth);
    keepArtifact(grab(guide), QStringLiteral("user-guide-fixture.png"));
}

TEST_F(GuideView, ClicksAnywhereOnARowSelectTopicsAndFoldChapters)
{
    ClinicalGuide &guide = open();
    GuideRow *data = rowTitled(guide, QStringLiteral("Data panel"));
    // Far right of the row, away from its text: the whole rectangle is the button.
    QTest::mouseClick(data, Qt::LeftButton, Qt::NoModifier, QPoint(data->width() - 4, data->height() / 2));
    testloop::spin(20);
    EXPECT_EQ(articleTitle(), QStringLiteral("Data panel"));
    EXPECT_TRUE(accessiblySelected(rowTitled(guide, QStringLiteral("Data panel"))));

    // Folding the chapter that holds the selected topic removes its row but leaves the article on
    // the page.
    click(rowTitled(guide, QStringLiteral("PET/CT Fusion")));
    // Looked up again after the click, so the test does not depend on the row widget surviving a
    // change of the list.
    GuideRow *fusion = rowTitled(guide, QStringLiteral("PET/CT Fusion"));
    EXPECT_EQ(accessible(fusion, QAccessible::Value), QStringLiteral("Collapsed"));
    EXPECT_EQ(rowTitled(guide, QStringLiteral("Data panel")), nullptr);
    EXPECT_EQ(articleTitle(), QStringLiteral("Data panel"));

    click(fusion);
    EXPECT_EQ(accessible(rowTitled(guide, QStringLiteral("PET/CT Fusion")), QAccessible::Value),
              QStringLiteral("Expanded"));
    // Unfolding selects the chapter's first topic. It does not return to Data panel, which was
    // selected when the chapter was folded.
    EXPECT_EQ(articleTitle(), QStringLiteral("Fusion overlay"));
}

TEST_F(GuideView, SearchCountsTopicsAndOffersToClear)
{
    ClinicalGuide &guide = open();
    activate();
    EXPECT_FALSE(guide.topicCountLabel()->isVisible());
    EXPECT_FALSE(guide.clearButton()->isVisible());
    EXPECT_EQ(guide.searchField()->placeholderText(), QStringLiteral("Search chapters, instructions and shortcuts"));
    EXPECT_EQ(guide.searchField()->accessibleName(), QStringLiteral("Search manual"));
    EXPECT_EQ(guide.clearButton()->accessibleName(), QStringLiteral("Clear search"));

    // The checks follow without spinning the event loop, so the count, the clear button and the
    // article have to be updated while the key events are handled.
    QTest::keyClicks(guide.searchField(), QStringLiteral("statistics"));
    EXPECT_TRUE(guide.topicCountLabel()->isVisible());
    EXPECT_EQ(guide.topicCountLabel()->text(), QStringLiteral("1 topic"));
    EXPECT_TRUE(guide.clearButton()->isVisible());
    // The topic selected at the start does not match, so the page moves to the one that does.
    EXPECT_EQ(articleTitle(), QStringLiteral("Résumé of regions"));

    guide.searchField()->setText(QStringLiteral("slice"));
    EXPECT_EQ(guide.topicCountLabel()->text(), QStringLiteral("2 topics"));

    guide.searchField()->setText(QStringLiteral("zzzz"));
    // Only a count of one takes the singular: 0 and 2 both read "topics".
    EXPECT_EQ(guide.topicCountLabel()->text(), QStringLiteral("0 topics"));
    EXPECT_TRUE(guide.rows().empty());
    EXPECT_EQ(labelsShowing(*guide.topicArea(), QStringLiteral("No matching topics")).size(), 1u);
    keepArtifact(grab(guide), QStringLiteral("user-guide-no-matches.png"));

    // Moves the focus away from the search field, so that the focus check below proves that the
    // button brought it back.
    guide.article()->setFocus();
    QPushButton *showAll = guide.topicArea()->findChild<QPushButton *>();
    ASSERT_NE(showAll, nullptr);
    EXPECT_EQ(showAll->text(), QStringLiteral("Show all chapters"));
    click(showAll);
    EXPECT_EQ(guide.searchField()->text(), QString());
    EXPECT_TRUE(guide.searchField()->hasFocus());
    EXPECT_FALSE(guide.topicCountLabel()->isVisible());
    // With matches again, the article is back in the place that the "No matching topics" page had
    // taken.
    EXPECT_EQ(guide.topicArea(), guide.article());

    guide.searchField()->setText(QStringLiteral("zoom"));
    click(guide.clearButton());
    EXPECT_EQ(guide.searchField()->text(), QString());
}

TEST_F(GuideView, AnEmptyDocumentShowsManualUnavailableAndTheSearchStaysUsable)
{
    // The empty braces give an empty chapter list, not the default argument.
    ClinicalGuide &guide = open({});
    EXPECT_TRUE(guide.rows().empty());
    EXPECT_EQ(labelsShowing(*guide.topicArea(), QStringLiteral("Manual unavailable")).size(), 1u);
    QTest::keyClicks(guide.searchField(), QStringLiteral("zoom"));
    EXPECT_EQ(guide.topicCountLabel()->text(), QStringLiteral("0 topics"));
    EXPECT_TRUE(guide.clearButton()->isVisible());
    // The message stays the same during a search. "No matching topics" would suggest that clearing
    // the search helps, but there is nothing to find.
    EXPECT_EQ(labelsShowing(*guide.topicArea(), QStringLiteral("Manual unavailable")).size(), 1u);
    keepArtifact(grab(guide), QStringLiteral("user-guide-unavailable.png"));
}

TEST_F(GuideView, CtrlFAloneFocusesTheSearchField)
{
    ClinicalGuide &guide = open();
    activate();
    GuideRow *row = rowTitled(guide, QStringLiteral("Zoom and pan"));
    const auto pressOnRow = [&](Qt::KeyboardModifiers modifiers) {
        // Each press starts with the focus on the row. Otherwise a field focused by an earlier
        // press could decide the result of the next one.
        row = rowTitled(guide, QStringLiteral("Zoom and pan"));
        row->setFocus();
        ASSERT_TRUE(row->hasFocus());
        QTest::keyClick(row, Qt::Key_F, modifiers);
    };
    // Ctrl+F has to match exactly: an added Shift or Alt, or a missing Ctrl, must leave the focus
    // where it is.
    pressOnRow(Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_FALSE(guide.searchField()->hasFocus());
    pressOnRow(Qt::NoModifier);
    EXPECT_FALSE(guide.searchField()->hasFocus());
    pressOnRow(Qt::AltModifier | Qt::ControlModifier);
    EXPECT_FALSE(guide.searchField()->hasFocus());
    pressOnRow(Qt::ControlModifier);
    EXPECT_TRUE(guide.searchField()->hasFocus());

    // Also from a selectable text of the page.
    auto *intro = guide.article()->column()->findChild<QLabel *>(QStringLiteral("topicIntro"));
    // A label with selectable text can take the focus and handle keys itself, so the shortcut has
    // to work from there as well.
    intro->setFocus();
    QTest::keyClick(intro, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(guide.searchField()->hasFocus());
}

TEST_F(GuideView, AChangeOfPreferencesRerendersTheMouseMapAndTheCount)
{
    ClinicalGuide &guide = open();
    click(rowTitled(guide, QStringLiteral("Mouse buttons")));
    QWidget *card = guide.article()->column()->findChild<QWidget *>(QStringLiteral("tableCard"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(labelsShowing(*card, QStringLiteral("Current mouse map")).size(), 1u);
    EXPECT_EQ(labelsShowing(*card, QStringLiteral("Context Menu")).size(), 1u);
    // Zoom must be absent at first, or finding it after the change of button 4 would prove
    // nothing.
    EXPECT_EQ(labelsShowing(*card, QStringLiteral("Zoom")).size(), 0u);

    guide.searchField()->setText(QStringLiteral("zoom"));
    EXPECT_EQ(guide.topicCountLabel()->text(), QStringLiteral("1 topic"));
    // The mouse map is searchable text. With Zoom on button 4 the Mouse buttons topic matches too,
    // and the count goes from 1 to 2 without the search being typed again.
    setButton4(QStringLiteral("Zoom"));
    EXPECT_EQ(guide.topicCountLabel()->text(), QStringLiteral("2 topics"));
    guide.searchField()->clear();
    // Found again rather than reused, because the search and the new configuration have changed
    // the page since the first lookup.
    card = guide.article()->column()->findChild<QWidget *>(QStringLiteral("tableCard"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(labelsShowing(*card, QStringLiteral("Zoom")).size(), 1u);
    EXPECT_EQ(labelsShowing(*card, QStringLiteral("Context Menu")).size(), 0u);
}

TEST_F(GuideView, TheCurrentRowIsOnTheAccentAndFollowsItsChange)
{
    ClinicalGuide &guide = open();
    // Compares the same spot in two rows. The unselected row gives the plain ground, and the
    // selected one has to match the accent blended over that ground at 0.18, within 6. The second
    // condition keeps a tint too faint to see from passing.
    const auto rowTint = [&](const QColor &accent) {
        const QImage image = grab(guide);
        const QRect current = rectIn(*rowTitled(guide, QStringLiteral("Opening the launcher")), guide);
        const QRect other = rectIn(*rowTitled(guide, QStringLiteral("Keyboard basics")), guide);
        // Just inside the rounded corner's reach, away from the text.
        const QPoint probe(current.right() - 8, current.center().y());
        const QColor ground = image.pixelColor(other.right() - 8, other.center().y());
        return near(image.pixelColor(probe), blend(accent, ground, 0.18), 6)
            && !near(image.pixelColor(probe), ground, 3);
    };
    EXPECT_TRUE(rowTint(currentAccentColor()));

    // Only the accent changes while the guide stays open, and rowTint grabs a new image, so the
    // second check sees the repainted row.
    StationConfiguration orange = StationPreferences::current();
    orange.accent = WorkstationAccent::orange;
    StationPreferences::shared().setConfiguration(orange);
    const QColor accent = currentAccentColor();
    EXPECT_TRUE(rowTint(accent));
}

TEST_F(GuideView, SearchWordsAreMarkedYellowInTheSidebarAndOnThePage)
{
    ClinicalGuide &guide = open();
    guide.searchField()->setText(QStringLiteral("slice range"));
    const QImage image = grab(guide);
    keepArtifact(image, QStringLiteral("user-guide-slice-range.png"));

    GuideRow *row = rowTitled(guide, QStringLiteral("The export range"));
    ASSERT_NE(row, nullptr);
    // Asking for more than 20 pixels means that a real patch of marking is needed, not a few stray
    // pixels at the edges of letters.
    EXPECT_GT(countPixels(image, rectIn(*row, guide), isMarkedYellow), 20);
    auto *intro = guide.article()->column()->findChild<QLabel *>(QStringLiteral("topicIntro"));
    EXPECT_GT(countPixels(image, rectIn(*intro, guide), isMarkedYellow), 20);
    // Never marked: the chapter line, a chapter header the words are not in,
    // and the figure's fixed texts.
    auto *line = guide.article()->column()->findChild<QLabel *>(QStringLiteral("chapterLine"));
    EXPECT_EQ(countPixels(image, rectIn(*line, guide), isMarkedYellow), 0);
    EXPECT_EQ(countPixels(image, rectIn(*rowTitled(guide, QStringLiteral("Export")), guide), isMarkedYellow), 0);
    auto *figure = guide.article()->column()->findChild<ExportGuideFigure *>();
    ASSERT_NE(figure, nullptr);
    QRect figureTexts = rectIn(*figure, guide);
    // Cuts the drawing off, leaving the texts to its right. QRect::right() is the last column
    // inside, so the 1 steps past it: a 140 wide drawing at 0 ends at 139 and the texts start at
    // 140.
    figureTexts.setLeft(figureTexts.left() + figure->drawingRect().right() + 1);
    EXPECT_EQ(countPixels(image, figureTexts, isMarkedYellow), 0);
}

TEST_F(GuideView, WordsFoundOnlyInActionsOrAChapterTitleMarkNothingElse)
{
    ClinicalGuide &guide = open();
    guide.searchField()->setText(QStringLiteral("magnify"));
    QImage image = grab(guide);
    // Shows that the search did match. Without this, the zero counts below would also hold for an
    // empty result.
    ASSERT_NE(rowTitled(guide, QStringLiteral("Zoom and pan")), nullptr);
    EXPECT_EQ(countPixels(image, rectIn(*guide.article(), guide), isMarkedYellow), 0);
    EXPECT_EQ(countPixels(image, rectIn(*guide.sidebar(), guide), isMarkedYellow), 0);

    // A match in the chapter title keeps all its topics in the list, although their own titles
    // contain no search word and so stay unmarked.
    guide.searchField()->setText(QStringLiteral("pet/ct"));
    image = grab(guide);
    EXPECT_GT(countPixels(image, rectIn(*rowTitled(guide, QStringLiteral("PET/CT Fusion")), guide), isMarkedYellow),
              20);
    for (const char *topic : {"Fusion overlay", "Data panel"}) {
        GuideRow *row = rowTitled(guide, QString::fromUtf8(topic));
        ASSERT_NE(row, nullptr) << topic;
        EXPECT_EQ(countPixels(image, rectIn(*row, guide), isMarkedYellow), 0) << topic;
    }
}

TEST_F(GuideView, TheExportFigureShowsOnlyOnTheFirstExportTopic)
{
    ClinicalGuide &guide = open();
    // A function rather than a stored pointer, since each selected topic decides anew whether the
    // page has a figure.
    const auto figure = [&] { return guide.article()->column()->findChild<ExportGuideFigure *>(); };
    EXPECT_EQ(figure(), nullptr);
    click(rowTitled(guide, QStringLiteral("Movies")));
    EXPECT_EQ(figure(), nullptr);
    click(rowTitled(guide, QStringLiteral("The export range")));
    ASSERT_NE(figure(), nullptr);

    const QImage image = grab(guide);
    keepArtifact(image, QStringLiteral("user-guide-export-figure.png"));
    // drawingRect() is in the figure's own coordinates, while the image covers the whole guide, so
    // the rectangle is moved by the figure's position in it.
    const QRect drawing = figure()->drawingRect().translated(figure()->mapTo(&guide, QPoint(0, 0)));
    // The probes below use fixed offsets that hold only at this size.
    EXPECT_EQ(drawing.size(), QSize(140, 84));
    const QColor accent = currentAccentColor();
    // The third line (y 34.5, 2 wide) in the accent; the first (y 19.5) is not.
    EXPECT_TRUE(near(image.pixelColor(drawing.left() + 70, drawing.top() + 34), accent, 30));
    EXPECT_FALSE(near(image.pixelColor(drawing.left() + 70, drawing.top() + 19), accent, 30));
    // Outside the box: the dark ground.
    const QColor ground = image.pixelColor(drawing.left() + 8, drawing.top() + 40);
    EXPECT_TRUE(near(ground, QColor::fromRgbF(0.12f, 0.12f, 0.12f), 4));
}

TEST_F(GuideView, NoteCardsCarryAnAccentBar)
{
    ClinicalGuide &guide = open();
    click(rowTitled(guide, QStringLiteral("Keyboard basics")));
    QWidget *note = guide.article()->column()->findChild<QWidget *>(QStringLiteral("noteCard"));
    ASSERT_NE(note, nullptr);
    const QImage image = grab(guide);
    keepArtifact(image, QStringLiteral("user-guide-note.png"));
    const QRect card = rectIn(*note, guide);
    // The two probes bound the bar's width: it covers the pixel 1 in from the left edge and has
    // ended by the one 8 in.
    EXPECT_TRUE(near(image.pixelColor(card.left() + 1, card.center().y()), currentAccentColor(), 12));
    EXPECT_FALSE(near(image.pixelColor(card.left() + 8, card.center().y()), currentAccentColor(), 12));
}

TEST_F(GuideView, StepBadgesCountFromOneWhateverTheSearch)
{
    ClinicalGuide &guide = open();
    guide.searchField()->setText(QStringLiteral("read values"));
    EXPECT_EQ(articleTitle(), QStringLiteral("Résumé of regions"));
    std::vector<QString> badges;
    for (QWidget *badge : guide.article()->column()->findChildren<QWidget *>(QStringLiteral("stepBadge")))
        badges.push_back(badge->accessibleName());
    // Both steps stay on the page and keep their numbers, whatever the search words match.
    EXPECT_EQ(badges, (std::vector<QString>{QStringLiteral("1"), QStringLiteral("2")}));
}

TEST_F(GuideView, ThePageIsAtMost800WideAtTheLeftAndItsTextsAreSelectable)
{
    // Wide enough that the limit on the column, not the window, decides its width.
    ClinicalGuide &guide = open(decoded(workstationManual()), QSize(1800, 800));
    testloop::spin(50);
    QWidget *column = guide.article()->column();
    EXPECT_EQ(column->width(), ManualArticle::maximumColumnWidth);
    EXPECT_EQ(column->x(), 0);
    guide.resize(990, 700);
    testloop::spin(50);
    EXPECT_LT(column->width(), ManualArticle::maximumColumnWidth);
    // Below the limit the column fills the viewport. One pixel of difference is allowed.
    EXPECT_GE(column->width(), guide.article()->viewport()->width() - 1);

    for (const char *name : {"chapterLine", "topicTitle", "topicIntro"}) {
        auto *label = column->findChild<QLabel *>(QString::fromLatin1(name));
        ASSERT_NE(label, nullptr) << name;
        EXPECT_TRUE(label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse)) << name;
        EXPECT_TRUE(label->textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard)) << name;
    }
}

TEST_F(GuideView, AnotherTopicStartsAtTheTopAndTheSameTopicKeepsItsPlace)
{
    QJsonArray steps;
    // Thirty steps make the page much taller than the 500 high window, so there is something to
    // scroll.
    for (int index = 0; index < 30; ++index)
        steps.append(QJsonObject{{"heading", QStringLiteral("Step %1").arg(index)}, {"body", "Scroll further down."}});
    ClinicalGuide &guide = open(decoded(QJsonArray{chapter(
                                    "Long", "tool-fit", {topic("Many steps", "A long page.", steps), topic("Short", "x")})}),
                                QSize(800, 500));
    QScrollBar *bar = guide.article()->verticalScrollBar();
    // The scroll range is only known after layout. Scrolling before that could leave the bar at 0,
    // and the checks below would pass without testing anything.
    ASSERT_TRUE(testloop::spinUntil([&] { return bar->maximum() > 200; }));
    bar->setValue(bar->maximum());
    const int scrolled = bar->value();
    // The topic on show matches this search, so it stays selected while the page is rendered with
    // marks, and the scroll position has to survive that.
    guide.searchField()->setText(QStringLiteral("step"));
    testloop::spin(30);
    EXPECT_EQ(bar->value(), scrolled);
    // The search has to go first: "step" does not occur in the topic Short, so its row is not
    // listed until then.
    guide.searchField()->clear();
    click(rowTitled(guide, QStringLiteral("Short")));
    testloop::spin(30);
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(GuideView, TheManualsTextIsNeverReadAsMarkup)
{
    // Covers the ways plain text could be taken for rich text: tags, a link, an image, a bare
    // ampersand, an entity and a line break. They have to appear exactly as written in the title,
    // intro, step and chapter name.
    ClinicalGuide &guide = open(decoded(QJsonArray{chapter(
        "<b>Chapter</b>", "tool-fit",
        {topic("<i>Bold</i> & <a href=\"x\">link</a>", "Line one\nline <two> &amp;",
               paragraphs({{"<h1>Step</h1>", "<img src=\"x\">"}}))})}));
    // The search marks a word that sits between literal tags, so the text has to stay literal in
    // its marked form too.
    guide.searchField()->setText(QStringLiteral("bold"));
    testloop::spin(20);
    QWidget *column = guide.article()->column();
    EXPECT_EQ(labelsShowing(*column, QStringLiteral("<i>Bold</i> & <a href=\"x\">link</a>")).size(), 1u);
    EXPECT_EQ(labelsShowing(*column, QStringLiteral("Line one\nline <two> &amp;")).size(), 1u);
    EXPECT_EQ(labelsShowing(*column, QStringLiteral("<h1>Step</h1>")).size(), 1u);
    EXPECT_EQ(labelsShowing(*column, QStringLiteral("<img src=\"x\">")).size(), 1u);
    EXPECT_EQ(shownText(*labelOf(*guide.rows().at(0))), QStringLiteral("1. <b>Chapter</b>"));
}
