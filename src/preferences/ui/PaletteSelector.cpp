/*
 * Keeps no colour map of its own: the value lives behind the two callbacks. A click on the button
 * runs open(), which builds a new pop-up with its menu. A chosen row goes out through select_, and
 * refresh() then reads selection_ back, so the name and swatch show what was really stored.
 */
#include "preferences/ui/PaletteSelector.h"

#include "platform/ui/PopoverFrame.h"
#include "preferences/PaletteMenuModel.h"
#include "preferences/ui/PaletteMenu.h"
#include "preferences/ui/Swatch.h"

#include <QFrame>
#include <QPushButton>
#include <QVBoxLayout>

PaletteSelector::PaletteSelector(std::function<Palette()> selection, std::function<void(Palette)> select,
                                 const QString &title, QWidget *parent)
    : DisplaySelector(title, rawValue(selection()), {}, new Swatch(selection()), parent),
      selection_(std::move(selection)), select_(std::move(select)), swatch_(static_cast<Swatch *>(preview()))
{
    connect(button(), &QPushButton::clicked, this, [this] { open(); });
}

PaletteSelector::~PaletteSelector()
{
    // The pop-up has no parent widget to delete it. The QPointer is null if it has already gone,
    // and deleting null does nothing.
    delete popup_;
}

bool PaletteSelector::isOpen() const
{
    return popup_ && popup_->isVisible();
}

PaletteMenu *PaletteSelector::menu() const
{
    return popup_ ? popup_->findChild<PaletteMenu *>() : nullptr;
}

void PaletteSelector::open()
{
    if (isOpen())
        return;
    // WA_DeleteOnClose deletes through the event loop, so a pop-up closed a moment ago may still
    // exist here.
    delete popup_;
    // A top-level pop-up: Qt closes it on a click outside, which changes
    // nothing here.
    popup_ = new QFrame(nullptr, Qt::Popup);
    popup_->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(popup_);
    const int padding = PaletteMenuLayout::popupPadding;
    layout->setContentsMargins(padding, padding, padding, padding);
    // The dismiss callback holds its own guarded pointer, so it closes the pop-up it was made for,
    // whatever popup_ points to by then.
    QPointer<QFrame> frame = popup_;
    layout->addWidget(new PaletteMenu(
        selection_,
        [this](Palette colourMap) {
            if (select_)
                select_(colourMap);
            refresh();
        },
        [frame] {
            if (frame)
                frame->close();
        },
        popup_));
    PopoverFrame::place(*popup_, *this, PopoverPlacement::Edge::top);
    popup_->show();
}

void PaletteSelector::refresh()
{
    const Palette colourMap = selection_();
    setValue(rawValue(colourMap));
    swatch_->setColourMap(colourMap);
}
