// Writes the data textures of the shared folder that are computed rather than drawn:
//   blueNoise/hdr_r_64x64_array.dds  16 layers of 64 x 64 blue noise (void and cluster), one 32-bit
//                                    float channel holding each pixel's rank as (rank + 0.5) / 4096;
//   default_env.dds                  a 16 x 16 cube map with its full mip chain, every texel the
//                                    same mid grey in RGBA half floats: lighting without a scene's
//                                    own environment stays neutral.
// Usage: make_shared_textures <shared folder>. The output depends only on the fixed seeds.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
constexpr uint32_t SIZE = 64;
constexpr uint32_t PIXELS = SIZE * SIZE;
constexpr uint32_t LAYERS = 16;

// xorshift32: a fixed, platform-independent sequence so the file is reproducible.
struct Random
{
    uint32_t state;
    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

// Void and cluster over a torus: energy is a Gaussian (sigma 1.5) sum over the set pixels; the
// tightest cluster is the set pixel of highest energy, the largest void the free pixel of lowest.
class VoidAndCluster
{
public:
    VoidAndCluster()
    {
        mKernel.resize(PIXELS);
        for (uint32_t y = 0; y < SIZE; ++y)
            for (uint32_t x = 0; x < SIZE; ++x)
            {
                float dx = float(x < SIZE / 2 ? x : SIZE - x);
                float dy = float(y < SIZE / 2 ? y : SIZE - y);
                mKernel[y * SIZE + x] = std::exp(-(dx * dx + dy * dy) / (2.0f * 1.5f * 1.5f));
            }
    }

    std::vector<uint32_t> ranks(uint32_t seed)
    {
        mSet.assign(PIXELS, 0);
        mEnergy.assign(PIXELS, 0.0f);
        Random random{seed};
        uint32_t ones = 0;
        while (ones < PIXELS / 10)
        {
            uint32_t p = random.next() % PIXELS;
            if (!mSet[p])
            {
                toggle(p);
                ++ones;
            }
        }
        // Even out the initial pattern: move the tightest cluster into the largest void until
        // the pixel removed is the one that would be filled again.
        for (uint32_t guard = 0; guard < PIXELS * 4; ++guard)
        {
            uint32_t cluster = find(true);
            toggle(cluster);
            uint32_t gap = find(false);
            if (gap == cluster)
            {
                toggle(cluster);
                break;
            }
            toggle(gap);
        }
        std::vector<uint32_t> rank(PIXELS, 0);
        std::vector<uint8_t> prototype = mSet;
        std::vector<float> prototypeEnergy = mEnergy;
        // Ranks below the prototype's count: remove clusters one by one.
        for (uint32_t r = ones; r-- > 0;)
        {
            uint32_t cluster = find(true);
            toggle(cluster);
            rank[cluster] = r;
        }
        // Ranks from there up: fill the largest void one by one.
        mSet = prototype;
        mEnergy = prototypeEnergy;
        for (uint32_t r = ones; r < PIXELS; ++r)
        {
            uint32_t gap = find(false);
            toggle(gap);
            rank[gap] = r;
        }
        return rank;
    }

private:
    void toggle(uint32_t p)
    {
        float sign = mSet[p] ? -1.0f : 1.0f;
        mSet[p] = mSet[p] ? 0 : 1;
        uint32_t px = p % SIZE, py = p / SIZE;
        for (uint32_t y = 0; y < SIZE; ++y)
        {
            const float* row = &mKernel[((y - py) & (SIZE - 1)) * SIZE];
            float* energy = &mEnergy[y * SIZE];
            for (uint32_t x = 0; x < SIZE; ++x)
                energy[x] += sign * row[(x - px) & (SIZE - 1)];
        }
    }
    // The set pixel of highest energy (set = true) or the free pixel of lowest; the first wins ties.
    uint32_t find(bool set) const
    {
        uint32_t best = PIXELS;
        for (uint32_t p = 0; p < PIXELS; ++p)
        {
            if (bool(mSet[p]) != set)
                continue;
            if (best == PIXELS || (set ? mEnergy[p] > mEnergy[best] : mEnergy[p] < mEnergy[best]))
                best = p;
        }
        return best;
    }

