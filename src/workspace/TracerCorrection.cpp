/*
 * Applies an edited tracer administration to the given volume and to the study's other volumes
 * that share its original documentation. The edit is validated first, then the affected volumes
 * are gathered from the owning workspace, and one multiplier serves them all. Each volume is saved
 * and updated before the workspace tree is told of the change.
 */
#include "workspace/Workspace.h"

#include "base/ImportError.h"
#include "volume/SUVNormalizations.h"
#include "volume/TracerCalibration.h"
#include "volume/Volume.h"

#include <set>

void Workspace::applyTracerAdministration(TracerField field, const QString &text, const QString &doseUnit,
                                          const std::shared_ptr<Volume> &volume)
{
    const std::shared_ptr<TracerCalibration> calibration = volume ? volume->tracerCalibration : nullptr;
    if (!calibration)
        throw ImportError(QStringLiteral("A single documented tracer administration is required."));
    // Everything that can refuse the edit runs before anything changes.
    const TracerAdministration edited = calibration->current().edited(field, text, doseUnit);

    Workspace &studyOwner = marks().annotationOwner ? *marks().annotationOwner : *this;
    // Volumes of the same study documented with the same administration:
    // reconstructions of one injection, never another injection's PET.
    std::vector<std::shared_ptr<Volume>> affected;
    const auto consider = [&](const std::shared_ptr<Volume> &candidate) {
        if (candidate && candidate->study == volume->study && candidate->tracerCalibration
            && candidate->tracerCalibration->original == calibration->original)
            affected.push_back(candidate);
    };
    consider(volume);
    for (const std::shared_ptr<Volume> &candidate : studyOwner.volumes())
        consider(candidate);

    // Measured from the original administration, not the previous edit, so repeated edits do not
    // compound. It stays 1 when no affected volume has a known SUV unit.
    float multiplier = 1;
    for (const std::shared_ptr<Volume> &candidate : affected)
        if (isKnownSUVNormalization(candidate->unit)) {
            multiplier = edited.multiplier(calibration->original);
            break;
        }

    std::set<QUuid> handled;
    for (const std::shared_ptr<Volume> &target : affected) {
        // The given volume is usually gathered twice, directly and from the owner's list; its id
        // lets it through once.
        if (!handled.insert(target->id).second)
            continue;
        // Saving comes first, so a throw here leaves this target's calibration unchanged.
        studyOwner.marks().patientNotes->annotationFiles.saveTracer(calibration->original, edited, *target);
        target->tracerCalibration->update(edited, multiplier);
    }

    for (Workspace *workspace : studyOwner.workspaceTree())
        workspace->announceChange();
}
