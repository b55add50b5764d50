#pragma once
// What the editor hands to the engine's hooks at start-up: the clipboard provider over the
// toolkit's clipboard, and the web-service addresses and multiplayer key settings of the settings file.
#include <string>

class DomXMLFile;

// Settings keys of the web-service addresses (all empty by default: nothing is opened or sent).
constexpr const char* SETTING_SITE_ADDRESS = "editor.webservices#site_address";
constexpr const char* SETTING_SAVEGAME_UPLOAD_ADDRESS = "editor.webservices#savegame_upload_address";
constexpr const char* SETTING_UPLOAD_REFERER = "editor.webservices#upload_referer";
// The mod portal's services: the key of the encrypted mod list (the built-in default when empty),
// the rating and recommender services' base addresses and the suffixes that sign their requests.
constexpr const char* SETTING_MOD_LIST_KEY = "editor.webservices#mod_list_key";
constexpr const char* SETTING_RATING_SERVICE_ADDRESS = "editor.webservices#rating_service_address";
constexpr const char* SETTING_RATING_SIGNING_SUFFIX = "editor.webservices#rating_signing_suffix";
constexpr const char* SETTING_RECOMMENDER_SERVICE_ADDRESS = "editor.webservices#recommender_service_address";
constexpr const char* SETTING_RECOMMENDER_SIGNING_SUFFIX = "editor.webservices#recommender_signing_suffix";
// The multiplayer server key pair: the public key as 128 hex digits and the file holding the
// private key (readable by its owner only).
constexpr const char* SETTING_SERVER_PUBLIC_KEY = "editor.multiplayer#server_public_key";
constexpr const char* SETTING_SERVER_PRIVATE_KEY_FILE = "editor.multiplayer#server_private_key_file";
// The master-server service of a deployment: its two host names and the back servers' public key
// (128 hex digits). Empty by default: no connection is attempted.
constexpr const char* SETTING_MASTER_SERVER_HOST_1 = "editor.multiplayer#master_server_host_1";
constexpr const char* SETTING_MASTER_SERVER_HOST_2 = "editor.multiplayer#master_server_host_2";
constexpr const char* SETTING_BACK_SERVER_PUBLIC_KEY = "editor.multiplayer#back_server_public_key";

// Installs the clipboard provider and copies the addresses from the loaded settings (a settings
// file that did not load leaves them empty).
void installEditorEngineHooks(DomXMLFile& settings);
// The web API base address that a portal host names ("https://<host>/"); empty for no host.
std::string webApiBaseAddressOf(const std::string& portalHost);

// The clipboard provider: the text of the CLIPBOARD selection as UTF-16; false when it holds no
// text. Needs the toolkit to be initialised.
bool readEditorClipboardText(std::u16string& text);
