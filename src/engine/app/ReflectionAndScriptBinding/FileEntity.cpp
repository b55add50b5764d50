#include "engine/app/ReflectionAndScriptBinding/FileEntity.h"

#include "base/io/File.h"

FileEntity::FileEntity(const char* path, File* file) : Entity(path, true), mFile(file)
{
    addTypeBits(EntityType::FileEntity);
}

FileEntity::~FileEntity() = default;
