#pragma once
// The changelog window: the program folder's "editorChangelog.txt" in a read-only text view. The
// editor remembers the changelog last seen (its MD5 and its number of line feeds); a changed file
// opens the window at start-up, with the part seen before in grey italics so that the entries added
// at the top stand out.
#include <cstdint>
#include <string>

#include <wx/dialog.h>

class wxStyledTextCtrl;

class ChangelogDialog : public wxDialog
{
public:
    // seenStart is a byte offset into the text; from there to the end the text is grey and italic.
    // 0 shows everything plainly.
    ChangelogDialog(wxWindow* parent, const wxString& title, const std::string& text, size_t seenStart);

    // Reads the file and compares it with the remembered changelog: a different file counts as
    // changed and becomes the remembered one. None (and nothing remembered anew) when the file
    // cannot be read.
    static ChangelogDialog* createFromFile(const std::string& path, wxWindow* parent, const wxString& title,
                                           std::string& rememberedHash, uint32_t& rememberedLineCount, bool& changed);

    // The comparison itself: the lower-case hexadecimal MD5 of the bytes replaces the remembered
    // hash when it differs, and then the remembered line count becomes the file's number of line
    // feeds. Returns where the part seen before starts: the line feed that has as many line feeds
    // behind it as the remembered count, or 0 when unchanged or when there is none.
    static size_t compare(const std::string& bytes, std::string& rememberedHash, uint32_t& rememberedLineCount,
                          bool& changed);

    wxStyledTextCtrl* getTextView() const { return view; }

private:
    wxStyledTextCtrl* view = nullptr;
};
