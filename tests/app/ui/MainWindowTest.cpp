#include "app/ui/MainWindow.h"

#include <QApplication>

#include <gtest/gtest.h>

TEST(MainWindow, OpensTitledTarnwell)
{
    int argc = 1;
    char name[] = "tests";
    char *argv[] = {name};
    QApplication application(argc, argv);
    MainWindow window;
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tarnwell"));
    EXPECT_TRUE(window.isVisible());
}
