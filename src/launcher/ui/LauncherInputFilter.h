#pragma once

// What the launcher screen hears of the application's input while it shows:
// its keys (Ctrl+O opens the import panel, Ctrl+Backspace or Ctrl+Delete asks
// to delete; LauncherKeyDecision decides, and a key it takes is taken before
// any action of the window sees it) and the start of each action of the user
// (a click, or a key other than a modifier or a repeat, on the screen), which
// ends the status message that spoke of an earlier one. Selecting the
// message's own text, or opening the notices it announces, keeps it.

#include <QObject>

#include <functional>

class QWidget;

class LauncherInputFilter final : public QObject
{
    Q_OBJECT

public:
    struct Actions {
        std::function<bool()> armed;
        std::function<void()> openImport;
        std::function<void()> requestDeletion;
        // Called before the widget under the event sees it, so that the
        // action can put its own message.
        std::function<void()> beginAction;
        std::function<bool(const QWidget *target)> keepsMessage;
    };

    // Filters the application's events from now until it is destroyed.
    LauncherInputFilter(QWidget &screen, Actions actions);
    ~LauncherInputFilter() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool startsAction(QObject *watched, QEvent *event) const;
    bool textHasFocus() const;
    bool modalShown() const;

    QWidget &screen_;
    Actions actions_;
};
