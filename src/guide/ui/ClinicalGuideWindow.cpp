#include "guide/ui/ClinicalGuideWindow.h"

#include "guide/ui/ClinicalGuide.h"
#include "platform/ProductNotice.h"
#include "platform/UserDefaults.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// The top-level window: remembers its frame whenever it changes and when it
// is hidden, like a window whose frame the desktop saves by name.
class GuideFrame final : public QWidget
{
public:
    explicit GuideFrame(UserDefaults &defaults) : defaults_(defaults) {}

    // Turned on once the first frame is in place, so that setting it up
    // stores nothing.
    void rememberFrames() { remembering_ = true; }

protected:
    void moveEvent(QMoveEvent *event) override
    {
        QWidget::moveEvent(event);
        remember();
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        remember();
    }
    void hideEvent(QHideEvent *event) override
    {
        QWidget::hideEvent(event);
        remember();
    }

private:
    void remember()
    {
        if (remembering_ && isVisible() && !isMinimized())
            defaults_.setData(QString::fromLatin1(ClinicalGuideWindow::frameKey), saveGeometry());
    }

    UserDefaults &defaults_;
    bool remembering_ = false;
};

} // namespace

ClinicalGuideWindow::ClinicalGuideWindow(std::vector<ManualChapter> chapters, UserDefaults &defaults)
    : chapters_(std::move(chapters)), defaults_(defaults)
{
}

ClinicalGuideWindow::~ClinicalGuideWindow()
{
    delete window_.data();
}

QString ClinicalGuideWindow::title()
{
    return ProductNotice::productName + QStringLiteral(" User Manual");
}

void ClinicalGuideWindow::create()
{
    auto *frame = new GuideFrame(defaults_);
    frame->setWindowTitle(title());
    frame->setMinimumSize(minimumWidth, minimumHeight);
    // An open guide never keeps the program running once its study windows
    // are closed.
    frame->setAttribute(Qt::WA_QuitOnClose, false);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    guide_ = new ClinicalGuide(chapters_, frame);
    layout->addWidget(guide_);

    const std::optional<QByteArray> saved = defaults_.data(QString::fromLatin1(frameKey));
    if (!saved || !frame->restoreGeometry(*saved)) {
        QRect client(QPoint(0, 0), QSize(defaultWidth, defaultHeight));
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            client.moveCenter(screen->availableGeometry().center());
        frame->setGeometry(client);
    }
    frame->rememberFrames();
    window_ = frame;
}

void ClinicalGuideWindow::show()
{
    if (!window_)
        create();
    if (window_->isMinimized())
        window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
    window_->raise();
    window_->activateWindow();
}
