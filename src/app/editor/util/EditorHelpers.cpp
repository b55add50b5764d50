#include "app/editor/util/EditorHelpers.h"

#include <cstdio>

// The generic box's header needs the toolkit's message box declarations first.
#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>
#include <wx/settings.h>

#include "base/io/FileManager.h"
#include "base/io/FileSystemUtil.h"
#include "base/io/NativeFile.h"
#include "base/io/SystemQueries.h"
#include "base/misc/TextTranslator.h"

namespace editor_helpers_detail
{
constexpr double FONT_SIZE_FACTORS[] = {1.0, 1.16, 1.2, 1.5};

const char* tr(const char* text)
{
    return TextTranslator::getInstance().translate(text);
}

// A modal box without an owner. The generic dialog behaves the same on every desktop.
void showBox(const char* caption, const char* text, long icon)
{
    wxGenericMessageDialog dialog(nullptr, wxString::FromUTF8(tr(text)), wxString::FromUTF8(tr(caption)),
                                  wxOK | icon | wxCENTRE);
    dialog.ShowModal();
}

bool isContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}
} // namespace editor_helpers_detail

namespace ehd = editor_helpers_detail;

wxFontInfo EditorUtil::makeFontInfo(uint32_t style, uint32_t sizeStep)
{
    const double factor = ehd::FONT_SIZE_FACTORS[sizeStep < 4 ? sizeStep : 0];
    const int pointSize = wxRound(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetPointSize() * factor);
    wxFontInfo info(pointSize);
    info.Family((style & FONT_FIXED_PITCH) != 0 ? wxFONTFAMILY_MODERN : wxFONTFAMILY_SWISS);
    info.Weight((style & FONT_BOLD) != 0 ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
    if ((style & FONT_ITALIC) != 0)
        info.Italic();
    return info;
}

std::string EditorUtil::shortenText(const std::string& text, int maximum, bool keepEnd)
{
    const int64_t length = static_cast<int64_t>(text.size());
    if (length <= static_cast<int64_t>(maximum) + 3)
        return text;
    const size_t keep = maximum > 3 ? static_cast<size_t>(maximum - 3) : 0;
    if (!keepEnd)
    {
        // Back to the start of the character the cut would split.
        size_t cut = keep;
        while (cut > 0 && ehd::isContinuationByte(text[cut]))
            --cut;
        return text.substr(0, cut) + "...";
    }
    size_t from = text.size() - keep;
    while (from < text.size() && ehd::isContinuationByte(text[from]))
        ++from;
    return "..." + text.substr(from);
}

bool EditorUtil::checkGameInstalled(const std::string& gameInstallationPath)
{
    if (!gameInstallationPath.empty())
        return true;
    char text[1024];
    std::snprintf(text, sizeof(text),
                  ehd::tr("Missing game installation. Please make sure game %s is installed and verify Editor preferences."),
                  "Tillwright 25");
    wxGenericMessageDialog dialog(nullptr, wxString::FromUTF8(text), wxString::FromUTF8(ehd::tr("Game not installed")),
                                  wxOK | wxICON_WARNING | wxCENTRE);
    dialog.ShowModal();
    return false;
}

std::string EditorUtil::getSoundFileFilter()
{
    char filter[1024];
    std::snprintf(filter, sizeof(filter),
                  "%s (*.wav;*.qls;*.ogg;*.mp3)|*.wav;*.qls;*.ogg;*.mp3|%s (*.wav)|*.wav|%s (*.qls)|*.qls|%s "
                  "(*.ogg)|*.ogg|%s (*.mp3)|*.mp3",
                  ehd::tr("Sound Files"), ehd::tr("WAV Files"), ehd::tr("QLS Files"), ehd::tr("OGG Files"), ehd::tr("MP3 Files"));
    return filter;
}

bool EditorUtil::createScriptFile(const std::string& folder, std::string& name, const std::string& lineEnd)
{
    if (folder.empty() || name.empty())
        return false;
    const std::string typed = name;
    if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".lua") != 0)
        name += ".lua";
    const std::string path = folder + name;
    if (getPathType(path.c_str()) == 1)
    {
        ehd::showBox("Naming conflict", "The selected script name already exists!", wxICON_ERROR);
        return false;
    }
    // Created only when missing, in one step with the check: a file that appears meanwhile is
    // never truncated.
    NativeFile file;
    if (!file.open(path.c_str(), NativeFile::MODE_CREATE_NEW, false))
    {
        if (getPathType(path.c_str()) == 1)
            ehd::showBox("Naming conflict", "The selected script name already exists!", wxICON_ERROR);
        else
            ehd::showBox("Permission issue", "Could not create the script, there might be a permission issue!",
                    wxICON_ERROR);
        return false;
    }
    std::string user;
    getUserName(user);
    const std::string header = "-- Author:" + user + lineEnd + "-- Name:" + typed + lineEnd +
                               "-- Namespace: local" + lineEnd + "-- Description:" + lineEnd + "-- Icon:" + lineEnd +
                               "-- Hide: no" + lineEnd + "-- AlwaysLoaded: no" + lineEnd;
    const uint32_t written = file.write(header.data(), static_cast<uint32_t>(header.size()));
    const bool closed = file.close();
    if (written != header.size() || !closed)
    {
        // A half-written header would be read as a script without its tags: the file goes.
        FileManager::getInstance().reportFileError(path.c_str(), FileManager::FILE_ERROR_DISK_FULL);
        deleteFile(path.c_str());
        ehd::showBox("Permission issue", "Could not create the script, there might be a permission issue!", wxICON_ERROR);
        return false;
    }
    return true;
}
