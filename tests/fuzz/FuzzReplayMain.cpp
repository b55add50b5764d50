// Entry point of the fuzz targets where libFuzzer is not available (GCC builds): runs the target once
// on every file named on the command line and on every file inside every folder named there, so a
// build under GCC's address and undefined-behaviour sanitizers can replay seed corpora, crash
// reproducers and the corpora a clang build has grown. Arguments starting with "-" are libFuzzer's
// options and are skipped, so the same command line replays in both kinds of build.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

// The sanitizer build goes on after undefined behaviour by default; a replay stops there, as
// libFuzzer does, so the input that caused it is the one named last. UBSAN_OPTIONS still overrides.
extern "C" const char* __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1";
}

namespace fuzz_replay
{
bool runFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        std::fprintf(stderr, "Error: cannot read '%s'.\n", path.c_str());
        return false;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "Running: %s (%zu bytes)\n", path.c_str(), bytes.size());
    // A copy of exactly the input's size, as libFuzzer passes it, so that a read past the end is caught.
    std::vector<uint8_t> data(bytes.begin(), bytes.end());
    LLVMFuzzerTestOneInput(data.empty() ? nullptr : data.data(), data.size());
    return true;
}
} // namespace fuzz_replay

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize != nullptr)
        LLVMFuzzerInitialize(&argc, &argv);
    size_t runs = 0;
    bool ok = true;
    for (int i = 1; i < argc; ++i)
    {
        if (argv[i][0] == '-')
            continue;
        const std::filesystem::path path(argv[i]);
        std::error_code error;
        if (std::filesystem::is_directory(path, error))
        {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(path, error))
            {
                if (entry.is_regular_file())
                    files.push_back(entry.path());
            }
            if (error)
            {
                std::fprintf(stderr, "Error: cannot list '%s': %s.\n", path.c_str(), error.message().c_str());
                ok = false;
            }
            // A fixed order, so that a replay that fails fails the same way every time.
            std::sort(files.begin(), files.end());
            for (const auto& file : files)
            {
                ok = fuzz_replay::runFile(file) && ok;
                ++runs;
            }
        }
        else
        {
            ok = fuzz_replay::runFile(path) && ok;
            ++runs;
        }
    }
    std::fprintf(stderr, "Executed %zu inputs.\n", runs);
    if (runs == 0)
    {
        std::fprintf(stderr, "Usage: %s <file or folder>...\n", argv[0]);
        return 2;
    }
    return ok ? 0 : 1;
}
