#pragma once

// The Database & Storage page's rules: the database folder (moving the
// catalogue there), revealing it, the study count and the disk usage, the
// retention setting, rebuilding the index and clearing the launcher's
// thumbnails. Results and failures go to the form's alert.
//
// The usage is computed on the pool at once and then every interval while
// the page is shown, and at once again whenever the database folder or the
// number of studies changes; the last text stays meanwhile (it lives in the
// form). A result is applied only while the page exists and shows, and only
// when the folder and the count are still those it was computed for.
//
// Moving the folder runs on the main thread, as the database's own move does:
// no change can slip into the catalogue while it is copied. A rebuild's end
// reaches the form only while the form exists; a closed window lets the
// rebuild finish in the database. Main thread only.

#include "settings/PreferencesForm.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

class DesktopOpener;
class LauncherThumbnailCache;
class StudyDatabase;

class StoragePage final : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *databaseTitle = "Local DICOM database";
    static constexpr const char *maintenanceTitle = "Maintenance";
    static constexpr const char *folderCaption =
        "Choosing an empty folder copies the catalog, annotations, and reports. Existing images stay at their "
        "indexed paths.";
    static constexpr const char *revealTitle = "Reveal in Finder"; // shown through platformText
    static constexpr const char *cleanupLabel = "Auto-cleanup";
    static constexpr const char *cleanupCaption =
        "Retention is counted from import. Cleanup removes expired database entries and their managed copies.";
    static constexpr const char *rebuildTitle = "Rebuild Database Index";
    static constexpr const char *rebuildingTitle = "Rebuilding\u2026";
    static constexpr const char *clearTitle = "Clear Thumbnail Cache";
    static constexpr const char *rebuiltMessage = "Index rebuilt.";
    static constexpr const char *clearedMessage = "Thumbnail cache cleared.";
    static constexpr std::chrono::milliseconds usageInterval{10000};

    // Computes the usage text of a folder; runs on the pool.
    using UsageFunction = std::function<QString(const QString &folder)>;

    struct Services {
        StudyDatabase &database;
        LauncherThumbnailCache &thumbnails;
        DesktopOpener &opener;
        UsageFunction usage;
        std::chrono::milliseconds interval = usageInterval;
    };

    // Everything must outlive the page.
    StoragePage(PreferencesForm &form, Services services, QObject *parent = nullptr);

    // "Never", "30 Days", "90 Days", "1 Year".
    static const std::vector<QString> &cleanupChoices();

    QString folderText() const;
    // "2 studies", "1 studies": the top-level studies of the worklist.
    QString studyCountText() const;
    const QString &usage() const { return form_.usage(); }
    QString rebuildButtonTitle() const;
    bool rebuildEnabled() const;

    // Moves the database to the folder, then stores the folder; a failure
    // goes to the alert and leaves the database and the path unchanged.
    void chooseFolder(const QString &folder);
    // Asks the file manager to show the database folder.
    bool reveal();
    void rebuild();
    void clearThumbnails();

    // The usage runs only while the page shows.
    void setShown(bool shown);
    bool shown() const { return shown_; }

Q_SIGNALS:
    // Something the page shows changed (count, usage, rebuild state).
    void changed();

private:
    QString identity() const;
    void identityMayHaveChanged();
    void computeUsage();

    PreferencesForm &form_;
    Services services_;
    QTimer timer_;
    QString identity_;
    bool shown_ = false;
};
