#include "app/ui/MainWindow.h"
#include "render/gl/OpenGLSetup.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Before the application object: every pane's context joins the engine's
    // share group, and contexts are 4.3 core.
    prepareOpenGL();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwell"));
    MainWindow window;
    window.show();
    return application.exec();
}
