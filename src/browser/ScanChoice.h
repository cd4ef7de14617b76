#pragma once

// One acquisition of one browser study: what a comparison row, the scan
// badge and a launched pair choose between.

#include "browser/BrowserStudy.h"

#include <QString>

struct ScanChoice {
    BrowserStudy study;
    BrowserAcquisition acquisition;

    // "<study id>|<acquisition id>"
    QString id() const;
    QString label() const;
};
