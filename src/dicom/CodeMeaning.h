#pragma once

// Code meanings of coded DICOM terms mark superscripts between carets: the
// radionuclide "^18^Fluorine", the pharmaceutical "Fludeoxyglucose F^18^".
// Shown to a reader, the marked digits and signs become superscripts
// ("¹⁸Fluorine"); any other marked text keeps its characters without the
// carets, and a caret that opens no pair stays as it is.

#include <QString>

QString shownCodeMeaning(const QString &meaning);
