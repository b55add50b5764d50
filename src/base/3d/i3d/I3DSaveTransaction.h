#pragma once
// A scene save as one unit: the scene file and every side file it names (external shapes, external
// animations, terrain data) are written under temporary names beside their targets, and only when
// every one of them was written, flushed and made durable are they all renamed into place. Until
// then the files of the previous save stay as they were; a failed save removes its temporaries and
// leaves the old scene loadable.
//
// Use:
//   I3DSave::SaveTransaction transaction(targetPath);
//   File* scene = transaction.openSceneFile();            // "<target>_temp<N>"
//   File* shapes = transaction.openSideFile("a.i3d.shapes"); // relative to the target's folder
//   ... write through the returned files (buffered; a failed write is remembered) ...
//   bool saved = transaction.commit();                   // or let it go out of scope to roll back
//
// Side files are written only inside the target's folder tree: a path that is absolute or leaves
// that tree through ".." is refused with a warning (the file it names may still be read elsewhere).
// The returned files belong to the transaction and stay valid until commit or rollback; they do not
// seek or read.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BufferedFileWriter;
class File;
class NativeFile;

namespace I3DSave
{
class SaveTransaction
{
public:
    // targetPath: the scene file to replace (UTF-8, either separator).
    explicit SaveTransaction(const std::string& targetPath);
    // Rolls back when commit did not succeed.
    ~SaveTransaction();
    SaveTransaction(const SaveTransaction&) = delete;
    SaveTransaction& operator=(const SaveTransaction&) = delete;

    // The scene file: the first of "<target>_temp0", "<target>_temp1", ... that does not exist yet,
    // created for writing. Null (the file layer reports why) when it cannot be created; a second
    // call returns the same file.
    File* openSceneFile();
    // A side file at path relative to the target's folder ("a.i3d.shapes", "terrain/height.png"),
    // written under a temporary name beside it. Null with a warning for a path that is absolute or
    // leaves the folder tree, and null when the file cannot be created or the path is already part
    // of the transaction.
    File* openSideFile(const std::string& relativePath);

    // Flushes, checks and syncs every file, then renames the side files and last the scene file over
    // their targets. False when anything failed; every target then holds what it held before and no
    // temporary file is left. Logs the first failure.
    bool commit();
    // Gives up every file of the transaction and removes the temporaries.
    void rollback();
    // Something that belongs to the save could not be written (the writer logged it): commit will
    // fail and leave every target as it was.
    void markFailed() { mFailed = true; }
    bool hasFailed() const { return mFailed; }

    // The target with "/" separators.
    const std::string& getTargetPath() const { return mTargetPath; }
    // The target's folder, ending in "/" (empty for a bare file name: the current folder).
    const std::string& getTargetFolder() const { return mTargetFolder; }
    // The target's file name with extension, without folder.
    const std::string& getTargetFileName() const { return mTargetFileName; }
    // The temporary path of the scene file, empty before openSceneFile.
    const std::string& getSceneTempPath() const;

    // Whether a side-file path relative to the target's folder stays inside its tree.
    static bool isInsideFolderTree(const std::string& relativePath);

private:
    struct Entry
    {
        std::string targetPath;
        std::string tempPath;
        std::unique_ptr<NativeFile> file;
        std::unique_ptr<BufferedFileWriter> writer;
        // Where the old target was kept while the renames run; empty when there was none.
        std::string backupPath;
        bool renamed = false;
    };

    File* openEntry(const std::string& targetPath);
    bool finishEntry(Entry& entry);
    void removeTemporaries();

    std::string mTargetPath;
    std::string mTargetFolder;
    std::string mTargetFileName;
    // The scene file first; it is renamed last.
    std::vector<std::unique_ptr<Entry>> mEntries;
    Entry* mScene = nullptr;
    bool mCommitted = false;
    bool mFailed = false;
};
} // namespace I3DSave
