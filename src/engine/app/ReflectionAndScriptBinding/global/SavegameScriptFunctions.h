#pragma once
// What the savegame script functions keep between calls: the cloud-error callback that scripts set.

namespace SavegameScriptFunctions
{
// Drops the stored cloud-error callback (its target's reference goes with it). The engine calls it
// at shut-down while the script system still exists.
void releaseScriptCallbacks();
}
