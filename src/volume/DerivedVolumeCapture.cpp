/*
 * Passes a volume's study, frame and centre-point metadata on to DerivedCapture::rendered().
 */
#include "volume/DerivedVolumeCapture.h"

#include "volume/Volume.h"

DerivedCapture derivedCapture(const Volume &volume)
{
    return DerivedCapture::rendered(volume.study, volume.frame, volume.clinicalMetadata(volume.center()));
}
