#include "render/MetalReduction.h"

#include "volume/Volume.h"

#include <QCoreApplication>
#include <QThread>

namespace {

// The controller is a QObject of the main thread, while the last holder of a
// volume may be a background task: delete it where it lives.
void releaseController(MetalReduction *controller)
{
    if (!controller)
        return;
    if (controller->thread() == QThread::currentThread() || !QCoreApplication::instance())
        delete controller;
    else
        controller->deleteLater();
}

} // namespace

MetalReduction::MetalReduction(QObject *parent) : QObject(parent) {}

// A member of Volume defined beside the controller it creates, so that the
// volume layer never needs this one.
MetalReduction &Volume::metalReduction()
{
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
    if (!metalReduction_)
        metalReduction_ = std::shared_ptr<MetalReduction>(new MetalReduction, releaseController);
    return *metalReduction_;
}
