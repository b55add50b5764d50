#include "base/3d/densitymap/DensityMapScriptRegistration.h"

// The density-map script layer (its classes, functions and constant tables) is not part of this
// build yet; the engine registration already calls this place, so that adding the layer needs no
// change there.
void DensityMapScriptRegistration() {}
