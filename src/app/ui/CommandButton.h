#pragma once

// One command of the command column: its icon face, named by the command's
// title, with the command's help as a delayed tip. Measure and ROI add their
// choices: an options button beside the face, a long press on the face and
// a context menu. The button decides nothing itself; it reports what was
// asked for and shows what it is told.

#include "app/LongPress.h"
#include "app/WorkCommand.h"

#include <QWidget>

class CommandIcon;
class CommandOptionsButton;
class QTimer;
class StationaryToolbarTip;

class CommandButton : public QWidget
{
    Q_OBJECT

public:
    explicit CommandButton(WorkCommand command, QWidget *parent = nullptr);

    WorkCommand command() const { return command_; }
    // Whether the command has choices (Measure and ROI).
    bool hasChoices() const;

    CommandIcon *icon() const { return icon_; }
    // Beside Measure and ROI only; null for the others.
    CommandOptionsButton *optionsButton() const { return options_; }
    StationaryToolbarTip *tip() const { return tip_; }

    void setSelected(bool selected);
    // Unavailable commands are shown disabled.
    void setAvailable(bool available);
    void setAccessibleValue(const QString &value);

Q_SIGNALS:
    // A click on the face (also the one that ends a long press).
    void triggered(WorkCommand command);
    // The options button, or a long press on the face.
    void choicesRequested(WorkCommand command);
    // A secondary click on the face, at the point on the screen.
    void contextMenuRequested(WorkCommand command, QPoint globalPosition);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void longPressElapsed();

    WorkCommand command_;
    CommandIcon *icon_ = nullptr;
    CommandOptionsButton *options_ = nullptr;
    StationaryToolbarTip *tip_ = nullptr;
    QTimer *longPressTimer_ = nullptr;
    LongPress longPress_;
};
