#pragma once
// The editor's own script functions, registered in the engine's script system next to the engine's
// functions when the engine starts and again whenever the script environment is rebuilt.

// Nothing happens without a script system.
void registerEditorScriptFunctions();
