#pragma once
// The built-in full-screen present program: one triangle over the whole target that samples one
// texture, mirrored vertically to make up for the flipped viewport. Compiled exactly as written.

inline constexpr const char* PRESENT_VERTEX_SHADER_TEXT =
    "struct VSInput {    uint vertId : SV_VertexID;};struct VSOutput {    float2 tex : TEXCOORD0;    float4 position : "
    "SV_POSITION;};VSOutput main(VSInput input) {    VSOutput output;    output.position.x = float(input.vertId >> 1) * "
    "4.0 - 1.0;    output.position.y = float(input.vertId & 1) * 4.0 - 1.0;    output.position.z = 0.0;    "
    "output.position.w = 1.0;    output.tex.x = float(input.vertId >> 1) * 2.0;    output.tex.y = float(input.vertId & "
    "1) * 2.0;    return output;}";

inline constexpr const char* PRESENT_PIXEL_SHADER_TEXT =
    "struct PSInput {    float2 tex : TEXCOORD0;    float4 position : SV_POSITION;};[[vk::image_with_depth(\"no\")]]"
    "Texture2D sceneTexture : register(t0, space0);SamplerState sceneSampler : register(s1, space0);float4 "
    "main(PSInput input) : SV_TARGET {    float2 tex = input.tex;    tex.y = 1.0 - tex.y;    return "
    "sceneTexture.Sample(sceneSampler, tex);}";
