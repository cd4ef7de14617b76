#pragma once

// The UIDs this program writes into DICOM files: the check that a text is one,
// and the two ways it makes them from 128 bits ("2.25." + their decimal value).

#include <QString>

#include <array>
#include <cstdint>

// A UID of digits and dots, at most 64 characters, no empty component and no
// leading zero in a component of more than one digit.
bool isValidUID(const QString &text);

// "2.25." + the 16 bytes, first byte most significant, as one unsigned
// decimal number without leading zeros.
QString uidFromBytes(const std::array<std::uint8_t, 16> &bytes);

// A new UID from a random UUID.
QString randomUID();

// The Study Instance UID written for a catalogued study: its identifier when
// that is a valid UID, else the UID of the first 16 bytes of the SHA-256 of
// the identifier, so that a folder path never ends up in a UID and every file
// written for the study agrees.
QString exportStudyUID(const QString &studyID);
