#pragma once

namespace dicomtest {

// Creates the process's QCoreApplication once and keeps it for the whole test
// run. Results of background work arrive through its event loop; destroying
// it between tests would also delete Qt's global thread pool under the tests
// that run after.
void ensureCoreApplication();

} // namespace dicomtest
