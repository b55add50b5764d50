#pragma once
// The editor's message boxes once the toolkit is up.
#include <string>

// A modal Yes/No question without an owner window, kept above other windows. As in the message
// boxes of the platform the editor comes from, the plain first letter of a button answers (Y or N,
// no Alt needed), and Escape or closing the box answers No. True for Yes.
bool askYesNoQuestion(const char* text, const char* caption);
// The same with the warning icon.
bool askYesNoWarning(const char* text, const char* caption);

// The error message box of the base library (showErrorMessageBox) as a toolkit dialog. Called off
// the user-interface thread, the box is shown there later and the caller does not wait.
void showErrorDialog(const char* caption, const char* text);

class wxWindow;

// A modal message box over the parent with the toolkit's style bits (wxYES_NO, wxICON_WARNING ...);
// caption and message are UTF-8. Returns the id of the pressed button (wxID_YES, wxID_NO, wxID_OK).
int showMessageDialog(wxWindow* parent, const char* caption, const char* message, long style);
