/*
 * Shows one topic as a scrolling column of text and cards. The constructor builds the empty column
 * once; each showTopic() then throws away the old content and builds the new one in reading order:
 * chapter line, title, introduction, export figure where it applies, steps, notes and tables. The
 * card builders only create and fill a card as a child of the column, and showTopic() adds it to
 * the layout. The query is handed down to every marked label, so a changed search or configuration
 * shows only after another showTopic(). The title of the shown topic is remembered to decide
 * whether the scroll position survives the rebuild.
 */
#include "guide/ui/ManualArticle.h"

#include "guide/TopicPage.h"
#include "guide/ui/ExportGuideFigure.h"
#include "guide/ui/GuideStyle.h"
#include "platform/ui/SymbolImage.h"
#include "preferences/ui/WorkstationStyle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

constexpr int columnPadding = 22;
constexpr int articleColumnSpacing = 16;
constexpr double cardRadius = 7;
constexpr int badgeSize = 23;
constexpr int noteBarWidth = 3;

// A note card carries a capsule of the accent along its leading edge.
class NoteCard final : public GuideBackdrop
{
public:
    // The accent is read inside the lambda, at paint time, so a repaint picks up a new one without
    // rebuilding the card.
    explicit NoteCard(QWidget *parent)
        : GuideBackdrop(cardRadius, [](const QWidget &) { return GuideStyle::withOpacity(currentAccentColor(), 0.1); },
                        parent)
    {
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // The base class paints first, so that the capsule lies on top of the tinted card and
        // keeps its full colour.
        GuideBackdrop::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath capsule;
        // The radius is half the width (1.5 of 3 pixels), which makes both ends half circles.
        capsule.addRoundedRect(QRectF(0, 0, noteBarWidth, height()), noteBarWidth / 2.0, noteBarWidth / 2.0);
        painter.fillPath(capsule, currentAccentColor());
    }
};

// The number of a step on a faint disc. It is painted, not held in a label, so the accessible name
// carries it for assistive technology.
class StepBadge final : public QWidget
{
public:
    StepBadge(int number, QWidget *parent) : QWidget(parent), number_(number)
    {
        setFixedSize(badgeSize, badgeSize);
        QFont badgeFont = GuideStyle::font(GuideStyle::calloutSize, QFont::DemiBold);
        badgeFont.setStyleStrategy(QFont::PreferAntialias);
        setFont(badgeFont);
        setObjectName(QStringLiteral("stepBadge"));
        setAccessibleName(QString::number(number));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Without this the disc would get an outline; the pen is set again below because the
        // number is drawn with it.
        painter.setPen(Qt::NoPen);
        painter.setBrush(GuideStyle::quaternary(*this));
        painter.drawEllipse(QRectF(rect()));
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignCenter, QString::number(number_));
    }

private:
    int number_;
};

// A row value on its own small chip.
class ValueChip final : public GuideBackdrop
{
public:
    ValueChip(const QString &value, const GuideQuery &query, QWidget *parent)
        : GuideBackdrop(4, [](const QWidget &widget) { return GuideStyle::quaternary(widget); }, parent)
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(6, 2, 6, 2);
        QLabel *label = GuideStyle::markedLabel(value, query, GuideStyle::monospacedFont(GuideStyle::calloutSize), this);
        // markedLabel() turns wrapping on. A value stays on one line, and the row's description
        // wraps instead when space is short.
        label->setWordWrap(false);
        layout->addWidget(label);
    }
};

} // namespace

ManualArticle::ManualArticle(QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    // The page follows the width of the viewport, so long text wraps. This is needed because the
    // horizontal scroll bar is switched off and text beyond the edge could not be reached.
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *page = new QWidget;
    page->setAutoFillBackground(false);
    auto *row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    column_ = new QWidget(page);
    column_->setMaximumWidth(maximumColumnWidth);
    column_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    content_ = new QVBoxLayout(column_);
    content_->setContentsMargins(columnPadding, columnPadding, columnPadding, columnPadding);
    content_->setSpacing(articleColumnSpacing);
    // The column takes the width up to its maximum, and the stretch after it takes what is left,
    // so on a wide window the column stays at the leading edge instead of being centred.
    row->addWidget(column_, 1, Qt::AlignTop);
    row->addStretch(0);
    setWidget(page);
    viewport()->setAutoFillBackground(false);
}

