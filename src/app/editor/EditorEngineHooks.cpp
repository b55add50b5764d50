#include "app/editor/EditorEngineHooks.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include "base/io/DomXMLFile.h"
#include "base/io/net/MasterServerManager.h"
#include "base/io/net/NetworkManager.h"
#include "base/io/net/WebSiteAddresses.h"
#include "app/editor/EditorStartup.h"
#include "base/platform/PlatformClipboard.h"

namespace editor_engine_hooks_detail
{
std::string readSetting(DomXMLFile& settings, const char* key)
{
    const char* value = settings.isLoaded() ? settings.getValue(key, false) : nullptr;
    return value != nullptr ? value : "";
}
}

bool readEditorClipboardText(std::u16string& text)
{
    text.clear();
    wxClipboard* clipboard = wxTheClipboard;
    if (clipboard == nullptr)
        return false;
    // Scripts read what the user copied (Ctrl+C), not the last selection.
    clipboard->UsePrimarySelection(false);
    if (!clipboard->Open())
        return false;
    bool found = false;
    if (clipboard->IsSupported(wxDF_UNICODETEXT))
    {
        wxTextDataObject data;
        if (clipboard->GetData(data))
        {
            // wxString holds whole code points here; the engine takes UTF-16 units.
            const wxString value = data.GetText();
            for (wxString::const_iterator it = value.begin(); it != value.end(); ++it)
            {
                const uint32_t codePoint = static_cast<uint32_t>((*it).GetValue());
                if (codePoint >= 0x10000 && codePoint <= 0x10FFFF)
                {
                    text.push_back(static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10)));
                    text.push_back(static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF)));
                }
                else
                {
                    text.push_back(static_cast<char16_t>(codePoint));
                }
            }
            found = true;
        }
    }
    clipboard->Close();
    return found;
}

std::string webApiBaseAddressOf(const std::string& portalHost)
{
    return portalHost.empty() ? std::string() : "https://" + portalHost + "/";
}

void installEditorEngineHooks(DomXMLFile& settings)
{
    using namespace editor_engine_hooks_detail;
    platform::setClipboardTextProvider(&readEditorClipboardText);
    WebSiteAddresses& addresses = WebSiteAddresses::getInstance();
    addresses.siteBaseAddress = readSetting(settings, SETTING_SITE_ADDRESS);
    addresses.savegameUploadAddressPrefix = readSetting(settings, SETTING_SAVEGAME_UPLOAD_ADDRESS);
    addresses.uploadReferer = readSetting(settings, SETTING_UPLOAD_REFERER);
    addresses.webApiBaseAddress = webApiBaseAddressOf(readSetting(settings, SETTING_PORTAL_HOST));
    const std::string listKey = readSetting(settings, SETTING_MOD_LIST_KEY);
    if (!listKey.empty())
        addresses.modListKey = listKey;
    addresses.ratingServiceAddress = readSetting(settings, SETTING_RATING_SERVICE_ADDRESS);
    addresses.ratingSigningSuffix = readSetting(settings, SETTING_RATING_SIGNING_SUFFIX);
    addresses.recommenderServiceAddress = readSetting(settings, SETTING_RECOMMENDER_SERVICE_ADDRESS);
    addresses.recommenderSigningSuffix = readSetting(settings, SETTING_RECOMMENDER_SIGNING_SUFFIX);
    NetworkManager::setServerKeySettings(readSetting(settings, SETTING_SERVER_PUBLIC_KEY),
                                         readSetting(settings, SETTING_SERVER_PRIVATE_KEY_FILE));
    MasterServerManager::setDeploymentSettings(readSetting(settings, SETTING_MASTER_SERVER_HOST_1),
                                               readSetting(settings, SETTING_MASTER_SERVER_HOST_2),
                                               readSetting(settings, SETTING_BACK_SERVER_PUBLIC_KEY));
}
