#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Lower-case hexadecimal SHA-256, used for folder names of managed storage and
// of the annotation store.
QString sha256Hex(QByteArrayView bytes);
QString sha256Hex(const QString &text); // of the text's UTF-8 bytes

// The folder of the database folder that holds every study's annotation
// files and saved workspace.
inline constexpr char annotationsFolderName[] = "Annotations Ovira";
