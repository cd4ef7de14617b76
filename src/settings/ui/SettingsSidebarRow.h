#pragma once

// A page's row in the settings sidebar: its symbol in a 21-point frame, 9
// points of space, its title, all padded by 9 points. The selected row shows
// text and symbol in the window's highlight colour (the accent) on a plate of
// that colour at 12 %, and assistive technology reads it as selected. Only
// while the keyboard has moved the focus onto a row does that row show a
// frame, in the text colour: never a second accent that reads as selected.

#include "settings/SettingsPage.h"

#include <QAbstractButton>

class SettingsSidebarRow final : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr int symbolFrame = 21;
    static constexpr int symbolSide = 16;
    static constexpr int spacing = 9;
    static constexpr int padding = 9;
    static constexpr qreal cornerRadius = 6;
    static constexpr double plateOpacity = 0.12;
    static constexpr double focusFrameOpacity = 0.55;
    static constexpr qreal focusFrameWidth = 2;

    explicit SettingsSidebarRow(SettingsPage page, QWidget *parent = nullptr);

    SettingsPage page() const { return page_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    bool showsFocusFrame() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SettingsPage page_;
    bool selected_ = false;
};
