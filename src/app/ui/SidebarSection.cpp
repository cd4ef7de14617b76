#include "app/ui/SidebarSection.h"

#include "app/SidebarExpansion.h"
#include "app/ui/FolderOutline.h"
#include "preferences/ui/WorkstationStyle.h"
#include "platform/ui/SymbolImage.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace {

constexpr int chevronFrameWidth = 10;
constexpr int chevronSize = 9;
constexpr int chevronTitleSpacing = 6;

QFont headlineFont()
{
    return workstationFont(workstationHeadline);
}

// The header's toggle: the chevron and the title; the whole row is the button.
class SectionToggle : public QAbstractButton
{
public:
    SectionToggle(const QString &title, QWidget *parent) : QAbstractButton(parent)
    {
        setText(title);
        // The toggle paints its title itself: an "&" in it ("View & Layout")
        // is text, and marks no mnemonic.
        setShortcut(QKeySequence());
        setFont(headlineFont());
        setAccessibleName(title);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFocusPolicy(Qt::TabFocus);
    }

    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(font());
        const qreal width = chevronFrameWidth + chevronTitleSpacing + metrics.horizontalAdvance(text());
        const qreal height = std::max<qreal>(metrics.height(), chevronFrameWidth);
        return {int(std::ceil(width)), int(std::ceil(height))};
    }

    QSize minimumSizeHint() const override { return {chevronFrameWidth, sizeHint().height()}; }

    void setExpandedLook(bool expanded)
    {
        expanded_ = expanded;
        setAccessibleDescription(expanded ? QStringLiteral("Expanded") : QStringLiteral("Collapsed"));
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QColor color = palette().color(QPalette::WindowText);
        const QImage chevron =
            SymbolImage::image(expanded_ ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                               QSizeF(chevronSize, chevronSize), color, devicePixelRatioF());
        const QRectF chevronFrame(0, (height() - chevronSize) / 2.0, chevronFrameWidth, chevronSize);
        painter.drawImage(QRectF(chevronFrame.center().x() - chevronSize / 2.0, chevronFrame.top(),
                                 chevronSize, chevronSize),
                          chevron);
        painter.setPen(color);
        painter.setFont(font());
        const QRect titleRect(chevronFrameWidth + chevronTitleSpacing, 0,
                              width() - chevronFrameWidth - chevronTitleSpacing, height());
        painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }

private:
    bool expanded_ = true;
};

} // namespace

SidebarSection::SidebarSection(const QString &title, const std::optional<QString> &id, int spacing,
                               Builder content, Builder accessory, QWidget *parent)
    : QWidget(parent),
      title_(title),
      key_(SidebarExpansion::key(title, id)),
      buildContent_(std::move(content)),
      buildAccessory_(std::move(accessory))
{
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(6, 7, 6, 7);
    column_->setSpacing(spacing);
    header_ = new QHBoxLayout;
    toggle_ = new SectionToggle(title, this);
    header_->addWidget(toggle_, 1, Qt::AlignVCenter);
    // No alignment on the column: an aligned layout is laid out at its size
    // hint, which leaves content whose height follows its width (wrapping
    // text) shorter than it needs. The stacks that hold sections end in a
    // stretch, so a section is never taller than its content.
    column_->addLayout(header_);

    connect(toggle_, &QAbstractButton::clicked, this, [this] { setExpanded(!expanded_); });
    SidebarExpansion &expansion = SidebarExpansion::shared();
    connect(&expansion, &SidebarExpansion::expandedChanged, this,
            [this](const QString &changedKey, bool expanded) {
                if (changedKey == key_)
                    present(expanded);
            });
    expanded_ = !expansion.isExpanded(key_); // so that present() builds the first state
    present(!expanded_);
}

void SidebarSection::setExpanded(bool expanded)
{
    SidebarExpansion::shared().setExpanded(key_, expanded);
}

void SidebarSection::present(bool expanded)
{
    if (expanded == expanded_)
        return;
    expanded_ = expanded;
    static_cast<SectionToggle *>(toggle_)->setExpandedLook(expanded);
    if (expanded) {
        accessory_ = buildAccessory_ ? buildAccessory_() : nullptr;
        if (accessory_)
            header_->addWidget(accessory_, 0, Qt::AlignVCenter);
        content_ = buildContent_ ? buildContent_() : nullptr;
        if (content_)
            column_->addWidget(content_);
    } else {
        // Later, not now: the change may come from inside the content's own
        // event handling.
        for (QWidget *built : {accessory_, content_}) {
            if (!built)
                continue;
            built->hide();
            built->deleteLater();
        }
        accessory_ = nullptr;
        content_ = nullptr;
    }
    updateGeometry();
    update();
}

qreal SidebarSection::tabWidth() const
{
    return QFontMetricsF(headlineFont()).horizontalAdvance(title_) + 30;
}

void SidebarSection::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath outline = FolderOutline::path(QRectF(rect()), tabWidth());
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.025f);
    painter.fillPath(outline, fill);
    // The secondary text colour (half the text's opacity) at half opacity.
    QColor stroke = palette().color(QPalette::WindowText);
    stroke.setAlphaF(0.25f);
    QPen pen(stroke, 0.85, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.strokePath(outline, pen);
}
