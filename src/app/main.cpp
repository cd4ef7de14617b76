#include "app/ui/MainWindow.h"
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
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwell"));
    MainWindow window;
    window.show();
    return application.exec();
}
