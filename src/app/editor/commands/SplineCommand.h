#pragma once
// The undoable edits of a spline's control points: moving one, deleting one, adding one, opening
// or closing the spline and reversing its point order. After each change the spline's line is
// rebuilt and its shape learns that the bounds changed. It refers to the shape and owns nothing.
#include <cstdint>
#include <memory>

#include "app/editor/core/IEditorCommand.h"
#include "base/misc/Vector3.h"

class QsShape;
class SplineGeometry;

class SplineCommand : public IEditorCommand
{
public:
    static constexpr int32_t KIND_MOVE_CONTROL_POINT = 0;
    static constexpr int32_t KIND_DELETE_CONTROL_POINT = 2;
    static constexpr int32_t KIND_ADD_CONTROL_POINT = 3;
    static constexpr int32_t KIND_OPEN_CLOSE = 4;
    static constexpr int32_t KIND_REVERSE = 5;
    // Viewport and attributes.
    static constexpr uint32_t MASKS = 12;

    // Moves control point pointIndex to position; execute and undo swap the point with the kept
    // position.
    static std::unique_ptr<SplineCommand> makeMove(QsShape* shape, SplineGeometry* geometry, uint32_t pointIndex,
                                   const Vector3& position, uint32_t executeMask, uint32_t undoMask);
    // Deletes control point pointIndex (its position is kept for the undo).
    static std::unique_ptr<SplineCommand> makeDelete(QsShape* shape, SplineGeometry* geometry, uint32_t pointIndex);
    // Adds a point at control point c: between c - 1 and c at their midpoint, or one unit beyond
    // the first or the last point along the end segment (after the last point the command's index
    // is c + 1).
    static std::unique_ptr<SplineCommand> makeAdd(QsShape* shape, SplineGeometry* geometry, uint32_t c);
    // KIND_OPEN_CLOSE or KIND_REVERSE.
    static std::unique_ptr<SplineCommand> makeToggle(QsShape* shape, SplineGeometry* geometry, int32_t kind);

    bool execute() override;
    void undo() override;
    uint64_t getMemorySize() const override { return 168; }

    int32_t getKind() const { return kind; }
    uint32_t getPointIndex() const { return pointIndex; }
    const Vector3& getPosition() const { return position; }

private:
    SplineCommand(const char* name, int32_t kind, QsShape* shape, SplineGeometry* geometry, uint32_t pointIndex,
                  const Vector3& position, uint32_t executeMask, uint32_t undoMask);
    bool apply(bool forward);

    int32_t kind;
    QsShape* shape;
    SplineGeometry* geometry;
    uint32_t pointIndex;
    Vector3 position;
};
