#pragma once
// The audio-source page's command: ranges, volume, looping, colour, audio group, random play,
// retrigger delays, priority, and the list of sound elements of a source (file name and probability
// per element; add, remove and reorder). Range, volume and group reach the source's sample object at
// once, so that a playing source sounds as edited.
//
// A command for several sources applies its field to each; the loop and random switches carry one
// byte per source, and for the other fields the first execute keeps each source's own previous
// value, which undo puts back. The element-list fields address one element of one source.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/editor/commands/ValueCommand.h"

class AudioSource;

class AudioSourceCommand : public ValueCommand
{
public:
    enum Field : int32_t
    {
        FIELD_RANGE = 0,
        FIELD_INNER_RANGE = 1,
        FIELD_VOLUME = 2,
        FIELD_LOOPS = 3,
        FIELD_RED = 4,
        FIELD_GREEN = 5,
        FIELD_BLUE = 6,
        FIELD_GROUP = 7,
        FIELD_RANDOM = 8,
        FIELD_RETRIGGER_MIN_DELAY = 9,
        FIELD_RETRIGGER_MAX_DELAY = 10,
        FIELD_PRIORITY = 11,
        FIELD_SAMPLE_FILE_NAME = 12,
        FIELD_SAMPLE_PROBABILITY = 13,
        // Text: the file name to add; the empty text removes element sampleIndex (its undo).
        FIELD_SAMPLE_ADD = 14,
        // Text: empty removes element sampleIndex; "file;probability" appends that element (its undo).
        FIELD_SAMPLE_REMOVE = 15,
        // Integer: the index element sampleIndex trades places with.
        FIELD_SAMPLE_MOVE = 16,
        FIELD_COUNT = 17
    };
    static constexpr uint32_t NUM_PRIORITIES = 5;

    // priorityNames: the notebook's five translated priority texts, lowest first (not owned); null
    // uses the translated English texts. sampleIndex: the element the element-list fields address,
    // -1 for none.
    AudioSourceCommand(int32_t fieldId, AudioSource* source, const char* const* priorityNames, int32_t sampleIndex,
                       const AttributeValue& value, uint32_t executeMask, uint32_t undoRedoMask);

    // A prototype of the field with its masks and a value of its type; null for an unknown field.
    static std::unique_ptr<AudioSourceCommand> createPrototype(int32_t fieldId, const char* const* priorityNames);
    static const char* getFieldKey(int32_t fieldId);
    static bool isByteField(int32_t fieldId) { return fieldId == FIELD_LOOPS || fieldId == FIELD_RANDOM; }
    // "file;probability" with the probability written with six decimals.
    static std::string formatElement(const std::string& fileName, float probability);

    std::unique_ptr<ValueCommand> createForNodes(const AttributeValue& value,
                                                 const std::vector<ScenegraphNode*>& nodes) const override;
    std::unique_ptr<ValueCommand> createForNode(const AttributeValue& value, ScenegraphNode* node) const override;
    void applyValue(AttributeValue& previous, const AttributeValue& value, bool isUndo) override;

    int32_t getFieldId() const { return fieldId; }
    int32_t getSampleIndex() const { return sampleIndex; }
    AudioSource* getSource() const { return source; }
    const std::vector<AudioSource*>& getSources() const { return sources; }

private:
    std::vector<AudioSource*> getTargets() const;
    const char* priorityName(uint32_t priority) const;
    void applyBytes(const std::vector<AudioSource*>& targets, AttributeValue& previous, const AttributeValue& value);
    void applyToSource(AudioSource& target, AttributeValue& previous, const AttributeValue& value);
    void applyToElements(AudioSource& target, AttributeValue& previous, const AttributeValue& value);

    int32_t fieldId;
    AudioSource* source;
    std::vector<AudioSource*> sources;
    const char* const* priorityNames;
    int32_t sampleIndex;
    // Each target's value before the first execute.
    std::vector<AttributeValue> captured;
};
