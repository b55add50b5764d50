#pragma once
// The camera page's command: field of view (edited in degrees, stored in radians), clip planes and
// the orthographic projection of one camera. The values are written directly; the renderer reads
// them every frame.
#include <cstdint>
#include <memory>

#include "app/editor/commands/ValueCommand.h"

class Camera;

class CameraCommand : public ValueCommand
{
public:
    enum Field : int32_t
    {
        FIELD_FIELD_OF_VIEW = 0,
        FIELD_NEAR_CLIP = 1,
        FIELD_FAR_CLIP = 2,
        FIELD_ORTHOGRAPHIC = 3,
        FIELD_ORTHOGRAPHIC_HEIGHT = 4,
        FIELD_COUNT = 5
    };

    CameraCommand(int32_t fieldId, Camera* camera, const AttributeValue& value, uint32_t executeMask,
                  uint32_t undoRedoMask);

    // A prototype of the field with its masks and a value of its type; null for an unknown field.
    static std::unique_ptr<CameraCommand> createPrototype(int32_t fieldId);
    static const char* getFieldKey(int32_t fieldId);

    std::unique_ptr<ValueCommand> createForNode(const AttributeValue& value, ScenegraphNode* node) const override;
    void applyValue(AttributeValue& previous, const AttributeValue& value, bool isUndo) override;

    int32_t getFieldId() const { return fieldId; }
    Camera* getCamera() const { return camera; }

private:
    int32_t fieldId;
    Camera* camera;
};
