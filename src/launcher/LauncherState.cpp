/*
 * Builds the parts of one launcher screen and keeps what they share: whether commands are taken,
 * and which sheet title is set.
 */
#include "launcher/LauncherState.h"

#include "launcher/LauncherAlbumTabs.h"
#include "launcher/LauncherDeleting.h"
#include "launcher/LauncherEditing.h"
#include "launcher/LauncherLaunching.h"
#include "launcher/LauncherListing.h"
#include "launcher/LauncherMerging.h"
#include "launcher/LauncherStatus.h"
#include "workspace/Workspace.h"

// Each part receives the state while later parts are still null, so its constructor must not reach
// for them.
LauncherState::LauncherState(Workspace &workspace, StudyDatabase &database, StudyFilters &filters, QString &albumKey,
                             DefaultsFlag &byName, QObject *parent)
    : QObject(parent), workspace_(workspace), database_(database), status_(std::make_unique<LauncherStatus>()),
      listing_(std::make_unique<LauncherListing>(*this, filters, byName)),
      albums_(std::make_unique<LauncherAlbumTabs>(*this, albumKey)), editing_(std::make_unique<LauncherEditing>(*this)),
      deleting_(std::make_unique<LauncherDeleting>(*this)), merging_(std::make_unique<LauncherMerging>(*this)),
      launching_(std::make_unique<LauncherLaunching>(*this))
{
}

// Defined here because destroying the parts needs their full types, which the header only
// declares.
LauncherState::~LauncherState() = default;

bool LauncherState::armed() const
{
    return !status_->busy() && !workspace_.studies().loading();
}

void LauncherState::setSheet(const std::optional<QString> &sheet)
{
    // Setting the same title again sends no signal.
    if (sheet == sheet_)
        return;
    sheet_ = sheet;
    Q_EMIT sheetChanged();
}
