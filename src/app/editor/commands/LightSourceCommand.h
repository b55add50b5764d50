#pragma once
// The light page's command: type, switches, colour, range and cone, light scattering, the shadow
// map with its cascade splits and fixed box, and the soft-shadow settings of one light. Besides the
// edited value it keeps the light's derived values consistent (cones, automatic splits, the
// soft-shadow defaults of each type) and the editor's environment-lit state, which decides whether
// the viewport shows the editor's own background colour.
//
// Many fields change more than the one value (a new type resets splits and soft shadows, a narrower
// cone narrows the scattering cone, scattering on resets the scattering direction), so the first
// execute keeps the whole light state and undo puts exactly that back.
#include <cstdint>
#include <memory>
#include <string>

#include "app/editor/commands/ValueCommand.h"
#include "base/misc/Vector3.h"

class LightSource;
class QsEditor;

class LightSourceCommand : public ValueCommand
{
public:
    enum Field : int32_t
    {
        FIELD_TYPE = 0,
        FIELD_DYNAMIC = 1,
        FIELD_DIFFUSE = 2,
        FIELD_SPECULAR = 3,
        FIELD_SCATTERING = 4,
        FIELD_SCATTERING_DIRECTION_X = 5,
        FIELD_SCATTERING_DIRECTION_Y = 6,
        FIELD_SCATTERING_DIRECTION_Z = 7,
        FIELD_SCATTERING_INTENSITY = 8,
        FIELD_SCATTERING_CONE_ANGLE = 9,
        FIELD_RANGE = 10,
        FIELD_RED = 11,
        FIELD_GREEN = 12,
        FIELD_BLUE = 13,
        FIELD_CONE_ANGLE = 14,
        FIELD_DROP_OFF = 15,
        FIELD_IES_PROFILE = 16,
        FIELD_CAST_SHADOW_MAP = 17,
        FIELD_DEPTH_MAP_BIAS = 18,
        FIELD_DEPTH_MAP_SLOPE_SCALE_BIAS = 19,
        FIELD_DEPTH_MAP_SLOPE_CLAMP = 20,
        FIELD_DEPTH_MAP_RESOLUTION = 21,
        // Kept for the field numbering; changes nothing.
        FIELD_SHADOW_MAP_PERSPECTIVE = 22,
        FIELD_SHADOW_FAR_DISTANCE = 23,
        FIELD_SHADOW_EXTRUSION_DISTANCE = 24,
        FIELD_NUM_SPLITS = 25,
        FIELD_AUTO_SPLIT_DISTANCES = 26,
        FIELD_AUTO_SPLIT_PARAMETER = 27,
        // Split distance k (1 to 8) is FIELD_SPLIT_DISTANCE_1 + k - 1.
        FIELD_SPLIT_DISTANCE_1 = 28,
        FIELD_HAS_FIXED_BOX = 36,
        // Minimum x, y, z, then maximum x, y, z.
        FIELD_FIXED_BOX_MIN_X = 37,
        FIELD_SOFT_SHADOWS = 43,
        FIELD_SOFT_SHADOW_LIGHT_SIZE = 44,
        FIELD_SOFT_SHADOW_LIGHT_DISTANCE = 45,
        FIELD_PCSS_BLOCKER_SAMPLES = 46,
        FIELD_PCSS_PCF_SAMPLES = 47,
        FIELD_PCSS_DEPTH_BIAS_FACTOR = 48,
        FIELD_PCSS_MAX_PENUMBRA_SIZE = 49,
        FIELD_COUNT = 50
    };

    // editor is needed by the type and scattering fields only (the environment-lit state).
    LightSourceCommand(int32_t fieldId, LightSource* light, QsEditor* editor, const AttributeValue& value,
                       uint32_t executeMask, uint32_t undoRedoMask);
    ~LightSourceCommand() override;

    // A prototype of the field with its masks and a value of its type; null for an unknown field and
    // for the field the notebook has no control for. The editor is kept for the type and scattering
    // fields only.
    static std::unique_ptr<LightSourceCommand> createPrototype(int32_t fieldId, QsEditor* editor);
    static const char* getFieldKey(int32_t fieldId);

    std::unique_ptr<ValueCommand> createForNode(const AttributeValue& value, ScenegraphNode* node) const override;
    void applyValue(AttributeValue& previous, const AttributeValue& value, bool isUndo) override;

    int32_t getFieldId() const { return fieldId; }
    LightSource* getLight() const { return light; }
    QsEditor* getEditor() const { return editor; }

private:
    struct LightState;

    void applyField(AttributeValue& previous, const AttributeValue& value);
    void applyFlag(AttributeValue& previous, uint32_t bit, bool on);
    void applyType(AttributeValue& previous, const std::string& text);
    // The editor's background colour returns to the viewport when a directional light stops
    // lighting the environment.
    void clearEnvironmentLit();
    void restoreState(const LightState& state);

    int32_t fieldId;
    LightSource* light;
    QsEditor* editor;
    // The light as the first execute found it.
    std::unique_ptr<LightState> before;
};
