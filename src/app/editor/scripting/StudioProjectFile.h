#pragma once
// The project file through which the external script editor (the studio) finds the editor's script
// folders: the program's scripts, the user's scripts and every linked folder. A file the studio or
// the user extended keeps its entries; only folders it does not list yet are appended.
#include <string>
#include <vector>

namespace StudioProjectFile
{
// The file's text when it is written new: sources in order, programFolder ends in "/". Paths are
// written as stored, without escaping.
std::string buildText(const std::vector<std::string>& sources, const std::string& programFolder);
// Brings the file at path up to date: an existing file that parses gets the sources it does not
// list appended (saved only when anything was added); a missing or unreadable file is written new.
// False when the file could not be written.
bool update(const std::string& path, std::vector<std::string> sources, const std::string& programFolder);
}
