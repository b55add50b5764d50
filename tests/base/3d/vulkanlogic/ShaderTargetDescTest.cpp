#include <gtest/gtest.h>

#include "base/3d/vulkan/IShaderCompiler.h"

TEST(ShaderTargetDescTest, PrefixAndSuffixPerTarget)
{
    struct Case
    {
        uint32_t target, vertexVersion, fragmentVersion, flags;
        const char* prefix;
        const char* suffix;
    };
    const Case cases[] = {
        {1, 4, 3, 0, "P\n#define LANGUAGE_HLSL\n#define LANGUAGE_HLSL_LIKE\n#define SHADER_MODEL 5\n", "_v60_f50"},
        {3, 2, 2, 2, "P\n#define LANGUAGE_PSSL\n#define LANGUAGE_HLSL_LIKE\n#define SHADER_MODEL 4\n", "_v40_f40_sr"},
        {5, 1, 0, 5, "P\n#define LANGUAGE_METAL\n#define SHADER_MODEL 0\n#define SHADER_FEATURE_SUBGROUP_OPS\n"
                     "#define SHADER_FEATURE_16BIT_REALTYPES\n", "_v30_f0_sg_rt16"},
        {6, 5, 5, 7, "P\n#define LANGUAGE_HLSL\n#define LANGUAGE_HLSL_LIKE\n#define LANGUAGE_HLSL_VULKAN\n"
                     "#define SHADER_MODEL 6.4\n#define SHADER_FEATURE_SUBGROUP_OPS\n#define SHADER_FEATURE_16BIT_REALTYPES\n",
         "_v64_f64_sg_sr_rt16"},
    };
    for (const Case& c : cases)
    {
        ShaderTargetDesc desc;
        desc.capsText = "stale";
        buildShaderTargetDesc(desc, c.target, c.vertexVersion, 10, c.fragmentVersion, 20, "P\n", c.flags);
        EXPECT_EQ(c.prefix, desc.sourcePrefix) << c.target;
        EXPECT_EQ(c.suffix, desc.variantSuffix) << c.target;
        EXPECT_EQ(c.flags, desc.featureFlags);
        EXPECT_EQ(10u, desc.maxVertexShaderParameters);
        EXPECT_EQ(20u, desc.maxFragmentShaderParameters);
        EXPECT_TRUE(desc.capsText.empty());
    }
}
