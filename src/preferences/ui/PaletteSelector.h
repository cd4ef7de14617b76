#pragma once

// The colour-map selector: a display selector showing the bound colour map by
// name and swatch, which opens the colour-map menu in a pop-up. Choosing a row
// sets the colour map and closes the pop-up; a click outside closes it and
// changes nothing.

#include "preferences/Palette.h"
#include "preferences/ui/DisplaySelector.h"

#include <QPointer>

#include <functional>

class PaletteMenu;
class QFrame;
class Swatch;

class PaletteSelector : public DisplaySelector
{
public:
    PaletteSelector(std::function<Palette()> selection, std::function<void(Palette)> select,
                    const QString &title = QStringLiteral("Fusion LUT"), QWidget *parent = nullptr);
    ~PaletteSelector() override;

    // Whether the pop-up is shown.
    bool isOpen() const;
    void open();
    // The pop-up while it exists.
    QFrame *popup() const { return popup_; }
    PaletteMenu *menu() const;

    // Shows the bound colour map again (after a change made elsewhere).
    void refresh();

private:
    std::function<Palette()> selection_;
    std::function<void(Palette)> select_;
    Swatch *swatch_;
    QPointer<QFrame> popup_;
};
