// Fuzz target of the whole-file sound loaders: any bytes as a sound file. The first byte chooses the
// loader (WAV, Ogg Vorbis decoded, Ogg Vorbis kept compressed), so chunk sizes, format records and
// Ogg pages are all hostile. The loaders read through the file manager, so the bytes go to a file in
// a private folder served by a folder loader.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "base/audio/AudioBufferDesc.h"
#include "base/audio/AudioUtil.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"

namespace audio_file_fuzz
{
const std::string& folder()
{
    static const std::string path = [] {
        char pattern[] = "/tmp/vantor_audio_fuzz_XXXXXX";
        std::string made = mkdtemp(pattern) != nullptr ? std::string(pattern) + "/" : std::string("/tmp/");
        FileManager::getInstance().addFileLoader(new NativeFileLoader(0, made.c_str()));
        return made;
    }();
    return path;
}
} // namespace audio_file_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 24))
        return 0;
    const std::string file = audio_file_fuzz::folder() + "input.snd";
    FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr)
        return 0;
    std::fwrite(data + 1, 1, size - 1, out);
    std::fclose(out);
    AudioBufferDesc desc;
    switch (data[0] % 3)
    {
    case 0: AudioUtil::loadWavFile("input.snd", desc); break;
    case 1: AudioUtil::loadOggFile("input.snd", desc); break;
    default: AudioUtil::loadOggCompressedFile("input.snd", desc); break;
    }
    return 0;
}
