/*
 * Draws one series as a small card with a picture box, its name and a caption, and turns mouse and
 * accessibility input into signals. load takes the picture from the cache or makes it on the
 * utility pool, and look derives from thumbnail_ and finished_ what paintEvent draws meanwhile.
 * Each load first stops the one before it, and running_ and epoch_ keep a late result from
 * replacing a newer one. Widget state and cache are touched only in the card's own methods and the
 * completion callback, not in the pool task.
 */
#include "launcher/ui/SeriesPreviewCard.h"

#include "base/TextFormat.h"
#include "launcher/LauncherThumbnailCache.h"
#include "launcher/ui/SeriesThumbnail.h"
#include "platform/BackgroundTask.h"
#include "platform/UtilityPool.h"
#include "platform/ui/SymbolImage.h"
#include "preferences/ui/WorkstationStyle.h"

#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace {

// A tooltip shows markup in a text that looks like it; a series name is the
// file's own text and is always shown as written.
QString seriesCardToolTip(const QString &text)
{
    // Qt guesses whether a tooltip is rich text. The outer tag settles it, so escaped characters
    // show as the ones in the name and not as entities.
    return QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}

const QString openSeriesAction = QStringLiteral("Open series");

// Presents the card to assistive tools as a selectable button with two actions, press and open.
class SeriesPreviewCardAccessible final : public QAccessibleWidget
{
public:
    explicit SeriesPreviewCardAccessible(SeriesPreviewCard *card) : QAccessibleWidget(card, QAccessible::Button) {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = card()->selected();
        return state;
    }
    QStringList actionNames() const override { return {pressAction(), openSeriesAction}; }
    void doAction(const QString &name) override
    {
        // Press sends the same signal as a single left click, so listeners need no separate path
        // for it.
        if (name == pressAction())
            Q_EMIT card()->clicked(false);
        else if (name == openSeriesAction)
            Q_EMIT card()->openRequested();
    }

private:
    SeriesPreviewCard *card() const { return static_cast<SeriesPreviewCard *>(widget()); }
};

// Qt asks installed factories by class name; null leaves other objects to the next factory. The
// name check is what makes the cast valid.
QAccessibleInterface *seriesPreviewCardAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("SeriesPreviewCard") && object && object->isWidgetType())
        return new SeriesPreviewCardAccessible(static_cast<SeriesPreviewCard *>(object));
    return nullptr;
}

} // namespace

