#pragma once
// Where the Windows folders of the system live on Linux (XDG base directories and user dirs), the
// running program's own file, and the game installation that Windows finds in the registry.
// Outputs carry no trailing "/" unless they are the root.
#include <string>

namespace platform
{
// The running program's file (/proc/self/exe).
bool getExecutablePath(std::string& out);
bool getWorkingFolder(std::string& out);
// $XDG_DATA_HOME or ~/.local/share; create makes it when missing.
bool getLocalApplicationDataFolder(std::string& out, bool create);
// $XDG_CONFIG_HOME or ~/.config.
bool getRoamingSettingsFolder(std::string& out, bool create);
// $TMPDIR or /tmp.
bool getTempFolder(std::string& out);
// XDG_DOCUMENTS_DIR of the user-dirs file (what xdg-user-dir DOCUMENTS answers), else ~/Documents.
bool getDocumentsFolder(std::string& out, bool create);
// The game's installation folder: the environment variable TILLWRIGHT2025_INSTALL_LOCATION, else
// the store's library entry for the game's application id when the build sets one. Absent means
// "not installed".
bool getGameInstallLocation(std::string& out);
// Makes the folder and every missing parent (mkdir -p); true when the folder exists afterwards.
bool createFolders(const std::string& path);
}
