#pragma once
// Gives an open file an entity id for scripts, named after its path. The entity owns the file;
// deleting the entity closes it.
#include <memory>

#include "base/misc/Entity.h"

class File;

class FileEntity : public Entity
{
public:
    // Registered under the path; takes ownership of file, which must be open.
    FileEntity(const char* path, File* file);
    ~FileEntity() override;

    File* getFile() const { return mFile.get(); }

private:
    std::unique_ptr<File> mFile;
};
