#pragma once
// The density-map share of the engine script API: its script classes and constant tables are
// registered into the current script system by this one operation, which the engine's script
// registration calls as its last step every time a script system is set up.

void DensityMapScriptRegistration();
