#pragma once
// Picked textures and their optimised twins. Scenes name a texture by its source image (.png,
// .jpg); the engine loads the .dds of the same name beside it. So a picked .dds is turned back into
// its source, and a picked source without a .dds is offered for conversion with Texmonger, the
// texture tool that ships beside the editor. Everything here runs on the user-interface thread and
// waits for the tool.
#include <string>

class wxWindow;

namespace EditorUtil
{
// What picking a texture path leads to, before anything is asked or run.
struct OptimizedTexturePlan
{
    // The path the caller keeps: a picked ".dds" or ".DDS" becomes the .png, else the .jpg beside
    // it when one exists.
    std::string path;
    // The .dds to make from path; empty when nothing is to be made.
    std::string target;
    // Whether the user is to be asked: a source image whose target does not exist yet.
    bool ask = false;
};
OptimizedTexturePlan planOptimizedTexture(const std::string& path);

// The whole pick: path may change as the plan says; when the plan asks, a Yes converts with
// runTexmonger under a progress dialog owned by parent, and a failure shows "Texture conversion
// failed\n". The path never becomes the .dds.
void ensureOptimizedTexture(std::string& path, wxWindow* parent);

// Converts one source image into the target file with the program folder's Texmonger. Texmonger
// needs sides that are multiples of 4: other images are resampled into a copy of the same name in a
// private temporary folder, which the tool reads instead; the user's file is never written. True
// when the tool ran to its end and reported success; failures are in the log.
bool runTexmonger(const std::string& sourcePath, const std::string& targetPath);
// The program runTexmonger starts: "Texmonger" in the program folder.
std::string getTexmongerProgramPath();
}