void SeriesPreviewCard::installAccessibility()
{
    // The static's initialiser runs once, so the factory is installed once however many cards are
    // made.
    static const bool installed = [] {
        QAccessible::installFactory(seriesPreviewCardAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

SeriesPreviewCard::SeriesPreviewCard(const SeriesIndex &series, LauncherThumbnailCache &cache, QWidget *parent)
    : QWidget(parent), series_(series), cache_(cache)
{
    installAccessibility();
    setToolTip(seriesCardToolTip(series_.name));
    setAccessibleName(QStringLiteral("Preview ") + series_.name);
    setAccessibleDescription(caption());
    spin_ = new QTimer(this);
    // Twelve steps of 80 ms make one turn in just under a second.
    spin_->setInterval(80);
    connect(spin_, &QTimer::timeout, this, [this] {
        spinStep_ = (spinStep_ + 1) % 12;
        update(boxRect());
    });
    // The old picture goes at once, and the reload finds the cache empty and makes it again.
    connect(&cache_, &LauncherThumbnailCache::cleared, this, [this] {
        thumbnail_ = QImage();
        reload();
    });
    load();
}

SeriesPreviewCard::~SeriesPreviewCard()
{
    stopLoad();
}

void SeriesPreviewCard::setSeries(const SeriesIndex &series)
{
    // Both comparisons must come before series_ is overwritten. Unchanged images keep their
    // picture, so a new name alone does not start a load.
    const bool imagesChanged = series.images != series_.images;
    const bool textChanged = series.name != series_.name || series.modality != series_.modality;
    series_ = series;
    if (textChanged) {
        setToolTip(seriesCardToolTip(series_.name));
        setAccessibleName(QStringLiteral("Preview ") + series_.name);
    }
    // Set every time, because the caption also depends on the frame count, which textChanged does
    // not cover.
    setAccessibleDescription(caption());
    if (imagesChanged)
        reload();
    update();
}

void SeriesPreviewCard::setSelected(bool selected)
{
    if (selected == selected_)
        return;
    selected_ = selected;
    update();
}

// A picture wins; without one, finished_ tells a load that gave nothing from one still under way.
SeriesPreviewCard::Look SeriesPreviewCard::look() const
{
    if (!thumbnail_.isNull())
        return Look::thumbnail;
    return finished_ ? Look::symbol : Look::loading;
}

QString SeriesPreviewCard::caption() const
{
    // A CT series of 24 frames reads CT, a middle dot, then 24 slices.
    return series_.modality + QStringLiteral("  \u00B7  ") + countedNoun(series_.frameCount(), u"slice", u"slices");
}

void SeriesPreviewCard::reload()
{
    // Raised first, so a result from the earlier load no longer matches the epoch it captured.
    ++epoch_;
    load();
}

void SeriesPreviewCard::stopLoad()
{
    if (running_) {
        // Dropping the pointer as well as asking for the stop makes the completion callback reject
        // the result.
        running_->request_stop();
        running_.reset();
    }
}

// Starts from a blank state and ends in one of three ways: no instance gives the symbol, a cache
// hit gives the picture at once, and otherwise the spinner runs until the pool answers. The first
// two emit loadFinished before returning; from the constructor, no caller can be connected yet.
void SeriesPreviewCard::load()
{
    stopLoad();
    thumbnail_ = QImage();
    finished_ = false;
    const std::optional<SeriesIndex::Instance> instance = series_.representativeInstance();
    if (!instance) {
        finished_ = true;
        spin_->stop();
        update();
        Q_EMIT loadFinished();
        return;
    }
    // The modification time is part of the key, so a file changed on disk does not get its old
    // picture.
    const QString key = LauncherThumbnailCache::key(instance->file, instance->frames,
                                                    LauncherThumbnailCache::modificationTime(instance->file));
    if (const std::optional<LauncherThumbnail> cached = cache_.find(key)) {
        thumbnail_ = SeriesThumbnail::image(*cached);
        finished_ = true;
        spin_->stop();
        update();
        Q_EMIT loadFinished();
        return;
    }
    spin_->start();
    update();
    // Shared with the callback, which compares it with running_ to tell whether its load is still
    // the current one.
    auto stop = std::make_shared<std::stop_source>();
    running_ = stop;
    const int epoch = epoch_;
    const QString seriesID = series_.id;
    // The task captures copies and a stop token but not the card, which may be deleted while it
    // runs.
    runInBackground(
        utilityPool(), this,
        [instance = *instance, seriesID, token = stop->get_token()] {
            lowerThreadPriority();
            return SeriesThumbnail::make(instance, seriesID, token);
        },
        [this, stop, epoch, key](std::optional<QImage> made) {
            // A reload or a removal meanwhile: neither shown nor cached.
            if (stop->stop_requested() || epoch != epoch_ || running_ != stop)
                return;
            running_.reset();
            // A failed attempt is not cached, so a later load tries again; until then the card
            // shows the symbol.
            if (made) {
                cache_.insert(key, SeriesThumbnail::entry(*made));
                thumbnail_ = *made;
            }
            finished_ = true;
            spin_->stop();
            update();
            Q_EMIT loadFinished();
        });
}

QSize SeriesPreviewCard::sizeHint() const
{
    // Two lines of text in different fonts, the name and the caption, with one spacing above each.
    const int lines = fontMetrics().height() + QFontMetrics(workstationFont(workstationCaption)).height();
    return QSize(68, boxSide + 2 * spacing + lines);
}

QSize SeriesPreviewCard::minimumSizeHint() const
{
    return sizeHint();
}

void SeriesPreviewCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(boxRect());
    QPainterPath rounded;
    rounded.addRoundedRect(box, 5, 5);
    painter.save();
    // Rounds the corners of whatever is drawn in the box. The restore after the switch lifts the
    // clip, along with the spinner's translation and rotation.
    painter.setClipPath(rounded);
    painter.fillRect(box, Qt::black);
    switch (look()) {
    case Look::thumbnail: {
        // Scaled to fit whole and then centred; the black fill shows where the proportions differ.
        QSizeF fitted = QSizeF(thumbnail_.size()).scaled(box.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(0, 0), fitted);
        target.moveCenter(box.center());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, thumbnail_);
        break;
    }
    case Look::symbol: {
        const QImage symbol = SymbolImage::image(QStringLiteral("photo"), QSizeF(24, 24), QColor(255, 255, 255),
                                                 devicePixelRatioF());
        QRectF target(QPointF(0, 0), QSizeF(24, 24));
        target.moveCenter(box.center());
        painter.setOpacity(0.7);
        painter.drawImage(target, symbol);
        painter.setOpacity(1);
        break;
    }
    case Look::loading: {
        // A small spinner: twelve spokes, the current one brightest.
        painter.translate(box.center());
        for (int spoke = 0; spoke < 12; ++spoke) {
            // Steps since this spoke was the current one; adding 12 keeps it from going negative.
            // At step 0, spoke 0 has age 0 and alpha 230, spoke 11 has age 1 and alpha 214, and
            // spoke 1 has age 11 and alpha 54.
            const int age = (spinStep_ - spoke + 12) % 12;
            painter.setPen(QPen(QColor(255, 255, 255, 230 - age * 16), 1.6, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(0, -4), QPointF(0, -8));
            painter.rotate(30);
        }
        break;
    }
    }
    painter.restore();
    if (selected_) {
        painter.setPen(QPen(currentAccentColor(), 2));
        painter.setBrush(Qt::NoBrush);
        // Inset by 1, half the pen's width, so the 2 wide outline ends at the edge of the box.
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 4, 4);
    }

    painter.setPen(palette().color(QPalette::WindowText));
    // Must agree with sizeHint, which reserves the same box, spacings and line heights.
    const int nameTop = boxSide + spacing;
    const QFontMetrics metrics = fontMetrics();
    painter.drawText(QRect(0, nameTop, width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(series_.name, Qt::ElideRight, width()));
    const QFont captionFont = workstationFont(workstationCaption);
    painter.setFont(captionFont);
    painter.setPen(secondaryTextColor(*this));
    const QFontMetrics captionMetrics(captionFont);
    painter.drawText(QRect(0, nameTop + metrics.height() + spacing, width(), captionMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, captionMetrics.elidedText(caption(), Qt::ElideRight, width()));
}

void SeriesPreviewCard::mousePressEvent(QMouseEvent *event)
{
    // Other buttons are left to the parent; the right button's menu comes through
    // contextMenuEvent.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    // A left press with Control asks for the menu and does not count as a click.
    if (event->modifiers() & Qt::ControlModifier) {
        Q_EMIT menuRequested(event->globalPosition().toPoint());
        return;
    }
    Q_EMIT clicked(false);
}

// Qt sends an ordinary press for the first click and this event for the second, so listeners get
// clicked(false) and then clicked(true).
void SeriesPreviewCard::mouseDoubleClickEvent(QMouseEvent *event)
{
    // With Control held, the first press has already asked for the menu, so the second does
    // nothing here.
    if (event->button() != Qt::LeftButton || (event->modifiers() & Qt::ControlModifier)) {
        event->ignore();
        return;
    }
    event->accept();
    Q_EMIT clicked(true);
}

void SeriesPreviewCard::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    // Uses the event's own position, since the request can also come from the keyboard.
    Q_EMIT menuRequested(event->globalPos());
}
