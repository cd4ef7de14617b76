/*
 * Builds a caption over a push button whose face is laid out from child widgets instead of the
 * button's own text. The constructor assembles the parts once; the setters then change the visible
 * text and what assistive technology reads together. A click does nothing here but run the
 * callback given at construction, so the value shown changes only through setValue().
 */
#include "preferences/ui/DisplaySelector.h"

#include "preferences/ui/WorkstationStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// One line of text, elided at the end when it does not fit.
class ElidedText final : public QWidget
{
public:
    explicit ElidedText(QWidget *parent) : QWidget(parent)
    {
        // The layout disregards the text's width, so a long value is elided instead of widening
        // the selector.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // Presses on the text fall through to the button that holds it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void setText(const QString &text)
    {
        text_ = text;
        // The size hint depends on the text, so the layout has to be told that it is out of date.
        updateGeometry();
        update();
    }

    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text_), fontMetrics().height()}; }
    QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::ButtonText));
        painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft,
                         fontMetrics().elidedText(text_, Qt::ElideRight, width()));
    }

private:
    QString text_;
};

} // namespace

DisplaySelector::DisplaySelector(const QString &title, const QString &value, std::function<void()> open,
                                 QWidget *preview, QWidget *parent)
    : QWidget(parent), title_(title), button_(new QPushButton(this)), preview_(preview)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);

    caption_ = new QLabel(title, this);
    caption_->setTextFormat(Qt::PlainText);
    caption_->setFont(workstationFont(workstationCaption));
    QPalette captionPalette = caption_->palette();
    captionPalette.setColor(QPalette::WindowText, secondaryTextColor(*this));
    caption_->setPalette(captionPalette);
    column->addWidget(caption_);

    auto *row = new QHBoxLayout(button_);
    row->setContentsMargins(8, 2, 8, 2);
    row->setSpacing(7);
    if (preview_) {
        preview_->setParent(button_);
        preview_->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(preview_);
    }
    auto *text = new ElidedText(button_);
    text->setFont(workstationFont(workstationBody));
    valueText_ = text;
    // The stretch gives the value all spare width and keeps the chevron at the right edge.
    row->addWidget(valueText_, 1);
    auto *chevron = new QLabel(QStringLiteral("▾"), button_);
    chevron->setTextFormat(Qt::PlainText);
    chevron->setFont(workstationFont(workstationCaption));
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(chevron);
    // A push button sizes itself from its own text and icon, not from a layout inside it. Without
    // this minimum a tall preview could be cut off.
    button_->setMinimumHeight(std::max(button_->sizeHint().height(), row->sizeHint().height()));
    button_->setAccessibleName(title);
    column->addWidget(button_);

    connect(button_, &QPushButton::clicked, this, [open = std::move(open)] {
        if (open)
            open();
    });
    // Has to come after valueText_ and button_ are filled in, since it writes to both.
    setValue(value);
}

void DisplaySelector::setTitle(const QString &title)
{
    title_ = title;
    caption_->setText(title);
    button_->setAccessibleName(title);
}

void DisplaySelector::setValue(const QString &value)
{
    value_ = value;
    // The cast holds because the constructor stores nothing but an ElidedText in valueText_.
    static_cast<ElidedText *>(valueText_)->setText(value);
    button_->setAccessibleDescription(value);
}
