/*
 * Shows the guide as a search bar, a sidebar of chapter and topic rows, a topic area and a footer.
 * The state lives in browser_: typing and clicks change it and then call render(), which asks for
 * a fresh GuideScreen, rebuilds every sidebar row and picks the page of the topic area. A change
 * of the station configuration renders again as well. The widgets that render() touches are made
 * in the constructor, so its first call has to come last there.
 */
#include "guide/ui/ClinicalGuide.h"

#include "guide/ui/GuideStyle.h"
#include "guide/ui/ManualArticle.h"
#include "platform/ProductNotice.h"
#include "platform/ui/AssetImage.h"
#include "platform/ui/SymbolImage.h"
#include "preferences/StationPreferences.h"
#include "preferences/ui/WorkstationStyle.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr double currentRowOpacity = 0.18;
constexpr double sidebarOpacity = 0.25;
constexpr double searchBarOpacity = 0.6;
constexpr double chevronSize = 9;
constexpr QSize chevronFrame{10, 18};
constexpr double chapterIconSize = 19;

// --- accessibility of the sidebar rows ------------------------------------------

class GuideRowAccessible final : public QAccessibleWidget
{
public:
    explicit GuideRowAccessible(GuideRow *row) : QAccessibleWidget(row, QAccessible::Button) {}

    // Name and value are read from the row at the moment they are asked for; other kinds of text
    // are left to Qt's widget interface.
    QString text(QAccessible::Text kind) const override
    {
        const auto *row = static_cast<const GuideRow *>(widget());
        if (kind == QAccessible::Value)
            return row->accessibleValue();
        if (kind == QAccessible::Name)
            return row->title();
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        const auto *row = static_cast<const GuideRow *>(widget());
        // Only topic rows can be selected. A chapter row tells its state through its value,
        // "Expanded" or "Collapsed".
        if (row->kind() == GuideRow::Kind::topic) {
            state.selectable = true;
            state.selected = row->isCurrent();
        }
        return state;
    }
};

QAccessibleInterface *guideRowAccessibleFactory(const QString &, QObject *object)
{
    // Qt offers objects of other classes to this factory too; null leaves them to the other
    // factories. The interface made here is owned by Qt's accessibility cache.
    if (auto *row = qobject_cast<GuideRow *>(object))
        return new GuideRowAccessible(row);
    return nullptr;
}

