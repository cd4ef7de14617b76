/*
 * Opens the main window and checks that it is visible under its title.
 */
#include "app/ui/MainWindow.h"

#include "support/WidgetApplication.h"

#include <gtest/gtest.h>

TEST(MainWindow, OpensTitledTarnwell)
{
    widgettest::ensureApplication();
    MainWindow window;
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tarnwell"));
    EXPECT_TRUE(window.isVisible());
}
