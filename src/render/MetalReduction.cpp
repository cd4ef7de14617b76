#include "render/MetalReduction.h"

MetalReduction::MetalReduction(QObject *parent) : QObject(parent) {}
