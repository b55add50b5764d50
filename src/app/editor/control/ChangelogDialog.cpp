#include "app/editor/control/ChangelogDialog.h"

#include <cstdio>

#include <wx/sizer.h>
#include <wx/stc/stc.h>

#include "base/io/FileEntry.h"
#include "base/io/FileSystemUtil.h"
#include "base/misc/Md5Hash.h"

ChangelogDialog::ChangelogDialog(wxWindow* parent, const wxString& title, const std::string& text, size_t seenStart)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER, "dialog")
{
    SetSize(FromDIP(wxSize(600, 400)));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    view = new wxStyledTextCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "stcwindow");
    sizer->Add(view, 1, wxEXPAND);
    SetSizer(sizer);

    // The view works in bytes of UTF-8, so the offset applies as it is.
    view->SetTextRaw(text.c_str());
    if (seenStart != 0 && seenStart < text.size())
    {
        wxFont font = view->StyleGetFont(wxSTC_STYLE_DEFAULT);
        font.MakeItalic();
        view->StyleSetFont(1, font);
        view->StyleSetForeground(1, wxColour(128, 128, 128));
        view->StartStyling(static_cast<int>(seenStart));
        view->SetStyling(static_cast<int>(text.size() - seenStart), 1);
    }
    view->SetWrapMode(wxSTC_WRAP_WORD);
    view->SetCaretStyle(wxSTC_CARETSTYLE_INVISIBLE);
    for (int margin = 0; margin < 5; ++margin)
        view->SetMarginWidth(margin, 0);
    view->SetReadOnly(true);
}

size_t ChangelogDialog::compare(const std::string& bytes, std::string& rememberedHash, uint32_t& rememberedLineCount,
                                bool& changed)
{
    changed = false;
    uint8_t digest[Md5Hash::DIGEST_SIZE];
    Md5Hash::compute(bytes.data(), bytes.size(), digest);
    std::string hash;
    for (uint8_t byte : digest)
    {
        char hex[3];
        std::snprintf(hex, sizeof(hex), "%02x", byte);
        hash += hex;
    }
    size_t seenStart = 0;
    if (hash == rememberedHash)
        return seenStart;
    changed = true;
    rememberedHash = hash;
    // Counted from the end: the old file's line feeds are the last ones of the new file.
    uint32_t count = 0;
    for (size_t i = bytes.size(); i-- > 0;)
    {
        if (bytes[i] != '\n')
            continue;
        if (count == rememberedLineCount)
            seenStart = i;
        ++count;
    }
    rememberedLineCount = count;
    return seenStart;
}

ChangelogDialog* ChangelogDialog::createFromFile(const std::string& path, wxWindow* parent, const wxString& title,
                                                 std::string& rememberedHash, uint32_t& rememberedLineCount,
                                                 bool& changed)
{
    changed = false;
    // A program without a changelog is no error worth a message.
    if (getPathType(path.c_str()) != FileEntry::KIND_FILE)
        return nullptr;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!readFile(path.c_str(), data, size, 0))
        return nullptr;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    delete[] data;
    const size_t seenStart = compare(bytes, rememberedHash, rememberedLineCount, changed);
    return new ChangelogDialog(parent, title, bytes, seenStart);
}
