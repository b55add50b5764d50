#pragma once
// The files a scene really uses and how they travel with it. A scene names a texture by its source
// image while the engine loads the .dds beside it (a .wav by its .ogg, a density map by its .qdm or
// .qrle), so carrying a scene to a new place means copying the file that is really used and writing
// the new names back into the scene file and the custom shaders it names.
//
// Paths are UTF-8 with "/" separators. A name that starts with "$" stands below the game
// installation folder.
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

class Node;
class Texture;

namespace EditorUtil
{
// Inserts every node below node (not node itself) in child order. A child already in the set ends
// the walk of its parent's remaining children: the rest of that subtree was gathered before.
void collectSubtree(Node* node, std::set<Node*>& nodes);
// Inserts every texture the materials of node's shapes use (standard maps, the custom maps and
// texture arrays of the custom shader); with recursive also those of the whole subtree.
void collectUsedTextures(Node* node, bool recursive, std::unordered_set<Texture*>& textures);

// Both files exist, are not empty and hold the same bytes.
bool filesEqual(const std::string& first, const std::string& second);
// The file the engine loads for path: a .dds beside a .png/.jpg/.jpeg, an .ogg beside a .wav, a
// .qdm or .qrle of the same stem; otherwise path itself.
std::string findUsedFileVariant(const std::string& path);
// Copies the file the engine uses for source to target's folder under source's name. Without
// overwrite a different file already there gets a numbered name instead (x2, x3, ...), while an
// identical one is written again in place. written receives the path of the copy. False, with an
// error in the log, when nothing could be copied.
bool copyUsedFile(const std::string& source, const std::string& target, bool overwrite, std::string& written);

// Appends the values of the counted element list of an XML file (countPath like "i3D.Files.File",
// itemFormat like "i3D.Files.File(%u)#filename"); missing values are skipped. False when the file
// cannot be loaded.
bool readXmlStringList(const char* path, const char* countPath, const char* itemFormat,
                       std::vector<std::string>& values);
// Writes values[i] at itemFormat with i, creating missing elements, and saves the file. False when
// the file cannot be loaded or saved.
bool writeXmlStringList(const char* path, const char* itemFormat, const std::vector<std::string>& values);

// The real path of reference as named from referencingFile: absolute stays, "$" is replaced by
// dollarRoot, anything else is taken relative to referencingFile's folder.
std::string resolveFileReference(const std::string& referencingFile, const std::string& reference,
                                 const std::string& dollarRoot);
// The path a reference is given in newReferencingFile's folder: an absolute or "$" reference is
// first made relative to modRootFile's folder (a file that cannot be expressed so lies beside the
// new file); without keepParentSteps the leading "../" steps go.
std::string relocateFileReference(const std::string& modRootFile, const std::string& newReferencingFile,
                                  const std::string& reference, bool keepParentSteps,
                                  const std::string& gameInstallationPath);

// Copies a file; errorText (may be null) receives why it failed.
bool copyFile(const std::string& source, const std::string& destination, bool overwrite, std::string* errorText);
// The absolute path of path as named from baseFile: absolute stays, "$" stands for the game
// installation path, anything else is relative to baseFile's folder ("../" climbs).
std::string resolveFilePath(const std::string& baseFile, const std::string& path,
                            const std::string& gameInstallationPath);
// Where a file of the scene goes when the scene is written to targetFile with its files: its place
// relative to sceneFile's folder, re-rooted at targetFile's folder. Without keepParentStructure the
// leading "../" steps are dropped; a file that cannot be expressed relative to the scene's folder
// goes straight into the target's folder.
std::string computeCopyDestination(const std::string& sceneFile, const std::string& targetFile,
                                   const std::string& filePath, bool keepParentStructure,
                                   const std::string& gameInstallationPath);
}
