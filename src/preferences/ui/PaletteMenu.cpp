/*
 * Shows the palettes as a scrolling list of painted rows, in an order that depends on the
 * favourites in the station preferences. The rows are made afresh at construction and whenever the
 * menu is shown, so they match the favourites and the selection of that moment. The menu holds no
 * selection of its own: it asks one callback for the current palette and hands a clicked one to
 * another, then asks to be dismissed.
 */
#include "preferences/ui/PaletteMenu.h"

#include "preferences/PaletteMenuModel.h"
#include "preferences/StationPreferences.h"
#include "preferences/ui/Swatch.h"
#include "preferences/ui/WorkstationStyle.h"

#include <QAbstractButton>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// One row: swatch, name, and the check mark when chosen.
class PaletteRow final : public QAbstractButton
{
public:
    PaletteRow(Palette colourMap, bool chosen, QWidget *parent) : QAbstractButton(parent), colourMap_(colourMap)
    {
        setText(rawValue(colourMap));
        setAccessibleName(text());
        // Checked is the row's "selected" state for assistive technology.
        setCheckable(true);
        // A click leaves this state alone, so a new choice is marked only when rebuild() makes the
        // rows again.
        setChecked(chosen);
        setFixedHeight(PaletteMenuLayout::rowHeight);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (isChecked())
            painter.fillRect(rect(), QColor(255, 255, 255, 26)); // white at 10 %
        const int left = PaletteMenuLayout::sidePadding;
        const int right = width() - PaletteMenuLayout::sidePadding;
        const QRect swatch(left, (height() - PaletteMenuLayout::swatchHeight) / 2, PaletteMenuLayout::swatchWidth,
                           PaletteMenuLayout::swatchHeight);
        Swatch::paint(painter, swatch, colourMap_);

        const QFont caption = workstationFont(workstationCaption);
        const int checkWidth = QFontMetrics(caption).horizontalAdvance(QStringLiteral("✓"));
        // QRect::right() is the last pixel inside the rectangle: a swatch at 8 that is 40 wide
        // ends at 47, and the added 1 gives 48, the first pixel after it.
        const int textLeft = swatch.right() + 1 + PaletteMenuLayout::spacing;
        // Only a chosen row gives up room for the check mark; the others let the name run to the
        // padding.
        const int textRight = right - (isChecked() ? checkWidth + PaletteMenuLayout::spacing : 0);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(workstationFont(workstationBody));
        // A row too narrow for any text gets a width of zero, not a negative one.
        const QRect textRect(textLeft, 0, std::max(0, textRight - textLeft), height());
        painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                         painter.fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
        if (isChecked()) {
            painter.setFont(caption);
            painter.drawText(QRect(right - checkWidth, 0, checkWidth, height()), Qt::AlignCenter,
                             QStringLiteral("✓"));
        }
    }

    // A click chooses; the checked state follows the selection only.
    void nextCheckState() override {}

private:
    Palette colourMap_;
};

} // namespace

PaletteMenu::PaletteMenu(std::function<Palette()> selection, std::function<void(Palette)> select,
                         std::function<void()> dismiss, QWidget *parent)
    : QScrollArea(parent), selection_(std::move(selection)), select_(std::move(select)), dismiss_(std::move(dismiss))
{
    setFixedSize(PaletteMenuLayout::width, PaletteMenuLayout::height);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setWidgetResizable(true);
    // Calls selection_ at once, so the selection callback must be set and ready to answer during
    // construction.
    rebuild();
}

// The row showing a palette, or null when the list has none. The pointer is good only until the
// next rebuild(), which deletes the rows.
QAbstractButton *PaletteMenu::row(Palette colourMap) const
{
    for (std::size_t i = 0; i < order_.size(); ++i)
        if (order_[i] == colourMap)
            return rows_[i];
    return nullptr;
}

void PaletteMenu::rebuild()
{
    order_ = paletteMenuOrder(StationPreferences::current().favorites);
    const Palette chosen = selection_();
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    rows_.clear();
    for (Palette colourMap : order_) {
        auto *row = new PaletteRow(colourMap, colourMap == chosen, content);
        // The palette is captured by value, and the connection ends when its row is deleted.
        connect(row, &QAbstractButton::clicked, this, [this, colourMap] { choose(colourMap); });
        column->addWidget(row);
        rows_.push_back(row);
    }
    // With a resizable scroll area the content follows the viewport's width; the fixed height
    // keeps the rows from being squeezed and makes the list scroll.
    content->setFixedHeight(int(order_.size()) * PaletteMenuLayout::rowHeight);
    setWidget(content); // deletes the previous rows
}

void PaletteMenu::showEvent(QShowEvent *event)
{
    // Favourites or the selection may have changed since the rows were last made.
    rebuild();
    QScrollArea::showEvent(event);
    const Palette chosen = selection_();
    const auto found = std::find(order_.begin(), order_.end(), chosen);
    // A selection that is not in the list gives an index equal to the number of rows, one past the
    // last.
    const int index = int(found - order_.begin());
    // The range is set by hand before the value, because a scroll bar clamps its value to the
    // range it has, and the new content may not have updated it yet. For example, 30 rows of 20 in
    // a viewport of 200 give 0 to 400.
    verticalScrollBar()->setRange(0, std::max(0, int(order_.size()) * PaletteMenuLayout::rowHeight -
                                                     viewport()->height()));
    verticalScrollBar()->setValue(centredScrollPosition(index, int(order_.size()), PaletteMenuLayout::rowHeight,
                                                        viewport()->height()));
}

// Reports the choice before asking to close, so the selection is already passed on when the menu
// goes away. Either callback may be empty.
void PaletteMenu::choose(Palette colourMap)
{
    if (select_)
        select_(colourMap);
    if (dismiss_)
        dismiss_();
}
