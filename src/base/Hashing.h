#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

// Lower-case hexadecimal SHA-256, used for folder names of managed storage and
// of the annotation store.
QString sha256Hex(QByteArrayView bytes);
QString sha256Hex(const QString &text); // of the text's UTF-8 bytes

// The bytes of a digest, each as two lower-case hexadecimal digits in digest
// order; sha256Hex is these pairs joined without a separator. Readers of the
// annotation folders hash study keys with it.
QStringList hexPairs(QByteArrayView digest);

// The folder of the database folder that holds every study's annotation
// files and saved workspace.
inline constexpr char annotationsFolderName[] = "Annotations Ovira";
