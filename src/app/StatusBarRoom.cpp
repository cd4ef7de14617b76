#include "app/StatusBarRoom.h"

#include <algorithm>

StatusBarRoom::Fit StatusBarRoom::fit(int available) const
{
    if (database + steady + readout + message + activity <= available)
        return {false, message, activity, true};
    const int left = available - databaseSymbol - steady - readout;
    if (left < 0)
        return {true, 0, 0, false};
    if (message + activity <= left)
        return {true, message, activity, true};
    // The shorter one whole when it needs no more than half, the other the rest.
    const int half = left / 2;
    if (message <= half)
        return {true, message, left - message, true};
    if (activity <= half)
        return {true, left - activity, activity, true};
    return {true, half, left - half, true};
}
