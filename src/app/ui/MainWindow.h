#pragma once

#include <QMainWindow>

// The one window of the workstation; the launcher and the workstation screen
// take turns in it.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
};
