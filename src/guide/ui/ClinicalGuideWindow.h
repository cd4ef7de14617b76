#pragma once

// The one user-guide window of the process. Nothing is built until the first
// show; closing the window only hides it, so the next show brings back the
// same search, selection and open chapters. Its frame is kept in the user
// defaults under "Clinical User Guide".

#include "guide/ManualChapter.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

class ClinicalGuide;
class UserDefaults;

class ClinicalGuideWindow
{
public:
    static constexpr const char *frameKey = "Clinical User Guide";
    static constexpr int defaultWidth = 990;
    static constexpr int defaultHeight = 700;
    static constexpr int minimumWidth = 760;
    static constexpr int minimumHeight = 480;

    // The document and the store of the window's frame; both are kept.
    ClinicalGuideWindow(std::vector<ManualChapter> chapters, UserDefaults &defaults);
    ~ClinicalGuideWindow();
    ClinicalGuideWindow(const ClinicalGuideWindow &) = delete;
    ClinicalGuideWindow &operator=(const ClinicalGuideWindow &) = delete;

    // Creates the window on first use (at its saved frame, else 990 × 700 in
    // the middle of the screen); restores it when minimised, raises and
    // activates it.
    void show();

    // Nothing before the first show.
    QWidget *window() const { return window_; }
    ClinicalGuide *guide() const { return guide_; }

    // The product's name and " User Manual".
    static QString title();

private:
    void create();

    std::vector<ManualChapter> chapters_;
    UserDefaults &defaults_;
    QPointer<QWidget> window_;
    ClinicalGuide *guide_ = nullptr;
};
