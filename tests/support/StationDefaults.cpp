/*
 * Sets up the application and the temporary store once, inside a static initialiser, but resets
 * the configuration on every call, so changes made by an earlier test do not carry over.
 */
#include "support/StationDefaults.h"

#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "support/TestApplication.h"

#include <QTemporaryDir>

namespace dicomtest {

void useStationDefaults()
{
    static const bool ready = [] {
        ensureCoreApplication();
        static QTemporaryDir store;
        UserDefaults::useFileForStandard(store.filePath(QStringLiteral("standard.ini")));
        return true;
    }();
    Q_UNUSED(ready);
    StationPreferences::shared().setConfiguration(StationConfiguration::defaults());
}

} // namespace dicomtest
