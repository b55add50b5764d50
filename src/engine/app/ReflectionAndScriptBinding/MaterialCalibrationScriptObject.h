#pragma once
// The native object behind the script class "MaterialCalibrationSolver": what a script has told the
// calibration of a shape's material (measured colours at six viewing angles, which material values
// may change and within which ranges, the shape) and what the renderer's calibration reports back
// (the colours rendered for the current values and their errors). The search itself and its
// rendering are the renderer's; this object only keeps the script's side.
#include <cstdint>
#include <string>
#include <vector>

class QsShape;

struct MaterialCalibrationScriptObject
{
    static constexpr uint32_t NUM_ANGLES = 6;
    // The viewing angles in degrees, in slot order.
    static constexpr int32_t ANGLES[NUM_ANGLES] = {-15, 15, 25, 45, 75, 110};
    // The angle of a slot that has no colour yet.
    static constexpr int32_t NO_COLOR = 2147483647;
    // A custom-parameter limit with this value takes the shader's declared limit.
    static constexpr float SHADER_LIMIT = 3.4028235e38f;
    static constexpr uint32_t ITERATION_COUNT = 30;

    // Colour in CIE XYZ (a perfect white reflector has Y 1) seen at an angle.
    struct MeasurementSlot
    {
        int32_t angle = NO_COLOR;
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
    };
    enum Channel : uint32_t
    {
        ALBEDO_RED,
        ALBEDO_GREEN,
        ALBEDO_BLUE,
        SMOOTHNESS,
        METALNESS,
        NUM_CHANNELS,
    };
    struct ChannelRange
    {
        bool enabled = true;
        float minimum = 0.0f;
        float maximum = 1.0f;
    };
    struct CustomParameterChannels
    {
        std::string name;
        uint8_t enabled[4] = {0, 0, 0, 0};
        float minimum[4] = {SHADER_LIMIT, SHADER_LIMIT, SHADER_LIMIT, SHADER_LIMIT};
        float maximum[4] = {SHADER_LIMIT, SHADER_LIMIT, SHADER_LIMIT, SHADER_LIMIT};
    };
    // One material value the calibration varies: "albedoColor", "glossMap" or a custom-shader
    // parameter.
    struct CalibrationParameter
    {
        std::string name;
        float minimum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        float maximum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        float step = 0.0f;
        // The custom-shader parameter slot; -1 for the albedo colour and the gloss values.
        int32_t slot = -1;
        uint8_t enabled[4] = {0, 0, 0, 0};
        float value[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    };

    MeasurementSlot targets[NUM_ANGLES];
    MeasurementSlot currents[NUM_ANGLES];
    float errors[NUM_ANGLES] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    ChannelRange channels[NUM_CHANNELS];
    std::vector<CustomParameterChannels> customParameterChannels;
    std::vector<CalibrationParameter> parameters;
    // A shape with at least one material; referenced, not owned.
    QsShape* shape = nullptr;
    bool prepared = false;
    // A later preparation keeps the best values found so far.
    bool keepBest = false;
    uint32_t iteration = 0;
    uint32_t iterationLimit = 0;
};
