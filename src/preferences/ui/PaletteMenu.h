#pragma once

// The scrolling list of the 28 colour maps, pinned ones first, the chosen one
// marked. Choosing a row sets the colour map and then asks the host to close
// the menu; the menu keeps nothing itself.

#include "preferences/Palette.h"

#include <QScrollArea>

#include <functional>
#include <vector>

class QAbstractButton;

class PaletteMenu : public QScrollArea
{
public:
    // selection reads the bound colour map, select writes it, dismiss closes
    // the host's pop-up.
    PaletteMenu(std::function<Palette()> selection, std::function<void(Palette)> select,
                std::function<void()> dismiss, QWidget *parent = nullptr);

    // The rows in order, as built when the menu was last shown.
    const std::vector<Palette> &order() const { return order_; }
    QAbstractButton *row(Palette colourMap) const;

protected:
    // Rebuilds the rows from the current pinned set and centres the chosen one.
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    void choose(Palette colourMap);

    std::function<Palette()> selection_;
    std::function<void(Palette)> select_;
    std::function<void()> dismiss_;
    std::vector<Palette> order_;
    std::vector<QAbstractButton *> rows_;
};
