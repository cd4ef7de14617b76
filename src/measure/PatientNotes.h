#pragma once

// The study-wide register of marks, shared by the workspaces of one window
// (the main workspace, its grid slots and rows, the oblique tab). Each
// workspace keeps its own mark list and hands every change of it to sync();
// the notes keep the marks that matter across views: annotations, arrows on
// slices, marks on emission data and marks on planar detector views. Views
// read them to show those marks elsewhere, to put the hottest point of every
// emission region on projections and to know which mark the functional
// readout is for. The notes also own the study's annotation files.
//
// Owners are the workspaces, held weakly and compared by identity: an entry
// of a closed workspace stays but no longer counts as a region entry.
//
// Main thread only. Every assignment of a published property (the
// selection, the live maxima, the entries) emits its signal once, also when
// the value is unchanged; nextOrder is not published.

#include "base/Vec3.h"
#include "measure/ImageMeasurement.h"
#include "measure/StudyAnnotations.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

class PatientNotes final : public QObject
{
    Q_OBJECT

public:
    // The mark chosen for the functional (emission) readout.
    struct Selection {
        QPointer<QObject> owner; // the workspace that made the selection
        QUuid id;                // the mark
        QUuid volumeID;          // the volume the readout is for

        friend bool operator==(const Selection &a, const Selection &b)
        {
            return a.owner.data() == b.owner.data() && a.id == b.id && a.volumeID == b.volumeID;
        }
    };

    // A noted mark as last synchronised and its place in the order of noting.
    struct Entry {
        QPointer<QObject> owner; // the workspace whose list holds the mark
        ImageMeasurement mark;
        std::int64_t order = 0; // unique among the entries, increasing

        friend bool operator==(const Entry &a, const Entry &b)
        {
            return a.owner.data() == b.owner.data() && a.mark == b.mark && a.order == b.order;
        }
    };

    // The hottest point found by the latest statistics task of a mark.
    struct LiveMaximum {
        QUuid source;              // the emission volume the statistics ran on
        std::optional<Vec3> point; // none when the statistics found no voxel

        friend bool operator==(const LiveMaximum &, const LiveMaximum &) = default;
    };

    explicit PatientNotes(QObject *parent = nullptr);

    // The study's annotation store, configured by the window that opens it.
    StudyAnnotations annotationFiles;

    const std::optional<Selection> &functionalSelection() const { return functionalSelection_; }
    void setFunctionalSelection(std::optional<Selection> selection);

    // The order the next new entry receives; never decreases.
    std::int64_t nextOrder() const { return nextOrder_; }

    const std::map<QUuid, LiveMaximum> &liveMaxima() const { return liveMaxima_; }
    void setLiveMaxima(std::map<QUuid, LiveMaximum> maxima);

    const std::map<QUuid, Entry> &entries() const { return entries_; }
    void setEntries(std::map<QUuid, Entry> entries);

    // Whether a mark belongs in the notes.
    static bool isNoted(const ImageMeasurement &mark);

    // A workspace's mark list before and after a change. Marks that left the
    // list lose the entry this owner held; marks in the list are entered under
    // this owner, keeping the order of an entry they already had (also one of
    // another workspace) or taking the next order. Publishes the entries once,
    // and not at all when neither list holds a noted mark.
    void sync(const std::vector<ImageMeasurement> &previous, const std::vector<ImageMeasurement> &current,
              QObject *owner);

    // The region marks on an emission volume whose owner is alive, by order.
    std::vector<Entry> regionEntries(const QUuid &volume) const;
    // The hottest point of each region on an emission volume: the stored
    // statistics' point, replaced or hidden by a live maximum of the same mark;
    // a live maximum may add a mark without an entry. In no particular order.
    std::vector<Vec3> maximumPoints(const QUuid &volume) const;

    // Empties the entries and clears the selection (two publications); the
    // numbering continues where it was.
    void clear();

Q_SIGNALS:
    void functionalSelectionChanged();
    void liveMaximaChanged();
    void entriesChanged();

private:
    std::optional<Selection> functionalSelection_;
    std::int64_t nextOrder_ = 0;
    std::map<QUuid, LiveMaximum> liveMaxima_;
    std::map<QUuid, Entry> entries_;
};
