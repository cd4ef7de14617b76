/*
 * Gates cine steps by elapsed time: at 25 fps the gap is 37 ms.
 */
#include "app/CineTick.h"

bool CineTick::tick(double nowSeconds, long long fps)
{
    if (fps < 1)
        return false;
    const double interval = 1.0 / double(fps) - 0.003;
    if (lastStep_ && nowSeconds - *lastStep_ < interval)
        return false;
    lastStep_ = nowSeconds;
    return true;
}
