/*
 * Builds a top-level window around one StudySession, with a menu bar inside the window. Commands
 * that concern the whole application are forwarded to the callbacks in Actions, while window
 * state, the About dialog and closing are handled here. The close button has two outcomes:
 * closeEvent() either lets the window go, which also deletes it, or keeps it and renews the
 * session. Menu texts and visibility follow events, through changeEvent() for full screen and
 * eventFilter() for the Help menu.
 */
#include "app/ui/ViewerWindow.h"

#include "render/ui/GLCanvas.h"
#include "platform/ProductNotice.h"
#include "platform/PlatformText.h"
#include "app/ui/StudySession.h"
#include "app/ui/Workstation.h"
#include "app/ui/WorkstationContent.h"
#include "app/ui/WorkstationMenus.h"
#include "guide/ui/ClinicalGuideWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenuBar>
#include <QMetaObject>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QVBoxLayout>

ViewerWindow::ViewerWindow(StudyDatabase &database, CTWindowLibrary &ctWindows, Actions actions, QWidget *parent)
    : QMainWindow(parent), actions_(std::move(actions))
{
    setWindowTitle(QStringLiteral("Tarnwell"));
    // An accepted close destroys the window, so a pointer kept elsewhere must not be used after
    // it.
    setAttribute(Qt::WA_DeleteOnClose);
    // The panes' canvases come later; the window is ready for them now.
    GLCanvas::prepareHost(*this);
    session_ = new StudySession(database, ctWindows, actions_.folders, this);
    setCentralWidget(session_);
    // The menus have to be in place before the minimum size is computed, because the bar's height
    // is measured from its size hint just below.
    buildMenus();
    // The screen's declared minimum is that of the content; the menu bar in
    // the window comes on top of it.
    setMinimumSize(WorkstationContent::minimumContentSize + QSize(0, menuBar()->sizeHint().height()));
    resize(1380, 860);
}

void ViewerWindow::buildMenus()
{
    // Our own bar inside the window, so that its height is the same on every
    // desktop and the window's size is the content's.
    auto *bar = new QMenuBar(this);
    bar->setNativeMenuBar(false);
    setMenuBar(bar);

    application_ = bar->addMenu(QStringLiteral("Tarnwell"));
    application_->addAction(buttonText(QStringLiteral("About ") + ProductNotice::productName), this,
                            &ViewerWindow::showAbout);
    application_->addSeparator();
    QAction *settings = application_->addAction(QStringLiteral("Settings\u2026"), this, [this] {
        // Calling an empty std::function throws, so each optional callback is tested first and an
        // entry without one does nothing.
        if (actions_.showSettings)
            actions_.showSettings();
    });
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings->setMenuRole(QAction::PreferencesRole);
    application_->addSeparator();
    QAction *quit = application_->addAction(QStringLiteral("Quit"), this, [this] {
        if (actions_.quit)
            actions_.quit();
    });
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setMenuRole(QAction::QuitRole);

    file_ = bar->addMenu(QStringLiteral("File"));
    QAction *newWindow = file_->addAction(QStringLiteral("New Window"), this, [this] {
        if (actions_.newWindow)
            actions_.newWindow();
    });
    newWindow->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));

    edit_ = bar->addMenu(QStringLiteral("Edit"));
    // The workstation's menus are given File, Edit and the New Window action, so all three are
    // created before this line.
    menus_ = new WorkstationMenus(this, file_, newWindow, edit_);

    view_ = bar->addMenu(QStringLiteral("View"));
    fullScreen_ = view_->addAction(QStringLiteral("Enter Full Screen"), this, [this] {
        if (isFullScreen())
            showNormal();
        else
            showFullScreen();
    });
    fullScreen_->setShortcut(QKeySequence(Qt::Key_F11));
    // The text is brought up to date as the menu opens, in addition to the state changes seen by
    // changeEvent().
    connect(view_, &QMenu::aboutToShow, this, &ViewerWindow::followWindowState);

    windowMenu_ = bar->addMenu(QStringLiteral("Window"));
    QAction *minimize = windowMenu_->addAction(QStringLiteral("Minimize"), this, &QWidget::showMinimized);
    minimize->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    windowMenu_->addAction(QStringLiteral("Zoom"), this, [this] {
        if (isMaximized())
            showNormal();
        else
            showMaximized();
    });
    windowMenu_->addSeparator();
    windowMenu_->addAction(QStringLiteral("Bring All to Front"), this, [this] {
        if (actions_.bringAllToFront)
            actions_.bringAllToFront();
        else
            raise();
    });

    help_ = bar->addMenu(QStringLiteral("Help"));
    // Help starts hidden because it has no items yet; the filter installed next shows it once
    // another part of the program adds one.
    help_->menuAction()->setVisible(false);
    help_->installEventFilter(this);
    if (actions_.showUserGuide) {
        // No test is needed inside the callback: the entry exists only when showUserGuide was set.
        QAction *manual = help_->addAction(ClinicalGuideWindow::title(), this, [this] { actions_.showUserGuide(); });
        // Ctrl+? as written, and the desktop's own help key (F1).
        manual->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Question), QKeySequence(QKeySequence::HelpContents)});
        help_->menuAction()->setVisible(true);
    }
}

