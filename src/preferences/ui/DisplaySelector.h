#pragma once

// A captioned selector: the caption above a bordered button that holds an
// optional preview, the value on one line, and a chevron. The button's
// accessible name is the caption and its description the value.

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

class DisplaySelector : public QWidget
{
public:
    // preview (may be null) becomes a child of the button.
    DisplaySelector(const QString &title, const QString &value, std::function<void()> open, QWidget *preview = nullptr,
                    QWidget *parent = nullptr);

    QString title() const { return title_; }
    QString value() const { return value_; }
    // The caption is also the button's accessible name.
    void setTitle(const QString &title);
    void setValue(const QString &value);

    QPushButton *button() const { return button_; }
    QWidget *preview() const { return preview_; }

private:
    QString title_;
    QString value_;
    QPushButton *button_;
    QWidget *preview_;
    QLabel *caption_;
    QWidget *valueText_;
};
