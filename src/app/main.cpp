#include "app/ui/TarnwellApp.h"
#include "app/ui/ViewerWindow.h"
#include "platform/TerminationSignals.h"
#include "render/gl/OpenGLSetup.h"

#include <QApplication>
#include <QMetaObject>
#include <QPointer>

namespace {

QPointer<QObject> runningApplication;

} // namespace

int main(int argc, char *argv[])
{
    // Before any thread starts: SIGTERM and SIGINT then stop long work (which
    // removes its temporary patient files) and quit like the Quit command.
    TerminationSignals::handle([] {
        if (QCoreApplication *application = QCoreApplication::instance())
            QMetaObject::invokeMethod(application, [] {
                if (auto *tarnwell = qobject_cast<TarnwellApp *>(runningApplication.data()))
                    tarnwell->quit();
                else
                    QCoreApplication::quit();
            }, Qt::QueuedConnection);
    });
    // Before the application object: every pane's context joins the engine's
    // share group, and contexts are 4.3 core.
    prepareOpenGL();
    // Only Qt reads the arguments.
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwell"));
    QApplication::setApplicationVersion(QStringLiteral(TARNWELL_VERSION));
    TarnwellApp tarnwell;
    runningApplication = &tarnwell;
    tarnwell.newWindow()->show();
    return application.exec();
}
