#pragma once
// The settings file crashReporter.xml in "Vantor Crash Reporter/" below the local application-data
// folder. A new installation gets a file with the one user key (crashReporter.autoSubmit = false);
// the addresses of the crash service and its token are further keys an installation adds.
#include <string>

class DomXMLFile;
struct CrashServiceSettings;

// The text of a new settings file, four lines.
extern const char* const CRASH_REPORTER_DEFAULT_SETTINGS;

// The settings folder, ending in "/", created when missing. False when there is no local
// application-data folder or the folder cannot be made.
bool getSettingsFolder(std::string& out);
// True when crashReporter.autoSubmit reads "true" in any letter case.
bool readAutoSubmit(DomXMLFile& document);
// The service keys: crashReporter.ingressAddress, crashReporter.inHouseAddress,
// crashReporter.accessToken and crashReporter.inHouseMode ("true" in any case enables it).
void readServiceSettings(DomXMLFile& document, CrashServiceSettings& out);
// Loads the file again and stores crashReporter.autoSubmit = "true". False when it cannot be loaded or saved.
bool storeAutoSubmit(const std::string& settingsPath);