void installRowAccessibility()
{
    // The initialiser of the static runs for the first row only, so later rows do not install the
    // factory again.
    static const bool installed = [] {
        QAccessible::installFactory(&guideRowAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

// --- helpers ----------------------------------------------------------------------

using GuideStyle::divider;
using GuideStyle::useSecondaryColor;

QPixmap symbolPixmap(const QString &name, double size, const QColor &color, const QWidget &widget)
{
    // Rendered for the widget's device pixel ratio, so the symbol stays sharp on a high-density
    // screen.
    return QPixmap::fromImage(SymbolImage::image(name, QSizeF(size, size), color, widget.devicePixelRatioF()));
}

// Removes every item of the layout, nested layouts included. The widgets go
// later, not now: a click on one of them may be what asked for the rebuild.
void clearLayout(QLayout *layout)
{
    // takeAt hands the item over to the caller, which is why each one is deleted below. For a
    // nested layout the item is the layout itself, so it has to be emptied before that delete.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // The widget stays a child of its parent until the event loop deletes it; hidden, it
            // cannot show among the new rows in the meantime.
            widget->hide();
            widget->deleteLater();
        } else if (QLayout *nested = item->layout()) {
            clearLayout(nested);
        }
        delete item;
    }
}

// The centred picture, title, description and optional button of an empty
// topic area.
QWidget *emptyState(const QString &symbol, const QString &title, const QString &description,
                    QPushButton *action, QWidget *parent)
{
    auto *state = new QWidget(parent);
    auto *column = new QVBoxLayout(state);
    column->setSpacing(8);
    column->addStretch(1);
    auto *picture = new QLabel(state);
    picture->setPixmap(symbolPixmap(symbol, 36, secondaryTextColor(*parent), *parent));
    column->addWidget(picture, 0, Qt::AlignHCenter);
    QLabel *heading = GuideStyle::plainLabel(title, GuideStyle::font(17, QFont::DemiBold), state, false);
    heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(heading, 0, Qt::AlignHCenter);
    QLabel *text = GuideStyle::plainLabel(description, GuideStyle::font(GuideStyle::bodySize), state, false);
    text->setAlignment(Qt::AlignHCenter);
    useSecondaryColor(text, *parent);
    // The full width of the area, centred by its alignment: a wrapped text
    // laid out at its own hint gets the height of one line and loses the rest.
    column->addWidget(text);
    // The button arrives without a parent; setParent makes the state widget its owner. The page
    // for an unavailable manual passes null and gets no button.
    if (action) {
        action->setParent(state);
        column->addWidget(action, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    return state;
}

QString topicCountText(std::size_t count)
{
    // Only exactly one is singular: 0 gives "0 topics", 1 gives "1 topic".
    return QString::number(count) + (count == 1 ? QStringLiteral(" topic") : QStringLiteral(" topics"));
}

} // namespace

// --- GuideRow ----------------------------------------------------------------------------

GuideRow::GuideRow(Kind kind, const QString &title, QWidget *parent)
    : QAbstractButton(parent), kind_(kind), title_(title)
{
    // Done before the row can be asked for its accessible interface, because an interface created
    // earlier would be Qt's general one.
    installRowAccessibility();
    setAccessibleName(title);
    // Rows are reached with Tab but take no focus from a click, so the search field keeps it while
    // the mouse browses the sidebar.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void GuideRow::setCurrent(bool current)
{
    current_ = current;
    update();
}

void GuideRow::paintEvent(QPaintEvent *)
{
    // A row that is not current paints nothing itself: its text and icons are child widgets, and
    // the sidebar's backdrop shows behind them.
    if (!current_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), 5, 5);
    painter.fillPath(outline, GuideStyle::withOpacity(currentAccentColor(), currentRowOpacity));
}

// --- ClinicalGuide -----------------------------------------------------------------------

ClinicalGuide::ClinicalGuide(std::vector<ManualChapter> chapters, QWidget *parent)
    : QWidget(parent), browser_(std::move(chapters))
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // Creates field_, count_ and clear_, which the connection to the field and render() use
    // further down.
    stack->addWidget(buildSearchBar());
    stack->addWidget(divider(Qt::Horizontal, this));

    auto *detail = new QHBoxLayout;
    detail->setSpacing(0);
    sidebar_ = new QScrollArea(this);
    sidebar_->setFixedWidth(sidebarWidth);
    sidebar_->setFrameShape(QFrame::NoFrame);
    // The list follows the width of the viewport. That matters because the horizontal scroll bar
    // is off and a wider list would be cut.
    sidebar_->setWidgetResizable(true);
    sidebar_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sidebar_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    sidebarList_ = new GuideBackdrop(0, [](const QWidget &widget) { return GuideStyle::quaternary(widget, sidebarOpacity); },
                                sidebar_);
    sidebarRows_ = new QVBoxLayout(sidebarList_);
    sidebarRows_->setContentsMargins(10, 10, 10, 10);
    sidebarRows_->setSpacing(3);
    sidebar_->setWidget(sidebarList_);
    sidebar_->viewport()->setAutoFillBackground(false);
    detail->addWidget(sidebar_);
    detail->addWidget(divider(Qt::Vertical, this));

    topicArea_ = new QStackedWidget(this);
    article_ = new ManualArticle(topicArea_);
    // Made without a parent; emptyState adopts it below.
    auto *showAll = new QPushButton(QStringLiteral("Show all chapters"));
    connect(showAll, &QPushButton::clicked, this, &ClinicalGuide::clearSearch);
    noMatches_ = emptyState(QStringLiteral("magnifyingglass"), QStringLiteral("No matching topics"),
                            QStringLiteral("Try an action name, modality or shorter phrase."), showAll, topicArea_);
    unavailable_ = emptyState(QStringLiteral("book.closed"), QStringLiteral("Manual unavailable"),
                              QStringLiteral("The installed app could not read its bundled manual."), nullptr,
                              topicArea_);
    // The order of the pages does not matter, since renderTopicArea selects them by pointer rather
    // than by index.
    topicArea_->addWidget(article_);
    topicArea_->addWidget(noMatches_);
    topicArea_->addWidget(unavailable_);
    detail->addWidget(topicArea_, 1);
    stack->addLayout(detail, 1);

    stack->addWidget(divider(Qt::Horizontal, this));
    stack->addWidget(buildFooter());

    // Every change of the text passes through here, typed or set by clearSearch(), so the browser
    // and the screen follow the field.
    connect(field_, &QLineEdit::textChanged, this, [this](const QString &text) {
        browser_.setSearch(text);
        render();
    });
    // The mouse map belongs to the searched text, so a new configuration can change the results as
    // well as the article.
    connect(&StationPreferences::shared(), &StationPreferences::configurationChanged, this, &ClinicalGuide::render);
    // Fills the sidebar and chooses the page for the first time; nothing has been typed yet, so
    // this shows the first topic when there is one.
    render();
}

QWidget *ClinicalGuide::buildSearchBar()
{
    auto *holder = new QWidget(this);
    auto *outside = new QHBoxLayout(holder);
    outside->setContentsMargins(10, 10, 10, 10);
    auto *bar = new GuideBackdrop(7, [](const QWidget &widget) { return GuideStyle::quaternary(widget, searchBarOpacity); },
                             holder);
    outside->addWidget(bar);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);

    auto *glass = new QLabel(bar);
    glass->setPixmap(symbolPixmap(QStringLiteral("magnifyingglass"), 14, secondaryTextColor(*this), *this));
    row->addWidget(glass, 0, Qt::AlignVCenter);

    field_ = new QLineEdit(bar);
    // Without a frame and with a transparent base the field shows the rounded backdrop of the bar
    // instead of a box of its own.
    field_->setFrame(false);
    field_->setPlaceholderText(QStringLiteral("Search chapters, instructions and shortcuts"));
    field_->setAccessibleName(QStringLiteral("Search manual"));
    field_->setFont(GuideStyle::font(GuideStyle::bodySize));
    QPalette clear = field_->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    field_->setPalette(clear);
    row->addWidget(field_, 1, Qt::AlignVCenter);

    // Starts empty; render() writes the number of topics and shows the label only during a search.
    count_ = GuideStyle::plainLabel(QString(), GuideStyle::font(GuideStyle::captionSize), bar, false);
    count_->setWordWrap(false);
    useSecondaryColor(count_, *this);
    row->addWidget(count_, 0, Qt::AlignVCenter);

    clear_ = new QToolButton(bar);
    clear_->setAutoRaise(true);
    clear_->setAccessibleName(QStringLiteral("Clear search"));
    clear_->setToolTip(QStringLiteral("Clear search"));
    clear_->setIcon(QIcon(symbolPixmap(QStringLiteral("xmark.circle.fill"), 14, secondaryTextColor(*this), *this)));
    // Like the rows, the button leaves the focus alone when clicked; clearSearch() then puts it
    // into the field.
    clear_->setFocusPolicy(Qt::TabFocus);
    connect(clear_, &QToolButton::clicked, this, &ClinicalGuide::clearSearch);
    row->addWidget(clear_, 0, Qt::AlignVCenter);
    return holder;
}

