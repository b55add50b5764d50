#pragma once
// The results of the version-control worker (SvnThread), as toolkit command events queued to its
// listeners and handled on the user-interface thread. One result may go to several listeners and
// crosses threads, so every class clones itself as a deep copy.
#include <string>
#include <vector>

#include <wx/event.h>

// The outcome of a lock or unlock: whether svn confirmed it, the command's paths and svn's text.
class SvnCommandStatusEvent : public wxCommandEvent
{
public:
    explicit SvnCommandStatusEvent(wxEventType type) : wxCommandEvent(type, 0) {}
    wxEvent* Clone() const override { return new SvnCommandStatusEvent(*this); }

    bool success = false;
    std::vector<std::string> paths;
    std::string output;
};

// The working-copy paths that a path validation kept (without a trailing "/").
class SvnPathsValidatedEvent : public wxCommandEvent
{
public:
    explicit SvnPathsValidatedEvent(wxEventType type) : wxCommandEvent(type, 0) {}
    wxEvent* Clone() const override { return new SvnPathsValidatedEvent(*this); }

    std::vector<std::string> paths;
};

// The state of one item as svn's status, info and log tell it.
class SvnItemStatusEvent : public wxCommandEvent
{
public:
    explicit SvnItemStatusEvent(wxEventType type) : wxCommandEvent(type, 0) {}
    wxEvent* Clone() const override { return new SvnItemStatusEvent(*this); }

    // The queried path.
    std::string path;
    std::string lockOwner;
    // svn's creation time text of the lock, as printed.
    std::string lockCreated;
    bool lockExists = false;
    // The lock's owner is the user name of Subversion's credential cache, byte for byte.
    bool lockedByMe = false;
    bool inRepository = true;
    bool versioned = true;
    bool locallyChanged = false;
    // The repository holds a newer revision of the item than the working copy.
    bool outOfDate = false;
};

wxDECLARE_EVENT(EVT_SVN_PATHS_VALIDATED, SvnPathsValidatedEvent);
wxDECLARE_EVENT(EVT_SVN_ITEM_STATUS, SvnItemStatusEvent);
wxDECLARE_EVENT(EVT_SVN_LOCK, SvnCommandStatusEvent);
wxDECLARE_EVENT(EVT_SVN_UNLOCK, SvnCommandStatusEvent);
