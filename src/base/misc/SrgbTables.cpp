#include "base/misc/SrgbTables.h"

#include <cmath>

namespace srgb_tables_detail
{
uint16_t gSrgbToLinear[256];
uint8_t gLinearToSrgb[2048];

// Single-precision arithmetic and the constants below are what stored image data was filtered
// with; changing them shifts colours by a step.
struct TableFiller
{
    TableFiller()
    {
        for (int i = 0; i < 256; ++i)
        {
            float x = static_cast<float>(i) * 0.003921569f;
            if (x > 0.04045f)
                x = std::pow(x * 0.94786733f + 0.052132703f, 2.4f);
            else
                x = x * 0.07739938f;
            gSrgbToLinear[i] = static_cast<uint16_t>(x * 65535.0f);
        }
        for (int j = 0; j < 2048; ++j)
        {
            float c = static_cast<float>(j) * 0.0004885198f;
            if (static_cast<double>(c) > 0.0031308)
                c = std::pow(c, 0.41666666f) * 269.025f - 14.025f;
            else
                c = c * 3294.6f;
            gLinearToSrgb[j] = static_cast<uint8_t>(static_cast<int>(c));
        }
    }
};

// The highest priority for ordinary code: the tables are ready before any other static object of
// any translation unit is constructed, so no start-up order can see them empty.
__attribute__((init_priority(101))) TableFiller gTableFiller;
}

const uint16_t (&srgbToLinearTable)[256] = srgb_tables_detail::gSrgbToLinear;
const uint8_t (&linearToSrgbTable)[2048] = srgb_tables_detail::gLinearToSrgb;