QWidget *ClinicalGuide::buildFooter()
{
    auto *footer = new QWidget(this);
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(12);
    QLabel *name = GuideStyle::plainLabel(ProductNotice::productName,
                                          GuideStyle::font(GuideStyle::captionSize, QFont::DemiBold), footer, false);
    name->setWordWrap(false);
    useSecondaryColor(name, *this);
    row->addWidget(name);
    row->addStretch(1);
    // This build carries no copyright text: the footer shows the name alone.
    if (const std::optional<QString> copyright = ProductNotice::copyright()) {
        QLabel *notice = GuideStyle::plainLabel(*copyright, GuideStyle::font(GuideStyle::captionSize), footer, false);
        notice->setWordWrap(false);
        useSecondaryColor(notice, *this);
        row->addWidget(notice);
    }
    return footer;
}

QWidget *ClinicalGuide::topicArea() const
{
    // The page now showing: the article or one of the two empty states.
    return topicArea_->currentWidget();
}

std::vector<GuideRow *> ClinicalGuide::rows() const
{
    // In the order of the sidebar, each chapter followed by its topics when it is open. The
    // pointers are good until the next render(), which replaces every row.
    return rows_;
}

void ClinicalGuide::clearSearch()
{
    // Emptied first, because setText sends no textChanged when the field is empty already and the
    // browser would then not hear of it.
    browser_.clearSearch();
    field_->setText(QString()); // renders through textChanged when it held text
    // The button that was clicked may be hidden by now, or lie on a page no longer showing, so the
    // focus goes to the field, ready for a new search.
    field_->setFocus(Qt::OtherFocusReason);
}

