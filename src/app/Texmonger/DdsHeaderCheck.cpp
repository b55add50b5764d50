#include "app/Texmonger/DdsHeaderCheck.h"

#include <cstring>
#include <memory>

#include "base/2d/ImageUtil.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/misc/Log.h"

bool readDdsFileHeader(File& file, const char* path, DdsFileHeader& header)
{
    if (file.read(header.bytes, 128) != 128)
    {
        Log::getInstance().printError("Error: Failed to read file '%s'\n", path);
        return false;
    }
    if (std::memcmp(header.bytes, "DDS ", 4) != 0)
    {
        Log::getInstance().printError("Error: Invalid dds banner for file '%s'\n", path);
        return false;
    }
    // Pixel-format flags at header offset 76 and FourCC at 80, behind the four banner bytes.
    uint32_t pixelFormatFlags = 0;
    std::memcpy(&pixelFormatFlags, header.bytes + 4 + 76, 4);
    header.hasDx10 = (pixelFormatFlags & 4) != 0 && std::memcmp(header.bytes + 4 + 80, "DX10", 4) == 0;
    if (header.hasDx10 && file.read(header.dx10, 20) != 20)
    {
        Log::getInstance().printError("Error: Invalid dds header dx10 for file '%s'\n", path);
        return false;
    }
    header.image = ImageDesc{};
    return ImageUtil::parseDDSHeader(header.bytes + 4, header.hasDx10 ? header.dx10 : nullptr, false, header.image,
                                     path);
}

bool readDdsFileHeader(const char* path, DdsFileHeader& header)
{
    std::unique_ptr<File> file(FileManager::getInstance().openFile(path, 0, false));
    if (file == nullptr || !file->isOpen())
        return false;
    return readDdsFileHeader(*file, path, header);
}
