/*
 * The application is never deleted, and argc and argv are static because Qt keeps referring to
 * them.
 */
#include "support/TestApplication.h"

#include <QCoreApplication>

namespace dicomtest {

void ensureCoreApplication()
{
    static int argc = 1;
    static char name[] = "tests";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

} // namespace dicomtest