void ClinicalGuide::render()
{
    // One copy of the configuration serves both the filter and the article, so the table shown is
    // the one that was searched.
    const StationConfiguration configuration = StationPreferences::current();
    const GuideScreen screen = browser_.screen(configuration);
    // The guide is tinted with the accent: selections and focus show in it.
    QPalette tinted = palette();
    tinted.setColor(QPalette::Highlight, currentAccentColor());
    // Child widgets inherit the palette, so the field's text selection takes the accent colour
    // from here.
    setPalette(tinted);
    // Judged by words, not by characters: a field holding only spaces is no search, so the count
    // and the clear button stay hidden.
    const bool searching = !screen.query.isEmpty();
    count_->setVisible(searching);
    count_->setText(topicCountText(screen.topicCount()));
    clear_->setVisible(searching);
    renderSidebar(screen);
    renderTopicArea(screen, configuration);
}

void ClinicalGuide::renderSidebar(const GuideScreen &screen)
{
    // Rows are built anew rather than updated, since the matches, the marks and the open chapters
    // may all have changed. rows_ is emptied along with the layout so that it holds no row about
    // to be deleted.
    clearLayout(sidebarRows_);
    rows_.clear();
    for (const ChapterResult &result : screen.results) {
        rows_.push_back(chapterRow(result, screen.query));
        sidebarRows_->addWidget(rows_.back());
        // A closed chapter adds its header row and nothing else, also to rows_.
        if (!browser_.showsExpanded(result.chapter.title))
            continue;
        for (const ManualTopic &topic : result.topics) {
            // The indent is the left margin of a layout around the row, so the highlight of the
            // current topic starts at the indent and not at the sidebar's edge. These are the
            // nested layouts clearLayout has to descend into.
            auto *indented = new QHBoxLayout;
            indented->setContentsMargins(topicIndent, 0, 0, 0);
            rows_.push_back(topicRow(result, topic, screen));
            indented->addWidget(rows_.back());
            sidebarRows_->addLayout(indented);
        }
    }
    // Takes up the height left over, so a short list stays at the top with its rows unstretched.
    // clearLayout removes it with the rest, so stretches do not pile up.
    sidebarRows_->addStretch(1);
}

