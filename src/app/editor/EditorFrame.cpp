#include "app/editor/EditorFrame.h"

#include "app/editor/EditorApplication.h"
#include "base/misc/TextTranslator.h"

EditorFrame::EditorFrame(EditorApplication* application, wxWindow* parent, wxWindowID id,
                         const std::string& programFolder, const std::string& profileFolder,
                         const std::string& sceneFile, const std::string& scriptCode, const std::string& shaderFolder,
                         bool suppressChangelog)
    : wxFrame(parent, id, wxString::FromUTF8(TextTranslator::getInstance().translate("Starting...")),
              wxDefaultPosition, wxSize(800, 600)),
      application(application), programFolder(programFolder), profileFolder(profileFolder), sceneFile(sceneFile),
      scriptCode(scriptCode), shaderFolder(shaderFolder), suppressChangelog(suppressChangelog)
{
}

const std::string& EditorFrame::getConfigXmlPath() const
{
    return application->getConfigPath();
}