void ViewerWindow::followWindowState()
{
    fullScreen_->setText(isFullScreen() ? QStringLiteral("Exit Full Screen") : QStringLiteral("Enter Full Screen"));
}

void ViewerWindow::changeEvent(QEvent *event)
{
    // fullScreen_ is null until buildMenus() has run, and a state change can be delivered before
    // that.
    if (event->type() == QEvent::WindowStateChange && fullScreen_)
        followWindowState();
    QMainWindow::changeEvent(event);
}

// The item count is taken in a queued call, after the menu has finished with the change; when
// several items come and go in one step, the last call settles the result. The event itself is
// passed on, so the menu still handles it.
bool ViewerWindow::eventFilter(QObject *watched, QEvent *event)
{
    // A top-level menu without items is not shown.
    if (watched == help_ && (event->type() == QEvent::ActionAdded || event->type() == QEvent::ActionRemoved))
        QMetaObject::invokeMethod(this, [this] { help_->menuAction()->setVisible(!help_->actions().isEmpty()); },
                                  Qt::QueuedConnection);
    return QMainWindow::eventFilter(watched, event);
}

void ViewerWindow::showAbout()
{
    auto *about = new QDialog(this);
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->setWindowTitle(QStringLiteral("About ") + ProductNotice::productName);
    auto *layout = new QVBoxLayout(about);
    auto *logo = new QLabel(about);
    // The pixmap is sized in device pixels and painted in logical ones: at a ratio of 2 it holds
    // 192 x 192 pixels, while the logo is still drawn into 96 x 96.
    QPixmap picture(QSize(96, 96) * devicePixelRatioF());
    picture.setDevicePixelRatio(devicePixelRatioF());
    picture.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/brand/logo.svg"));
    QPainter painter(&picture);
    renderer.render(&painter, QRectF(0, 0, 96, 96));
    // Ended by hand because the painter would otherwise stay active on the pixmap until the
    // function returns, after the label has taken it.
    painter.end();
    logo->setPixmap(picture);
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    auto *name = new QLabel(ProductNotice::productName, about);
    name->setTextFormat(Qt::PlainText);
    QFont nameFont = name->font();
    // Relative to the label's own font: 10 points become 14.
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.4);
    nameFont.setBold(true);
    name->setFont(nameFont);
    layout->addWidget(name, 0, Qt::AlignHCenter);
    auto *version = new QLabel(QStringLiteral("Version ") + QApplication::applicationVersion(), about);
    version->setTextFormat(Qt::PlainText);
    layout->addWidget(version, 0, Qt::AlignHCenter);
    if (const std::optional<QString> copyright = ProductNotice::copyright()) {
        auto *notice = new QLabel(*copyright, about);
        notice->setTextFormat(Qt::PlainText);
        layout->addWidget(notice, 0, Qt::AlignHCenter);
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, about);
    connect(buttons, &QDialogButtonBox::accepted, about, &QDialog::accept);
    layout->addWidget(buttons);
    // open() returns at once and leaves the dialog running, which is why it lives on the heap and
    // deletes itself when closed.
    about->open();
}

void ViewerWindow::closeEvent(QCloseEvent *event)
{
    // A missing quitting callback counts as not quitting, so the study is then closed first and
    // the window only by a second close.
    const bool quitting = actions_.quitting && actions_.quitting();
    if (!quitting && session_->workstation().showsScreen()) {
        // The user's close of a window with a study open closes the study.
        event->ignore();
        // Queued so that the session is replaced after this close event has been dealt with, not
        // in the middle of it.
        QMetaObject::invokeMethod(session_, &StudySession::renew, Qt::QueuedConnection);
        return;
    }
    QMainWindow::closeEvent(event);
}
