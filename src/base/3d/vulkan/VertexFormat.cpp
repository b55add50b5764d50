#include "base/3d/vulkan/VertexFormat.h"

namespace vertex_format_detail
{
constexpr uint32_t FORMAT_SIZES[16] = {0, 4, 8, 12, 16, 4, 8, 4, 4, 8, 4, 4, 8, 12, 16, 4};
}

uint32_t getVertexFormatSize(uint32_t formatCode)
{
    return formatCode < 16 ? vertex_format_detail::FORMAT_SIZES[formatCode] : 0;
}
