#pragma once

namespace dicomtest {

// The process's core application, the user defaults in a temporary file (so
// that the shared preferences never touch the user's own) and the station
// preferences at their defaults, for a model test that makes a workspace.
void useStationDefaults();

} // namespace dicomtest
