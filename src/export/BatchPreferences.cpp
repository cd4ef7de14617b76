/*
 * Turns the station's configuration into a new workspace's export defaults, replacing an
 * unrecognised format name with DICOM.
 */
#include "export/BatchPreferences.h"

#include "preferences/StationConfiguration.h"

BatchFormat batchFormatOrDicom(QStringView text)
{
    return fromRawValue<BatchFormat>(text).value_or(BatchFormat::dicom);
}

BatchPreferences BatchPreferences::fromStation(const StationConfiguration &station)
{
    // Thickness and name pattern keep the struct's defaults.
    BatchPreferences preferences;
    preferences.format = batchFormatOrDicom(station.format);
    preferences.overlays = station.burn;
    return preferences;
}
