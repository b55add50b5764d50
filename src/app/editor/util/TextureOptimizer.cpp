#include "app/editor/util/TextureOptimizer.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include <wx/progdlg.h>
#include <wx/utils.h>

#include "app/editor/EditorMessageBox.h"
#include "base/2d/ImageDesc.h"
#include "base/2d/ImageUtil.h"
#include "base/io/FileSystemUtil.h"
#include "base/misc/Log.h"
#include "base/misc/PathUtil.h"
#include "base/misc/TextTranslator.h"
#include "base/platform/PlatformFolders.h"

namespace texture_optimizer_detail
{
// Texmonger's parser reads any word that begins with '-' as an option, so a relative path of that
// form is handed over with "./" in front.
std::string asToolArgument(const std::string& path)
{
    return !path.empty() && path[0] == '-' ? "./" + path : path;
}

// A private folder in the temporary folder, deleted with everything in it when the holder goes.
class TemporaryFolder
{
public:
    bool create()
    {
        std::string base;
        if (!platform::getTempFolder(base))
            return false;
        std::string pattern = base + "/vantor-texture-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) == nullptr)
            return false;
        mPath = buffer.data();
        return true;
    }
    ~TemporaryFolder()
    {
        if (!mPath.empty())
            deleteDirectory(mPath.c_str(), false);
    }
    const std::string& path() const { return mPath; }

private:
    std::string mPath;
};

// The pixels of a loaded image, freed with the holder.
struct LoadedImage
{
    ImageDesc image;
    ~LoadedImage() { delete[] image.data; }
};

bool isUncompressed8Bit(const ImageDesc& image)
{
    return image.dataType == IDT_UNSIGNED_BYTE && image.numChannels >= 1 && image.numChannels <= 4 &&
           image.format >= IF_R && image.format <= IF_BGRA && image.textureType == TT_2D && image.depth == 1 &&
           image.arraySize == 1;
}

uint32_t roundUpTo4(uint32_t value)
{
    return (value + 3u) & ~3u;
}

// Resamples the image to sides that are multiples of 4 and writes it losslessly as PNG, named after
// the source, into folder. False with an error in the log when that is not possible.
bool writeResampledCopy(const std::string& sourcePath, const ImageDesc& source, const std::string& folder,
                        std::string& copyPath)
{
    if (!isUncompressed8Bit(source))
    {
        Log::getInstance().printError("Error: The texture %s cannot be resized to a multiple of 4 for Texmonger "
                                      "(%u x %u).\n",
                                      sourcePath.c_str(), source.width, source.height);
        return false;
    }
    const uint32_t width = roundUpTo4(source.width);
    const uint32_t height = roundUpTo4(source.height);
    const size_t size = static_cast<size_t>(width) * height * source.numChannels;
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[size]);
    ImageUtil::resizeBilinear8(source.data, source.width, source.height, source.numChannels, pixels.get(), width,
                               height);
    ImageDesc resized = source;
    resized.width = width;
    resized.height = height;
    resized.maxMipLevel = 0;
    resized.dataSize = static_cast<uint32_t>(size);
    resized.data = pixels.get();
    resized.compressedSizes = nullptr;

    std::string stem;
    getPathFileName(sourcePath, stem, false);
    if (stem.empty())
        stem = "texture";
    copyPath = folder + "/" + stem + ".png";
    if (!ImageUtil::saveImage(copyPath.c_str(), resized))
    {
        Log::getInstance().printError("Error: Failed to write the resized copy of %s for Texmonger.\n",
                                      sourcePath.c_str());
        return false;
    }
    return true;
}
}

namespace EditorUtil
{
OptimizedTexturePlan planOptimizedTexture(const std::string& path)
{
    OptimizedTexturePlan plan;
    plan.path = path;
    const size_t dot = path.rfind('.');
    const std::string stem = dot != std::string::npos ? path.substr(0, dot) : path;
    const std::string extension = dot != std::string::npos ? path.substr(dot) : std::string();
    if (extension == ".dds" || extension == ".DDS")
    {
        // The scene keeps naming the source; only the engine reads the .dds.
        for (const char* sourceExtension : {".png", ".jpg"})
        {
            const std::string source = stem + sourceExtension;
            if (fileExists(source.c_str()))
            {
                plan.path = source;
                break;
            }
        }
        return plan;
    }
    plan.target = stem + ".dds";
    plan.ask = !fileExists(plan.target.c_str());
    return plan;
}

void ensureOptimizedTexture(std::string& path, wxWindow* parent)
{
    const OptimizedTexturePlan plan = planOptimizedTexture(path);
    path = plan.path;
    if (!plan.ask)
        return;
    const TextTranslator& translator = TextTranslator::getInstance();
    if (!askYesNoWarning(translator.translate("There is no optimized version of the selected texture "
                                              "available.\nConvert now?"),
                         translator.translate("Convert texture")))
        return;

    wxBusyCursor busy;
    const size_t slash = path.rfind('/');
    const std::string fileName = slash != std::string::npos ? path.substr(slash + 1) : path;
    const std::string message = std::string(translator.translate("Optimizing\n")) + fileName;
    bool converted = false;
    {
        wxProgressDialog progress(wxString::FromUTF8(translator.translate("Converting Texture")),
                                  wxString::FromUTF8(message.c_str()), 3, parent, wxPD_APP_MODAL);
        progress.Pulse();
        converted = runTexmonger(path, plan.target);
    }
    if (!converted)
        showErrorDialog(translator.translate("Error"), translator.translate("Texture conversion failed\n"));
}

std::string getTexmongerProgramPath()
{
    std::string folder;
    if (!getApplicationDirectory(folder))
        return std::string();
    return folder + "Texmonger";
}

bool runTexmonger(const std::string& sourcePath, const std::string& targetPath)
{
    namespace detail = texture_optimizer_detail;
    wxBusyCursor busy;
    detail::LoadedImage loaded;
    if (!ImageUtil::loadImage(sourcePath.c_str(), false, loaded.image, 0, false, false))
    {
        Log::getInstance().printError("Error: Failed to load texture %s.\n", sourcePath.c_str());
        return false;
    }

    // The tool reads a resampled copy when the sides are no multiples of 4; the user's file stays
    // as it is whatever happens to the copy or the tool.
    detail::TemporaryFolder folder;
    std::string inputPath = sourcePath;
    if (loaded.image.width % 4 != 0 || loaded.image.height % 4 != 0)
    {
        if (!folder.create())
        {
            Log::getInstance().printError("Error: Failed to create a temporary folder for Texmonger.\n");
            return false;
        }
        if (!detail::writeResampledCopy(sourcePath, loaded.image, folder.path(), inputPath))
            return false;
    }

    const std::string program = getTexmongerProgramPath();
    const std::vector<std::string> arguments = {"-inputs", detail::asToolArgument(inputPath), "-targetFile",
                                                detail::asToolArgument(targetPath)};
    int32_t exitCode = 0;
    if (program.empty() || !ImageUtil::convertWithTexmonger(program.c_str(), arguments, exitCode))
    {
        Log::getInstance().printError("Error: Failed to call Texmonger with %s.\n", sourcePath.c_str());
        return false;
    }
    if (exitCode != 0)
    {
        Log::getInstance().printError("Error: Texmonger failed to convert %s (exit code %d).\n", sourcePath.c_str(),
                                      exitCode);
        return false;
    }
    return true;
}
}
