#pragma once

// How the items of an open study's status bar share its width. The
// radiopharmaceutical strip, Close Study, the copy link, the alignment, the
// import notices and the cursor readout never give way: they are what the
// reader reads and acts on. When the bar is short of room, "Study Database"
// shows its symbol alone (its name stays its tooltip), then the snapshot
// message and the activity line share what is left, each shortened to its
// share with an ellipsis, the whole text in its tooltip, and last the cursor
// readout makes way, when even that does not leave room for the rest.

struct StatusBarRoom {
    // Widths in points, spacing included, 0 for an item not shown; the
    // readout is not part of the steady width.
    int database = 0;       // "Study Database" with its symbol
    int databaseSymbol = 0; // the symbol alone
    int steady = 0;         // everything that never gives way, and the bar's padding
    int message = 0;        // the snapshot message
    int activity = 0;       // the activity line
    int readout = 0;        // the cursor readout

    struct Fit {
        bool databaseSymbolOnly = false;
        int message = 0; // the width each is given
        int activity = 0;
        bool readoutShown = true;
        friend bool operator==(const Fit &, const Fit &) = default;
    };
    Fit fit(int available) const;
};
