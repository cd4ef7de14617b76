#pragma once

// The red line under a launcher sheet's form that tells why a save failed:
// plain text, wrapped, hidden until a failure shows.

#include <QColor>
#include <QLabel>
#include <QPalette>

inline QLabel *sheetMessageLabel(const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0xD7, 0x26, 0x1E));
    label->setPalette(palette);
    label->hide();
    return label;
}
