/*
 * Holds the process's one set of services, made on first use.
 */
#include "launcher/LauncherServices.h"

LauncherServices &LauncherServices::standard()
{
    static LauncherServices services;
    return services;
}
