/*
 * Gives the main window its title and its initial size.
 */
#include "app/ui/MainWindow.h"

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Tarnwell"));
    resize(1380, 860);
}