GuideRow *ClinicalGuide::chapterRow(const ChapterResult &result, const GuideQuery &query)
{
    const QString &title = result.chapter.title;
    const bool expanded = browser_.showsExpanded(title);
    auto *row = new GuideRow(GuideRow::Kind::chapter, title, sidebarList_);
    // Tells a screen reader what the chevron shows.
    row->setAccessibleValue(expanded ? QStringLiteral("Expanded") : QStringLiteral("Collapsed"));
    const QColor ink = palette().color(QPalette::WindowText);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(8);

    auto *chevron = new QLabel(row);
    chevron->setFixedSize(chevronFrame);
    chevron->setAlignment(Qt::AlignCenter);
    chevron->setPixmap(symbolPixmap(expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                                    chevronSize, ink, *this));
    layout->addWidget(chevron, 0, Qt::AlignTop);

    auto *icon = new QLabel(row);
    icon->setFixedSize(int(chapterIconSize), int(chapterIconSize));
    icon->setPixmap(QPixmap::fromImage(AssetImage::image(result.chapter.icon, QSizeF(chapterIconSize, chapterIconSize),
                                                         ink, devicePixelRatioF())));
    layout->addWidget(icon, 0, Qt::AlignTop);

    // The number is the chapter's place in the whole manual, so chapter 7 still reads "7. " when a
    // search leaves it as the only one.
    const QString header = QString::number(result.number) + QStringLiteral(". ") + title;
    QLabel *label = GuideStyle::markedLabel(header, query,
                                            GuideStyle::font(GuideStyle::chapterHeaderSize, QFont::DemiBold), row,
                                            0, false);
    label->setObjectName(QStringLiteral("rowTitle"));
    layout->addWidget(label, 1, Qt::AlignTop);
    // The labels cover most of the row. Letting the mouse pass through them makes a click on the
    // text or an icon count as a click on the button.
    for (QWidget *part : {static_cast<QWidget *>(chevron), static_cast<QWidget *>(icon), static_cast<QWidget *>(label)})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);

    // The result is captured as a copy, because the screen it belongs to is gone once render()
    // returns. The copy holds the matching topics only, so a click during a search selects the
    // first match.
    connect(row, &QAbstractButton::clicked, this, [this, result] {
        browser_.toggleChapter(result);
        // This deletes the very row whose signal is being handled, which works because clearLayout
        // defers the deletion to the event loop.
        render();
    });
    return row;
}

GuideRow *ClinicalGuide::topicRow(const ChapterResult &result, const ManualTopic &topic, const GuideScreen &screen)
{
    auto *row = new GuideRow(GuideRow::Kind::topic, topic.title, sidebarList_);
    // Compares chapter and topic titles together, so a topic title that occurs in two chapters
    // lights up in the current one only.
    row->setCurrent(screen.isCurrentRow(result.chapter.title, topic.title));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 6, 8, 6);
    QLabel *label = GuideStyle::markedLabel(topic.title, screen.query, GuideStyle::font(GuideStyle::calloutSize), row,
                                            0, false);
    label->setObjectName(QStringLiteral("rowTitle"));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(label, 1);
    // Copies of the two titles are enough here; references would outlive the screen they point
    // into.
    connect(row, &QAbstractButton::clicked, this, [this, chapter = result.chapter.title, title = topic.title] {
        browser_.selectTopic(chapter, title);
        render();
    });
    return row;
}

void ClinicalGuide::renderTopicArea(const GuideScreen &screen, const StationConfiguration &configuration)
{
    switch (screen.topicArea) {
    case GuideTopicArea::article: {
        // The article state is set only when a current topic exists, so neither pointer is null
        // here.
        const ChapterResult &result = *screen.currentResult();
        // Passes the whole chapter and its number in the manual, not the filtered topics, so the
        // page can judge the topic's place whatever the search hides.
        article_->showTopic(result.chapter, result.number, *screen.currentTopicValue(), configuration, screen.query);
        topicArea_->setCurrentWidget(article_);
        break;
    }
    case GuideTopicArea::noMatches:
        topicArea_->setCurrentWidget(noMatches_);
        break;
    case GuideTopicArea::unavailable:
        topicArea_->setCurrentWidget(unavailable_);
        break;
    }
}

void ClinicalGuide::keyPressEvent(QKeyEvent *event)
{
    // Keys arrive here when the focused child widget has not used them, so the shortcut works from
    // the rows as well as from the field.
    if (GuideBrowser::isFocusSearchKey(event->key(), event->modifiers())) {
        field_->setFocus(Qt::ShortcutFocusReason);
        // Selects the old search, so that typing replaces it.
        field_->selectAll();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
