#pragma once
// Hands the master-server client's results to the scripts and lets it read and change the remote
// script debugger's state. The engine installs it at start-up.

// Makes the engine's sink and debugger control the ones every master-server client starts with.
void installMasterServerBridge();
