#pragma once

// The launcher's DICOM export: plain or anonymised, of whole studies or of
// one series of one study. The anonymised road first asks the administrator
// check ("Anonymize selected studies"); a refusal ends it without a word.
// Then the destination panel (for two or more studies with the choice of a
// ZIP archive), and the copying on the pool while the launcher is busy, with
// progress and a stop. The outcome is one sentence in the status line:
// "Exported to " and the name of what was created, "Export cancelled.", or
// the failure's text. Main thread.

#include "catalog/SeriesIndex.h"
#include "catalog/StudyRecord.h"
#include "dicom/Tags.h"
#include "export/StudyExport.h"
#include "preferences/StationConfiguration.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

class LauncherState;

struct ExportDestination {
    QString folder;
    // A ZIP archive of the patient folders instead of the folders.
    bool archive = false;
};

// The folder panel of an export; the application's dialog or a test's script.
class ExportDestinationChooser
{
public:
    struct Request {
        // Where the panel starts; its own default when none.
        std::optional<QString> startFolder;
        // Offer "Patient folders" / "ZIP archive of patient folders".
        bool offerArchive = false;
    };
    virtual ~ExportDestinationChooser() = default;
    // Modal; nothing when the user cancelled.
    virtual std::optional<ExportDestination> choose(const Request &request) = 0;
};

// Asks whether the user may go on; the answer arrives on the context's
// thread, and not at all once the context is gone.
using AdministratorCheck =
    std::function<void(const QString &reason, QObject *context, std::function<void(bool)> answer)>;

using StudyExporter = std::function<QString(
    const std::vector<StudyRecord> &records, const QString &destination, const std::set<Tag> &tags,
    const std::optional<SeriesIndex> &series, bool archive, std::stop_token stop,
    const DatabaseFiles::ExportProgressReport &progress)>;

class ExportRoad final : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *anonymizeReason = "Anonymize selected studies";

    struct Seams {
        std::shared_ptr<ExportDestinationChooser> chooser;
        // Empty: every anonymised export is refused.
        AdministratorCheck authenticate;
        // Empty: DatabaseFiles::exportStudies.
        StudyExporter exporter;
        // Empty: StationPreferences::current().
        std::function<StationConfiguration()> configuration;
    };

    ExportRoad(LauncherState &state, Seams seams, QObject *parent = nullptr);
    ~ExportRoad() override;

    // Whether the panel can be shown at all.
    bool available() const { return seams_.chooser != nullptr; }

    void exportDICOM(bool anonymized, const std::vector<StudyRecord> &studies,
                     const std::optional<SeriesIndex> &series);
    void exportAnonymized(const std::vector<StudyRecord> &studies, const std::optional<SeriesIndex> &series);

    // The names of the profile that the table knows, as tags; others are skipped.
    static std::set<Tag> strippedTags(const std::set<QString> &stripped);

    bool running() const { return running_; }
    DatabaseFiles::ExportProgress progress() const;
    void cancel();

Q_SIGNALS:
    void runningChanged();
    void progressChanged();

private:
    struct Shared {
        std::atomic<int> done{0};
        std::atomic<int> total{0};
        std::stop_source stop;
    };

    LauncherState &state_;
    Seams seams_;
    bool running_ = false;
    std::shared_ptr<Shared> shared_;
};
