/*
 * Wraps one ClinicalGuide in a top-level frame that show() creates when there is none and reuses
 * afterwards. The frame owns the guide, while this object holds the frame only through a guarded
 * pointer.
 */
#include "guide/ui/ClinicalGuideWindow.h"

#include "guide/ui/ClinicalGuide.h"
#include "platform/ProductNotice.h"
#include "platform/UserDefaults.h"
#include "platform/ui/WindowFrameMemory.h"

#include <QVBoxLayout>
#include <QWidget>

ClinicalGuideWindow::ClinicalGuideWindow(std::vector<ManualChapter> chapters, UserDefaults &defaults)
    : chapters_(std::move(chapters)), defaults_(defaults)
{
}

ClinicalGuideWindow::~ClinicalGuideWindow()
{
    // The frame has no parent, so it must be deleted here, and the guide goes with it as its
    // child. Before the first show the pointer is null and the delete does nothing.
    delete window_.data();
}

QString ClinicalGuideWindow::title()
{
    return ProductNotice::productName + QStringLiteral(" User Manual");
}

void ClinicalGuideWindow::create()
{
    auto *frame = new QWidget;
    frame->setWindowTitle(title());
    frame->setMinimumSize(minimumWidth, minimumHeight);
    // An open guide never keeps the program running once its study windows
    // are closed.
    frame->setAttribute(Qt::WA_QuitOnClose, false);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    guide_ = new ClinicalGuide(chapters_, frame);
    layout->addWidget(guide_);

    const QString key = QString::fromLatin1(frameKey);
    WindowFrameMemory::restore(*frame, defaults_, key, QSize(defaultWidth, defaultHeight));
    WindowFrameMemory::remember(*frame, defaults_, key);
    window_ = frame;
}

void ClinicalGuideWindow::show()
{
    if (!window_)
        create();
    // Only the minimised bit is cleared, so a window that was maximised before comes back
    // maximised.
    if (window_->isMinimized())
        window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
    window_->raise();
    window_->activateWindow();
}