    std::vector<float> mKernel;
    std::vector<float> mEnergy;
    std::vector<uint8_t> mSet;
};

void putU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// "DDS ", the 124-byte header with a DX10 format, and the 20-byte DX10 header.
std::vector<uint8_t> ddsHeader(uint32_t width, uint32_t height, uint32_t mips, uint32_t dxgi, uint32_t arraySize,
                               bool cube, uint32_t rowBytes)
{
    std::vector<uint8_t> out = {'D', 'D', 'S', ' '};
    const uint32_t CAPS = 0x1, HEIGHT = 0x2, WIDTH = 0x4, PITCH = 0x8, PIXELFORMAT = 0x1000, MIPMAPCOUNT = 0x20000;
    putU32(out, 124);
    putU32(out, CAPS | HEIGHT | WIDTH | PITCH | PIXELFORMAT | (mips > 1 ? MIPMAPCOUNT : 0));
    putU32(out, height);
    putU32(out, width);
    putU32(out, rowBytes);
    putU32(out, 0); // depth
    putU32(out, mips);
    for (int i = 0; i < 11; ++i)
        putU32(out, 0);
    putU32(out, 32);  // pixel format size
    putU32(out, 0x4); // four-character code
    putU32(out, uint32_t('D') | uint32_t('X') << 8 | uint32_t('1') << 16 | uint32_t('0') << 24);
    for (int i = 0; i < 5; ++i)
        putU32(out, 0);
    const uint32_t TEXTURE = 0x1000, COMPLEX = 0x8, MIPMAP = 0x400000;
    putU32(out, TEXTURE | (mips > 1 || cube || arraySize > 1 ? COMPLEX : 0) | (mips > 1 ? MIPMAP : 0));
    putU32(out, cube ? 0xFE00 : 0); // cube map with all six faces
    putU32(out, 0);
    putU32(out, 0);
    putU32(out, 0);
    putU32(out, dxgi);
    putU32(out, 3);              // 2D resource
    putU32(out, cube ? 0x4 : 0); // texture cube
    putU32(out, arraySize);
    putU32(out, 0);
    return out;
}

bool writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    FILE* file = std::fopen(path.string().c_str(), "wb");
    if (file == nullptr)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: make_shared_textures <shared folder>\n");
        return 2;
    }
    std::filesystem::path root = argv[1];

    const uint32_t DXGI_R32_FLOAT = 41;
    std::vector<uint8_t> noise = ddsHeader(SIZE, SIZE, 1, DXGI_R32_FLOAT, LAYERS, false, SIZE * 4);
    VoidAndCluster generator;
    for (uint32_t layer = 0; layer < LAYERS; ++layer)
    {
        std::vector<uint32_t> rank = generator.ranks(0x9E3779B9u ^ (layer * 0x85EBCA6Bu + 1));
        for (uint32_t p = 0; p < PIXELS; ++p)
        {
            float value = (float(rank[p]) + 0.5f) / float(PIXELS);
            uint32_t bits;
            std::memcpy(&bits, &value, 4);
            putU32(noise, bits);
        }
    }

    const uint32_t DXGI_R16G16B16A16_FLOAT = 10;
    const uint32_t FACE = 16, MIPS = 5;
    const uint16_t HALF_GREY = 0x3800, HALF_ONE = 0x3C00; // 0.5 and 1.0
    std::vector<uint8_t> env = ddsHeader(FACE, FACE, MIPS, DXGI_R16G16B16A16_FLOAT, 1, true, FACE * 8);
    for (uint32_t face = 0; face < 6; ++face)
        for (uint32_t level = 0; level < MIPS; ++level)
        {
            uint32_t size = FACE >> level;
            for (uint32_t texel = 0; texel < size * size; ++texel)
                for (uint16_t half : {HALF_GREY, HALF_GREY, HALF_GREY, HALF_ONE})
                {
                    env.push_back(uint8_t(half));
                    env.push_back(uint8_t(half >> 8));
                }
        }

    if (!writeFile(root / "blueNoise" / "hdr_r_64x64_array.dds", noise) || !writeFile(root / "default_env.dds", env))
    {
        std::fprintf(stderr, "make_shared_textures: cannot write below %s\n", root.string().c_str());
        return 1;
    }
    return 0;
}