// Replaces the whole page. The chapter line, unlike the title, introduction and cards, is a plain
// label and never shows search marks.
void ManualArticle::showTopic(const ManualChapter &chapter, int number, const ManualTopic &topic,
                              const StationConfiguration &configuration, const GuideQuery &query)
{
    // Topics are told apart by title alone, and the comparison must come before shownTopic_ is
    // overwritten at the end.
    const bool sameTopic = shownTopic_ == topic.title;
    // Read before the old content goes, since a shorter page can pull the scroll bar back.
    const int scrolled = verticalScrollBar()->value();
    // Nothing on the page asks for its own rebuild (clicks, typing and
    // settings come from elsewhere), so the old page can go at once.
    while (QLayoutItem *item = content_->takeAt(0)) {
        // takeAt() hands the item over without deleting its widget, so both are deleted here. The
        // stretch that closes the page has no widget; widget() is then null and the delete does
        // nothing.
        delete item->widget();
        delete item;
    }

    QLabel *line = GuideStyle::plainLabel(chapterLine(number, chapter),
                                          GuideStyle::font(GuideStyle::subheadlineSize, QFont::Medium), column_);
    line->setObjectName(QStringLiteral("chapterLine"));
    GuideStyle::useSecondaryColor(line, *this);
    content_->addWidget(line);

    QLabel *title = GuideStyle::markedLabel(topic.title, query, GuideStyle::font(GuideStyle::titleSize, QFont::DemiBold),
                                            column_);
    title->setObjectName(QStringLiteral("topicTitle"));
    title->setAccessibleDescription(QStringLiteral("Heading"));
    content_->addWidget(title);
    QLabel *intro = GuideStyle::markedLabel(topic.intro, query, GuideStyle::font(GuideStyle::bodySize), column_,
                                            GuideStyle::lineSpacing);
    intro->setObjectName(QStringLiteral("topicIntro"));
    content_->addWidget(intro);
    if (showsExportFigure(number, chapter, topic))
        content_->addWidget(new ExportGuideFigure(column_));
    for (std::size_t index = 0; index < topic.steps.size(); ++index)
        content_->addWidget(stepCard(int(index), topic.steps[index], query));
    for (const ManualParagraph &note : topic.notes)
        content_->addWidget(noteCard(note, query));
    // The tables are asked for again on each call with the configuration passed in, so their rows
    // match the preferences of that moment. An empty result adds no card.
    for (const ManualTable &table : topic.mouseMapTable(configuration))
        content_->addWidget(tableCard(table, query));
    // Takes any spare height, so that the cards are not pulled apart on a short page.
    content_->addStretch(1);

    shownTopic_ = topic.title;
    // A page of another topic starts at its top; the same topic under another
    // query or setting stays where the reader was.
    verticalScrollBar()->setValue(sameTopic ? scrolled : 0);
}

// The index counts from zero and the badge from one, so the step at index 0 shows "1". The fill is
// picked at paint time from the card's palette, at an alpha of 0.18 × 0.38, about 0.07, for opaque
// text.
QWidget *ManualArticle::stepCard(int index, const ManualParagraph &step, const GuideQuery &query)
{
    auto *card = new GuideBackdrop(cardRadius, [](const QWidget &widget) { return GuideStyle::quaternary(widget, 0.38); },
                                   column_);
    card->setObjectName(QStringLiteral("stepCard"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(13, 13, 13, 13);
    row->setSpacing(11);
    // Aligned to the top, the badge stays beside the heading when the body wraps over many lines.
    row->addWidget(new StepBadge(index + 1, card), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(5);
    texts->addWidget(GuideStyle::markedLabel(step.heading, query,
                                             GuideStyle::font(GuideStyle::headlineSize, QFont::DemiBold), card));
    texts->addWidget(GuideStyle::markedLabel(step.body, query, GuideStyle::font(GuideStyle::bodySize), card,
                                             GuideStyle::lineSpacing));
    row->addLayout(texts, 1);
    return card;
}

// The left margin of 13 pixels keeps the text clear of the accent bar, which takes the first 3.
QWidget *ManualArticle::noteCard(const ManualParagraph &note, const GuideQuery &query)
{
    auto *card = new NoteCard(column_);
    card->setObjectName(QStringLiteral("noteCard"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(13, 13, 13, 13);
    column->setSpacing(6);
    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    auto *icon = new QLabel(card);
    const QFont headline = GuideStyle::font(GuideStyle::headlineSize, QFont::DemiBold);
    // The icon is as tall as a line of the heading's font, so it grows with the heading and does
    // not make the header row higher.
    const qreal iconSize = QFontMetricsF(headline).height();
    // The icon is rendered once, for the present text colour and pixel ratio. Unlike the card's
    // fill it does not follow a later change until the page is rebuilt.
    icon->setPixmap(QPixmap::fromImage(SymbolImage::image(QStringLiteral("info.circle"), QSizeF(iconSize, iconSize),
                                                          palette().color(QPalette::WindowText),
                                                          devicePixelRatioF())));
    header->addWidget(icon, 0, Qt::AlignVCenter);
    header->addWidget(GuideStyle::markedLabel(note.heading, query, headline, card), 1, Qt::AlignVCenter);
    column->addLayout(header);
    column->addWidget(GuideStyle::markedLabel(note.body, query, GuideStyle::font(GuideStyle::bodySize), card,
                                              GuideStyle::lineSpacing));
    return card;
}

// One title, then a row for each entry with its description on the left and its value on a chip.
// Both texts are marked, so a search can hit either.
QWidget *ManualArticle::tableCard(const ManualTable &table, const GuideQuery &query)
{
    auto *card = new GuideBackdrop(cardRadius, [](const QWidget &widget) { return GuideStyle::quaternary(widget, 0.35); },
                                   column_);
    card->setObjectName(QStringLiteral("tableCard"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);
    column->addWidget(GuideStyle::markedLabel(table.title, query,
                                              GuideStyle::font(GuideStyle::headlineSize, QFont::DemiBold), card));
    for (const auto &[label, value] : table.rows) {
        // The divider goes before each row, so one also separates the title from the first row and
        // none follows the last.
        column->addWidget(GuideStyle::divider(Qt::Horizontal, card));
        auto *row = new QHBoxLayout;
        // The description takes the spare width, which pushes the chips to the trailing edge,
        // where they line up.
        row->addWidget(GuideStyle::markedLabel(label, query, GuideStyle::font(GuideStyle::bodySize), card), 1,
                       Qt::AlignVCenter);
        row->addWidget(new ValueChip(value, query, card), 0, Qt::AlignVCenter);
        column->addLayout(row);
    }
    return card;
}
