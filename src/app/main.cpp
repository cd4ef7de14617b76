#include "app/ui/MainWindow.h"
#include "render/gl/OpenGLSetup.h"
#include "platform/TerminationSignals.h"

#include <QApplication>
#include <QMetaObject>

int main(int argc, char *argv[])
{
    // Before any thread starts: SIGTERM and SIGINT then stop long work (which
    // removes its temporary patient files) and close the application.
    TerminationSignals::handle([] {
        if (QCoreApplication *application = QCoreApplication::instance())
            QMetaObject::invokeMethod(application, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    // Before the application object: every pane's context joins the engine's
    // share group, and contexts are 4.3 core.
    prepareOpenGL();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwell"));
    MainWindow window;
    window.show();
    return application.exec();
}
