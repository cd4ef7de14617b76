/*
 * Builds one alert, checks its text, format and single button, then answers it and checks that it
 * is destroyed.
 */
#include "app/ui/StudyManagementAlert.h"

#include "support/WidgetApplication.h"

#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

TEST(StudyManagementAlert, ShowsTheMessageAsPlainTextWithOneOkButton)
{
    widgettest::ensureApplication();
    QWidget window;
    // A message that would be markup if it were read as rich text.
    const QString message = QStringLiteral("Could not read <b>/data/study 1</b>.json");
    QPointer<QMessageBox> alert = studyManagementAlert(message, &window);
    ASSERT_FALSE(alert.isNull());
    EXPECT_EQ(alert->windowTitle(), "Study Management");
    EXPECT_EQ(alert->text(), message);
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    // The box shows its text through a child label, so the format is checked there as well; if no
    // label carries the exact message, this stays false.
    bool shownVerbatim = false;
    for (const QLabel *label : alert->findChildren<QLabel *>())
        if (label->text() == message)
            shownVerbatim = label->textFormat() == Qt::PlainText;
    EXPECT_TRUE(shownVerbatim);
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons().front()->text(), "OK");

    alert->show();
    QSignalSpy finished(alert.data(), &QDialog::finished);
    alert->buttons().front()->click();
    EXPECT_EQ(finished.count(), 1);
    // A deferred delete waits for an event loop and none runs here, so it is delivered by hand;
    // the QPointer then turns null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alert.isNull()) << "the alert goes away with its answer";
}
