#include "app/editor/commands/AudioSourceCommand.h"

#include <cstdio>

#include "app/editor/commands/CommandFields.h"
#include "base/3d/scene/AudioSource.h"
#include "base/audio/AudioGroups.h"
#include "base/misc/Entity.h"
#include "base/misc/Log.h"
#include "base/misc/TextTranslator.h"

namespace audio_command_detail
{
using command_fields::FieldInfo;

constexpr uint32_t VIEW = command_fields::VIEW;
constexpr uint32_t VIEW_ATTRIBUTES = command_fields::VIEW_ATTRIBUTES;
constexpr uint32_t ATTRIBUTES = EditorUpdateFlags::UPDATE_ATTRIBUTES;
constexpr int32_t F = AttributeValue::TYPE_FLOAT;
constexpr int32_t S = AttributeValue::TYPE_STRING;
constexpr int32_t P = AttributeValue::TYPE_POINTER;

constexpr FieldInfo FIELDS[AudioSourceCommand::FIELD_COUNT] = {
    {"Audio Range", F, VIEW, VIEW_ATTRIBUTES},
    {"Audio Inner Range", F, 0, ATTRIBUTES},
    {"Audio Volume", F, 0, ATTRIBUTES},
    {"Audio Loops", P, 0, ATTRIBUTES},
    {"Audio Red Color", F, VIEW, VIEW_ATTRIBUTES},
    {"Audio Green Color", F, VIEW, VIEW_ATTRIBUTES},
    {"Audio Blue Color", F, VIEW, VIEW_ATTRIBUTES},
    {"Audio Group", S, 0, ATTRIBUTES},
    {"Audio Random", P, 0, ATTRIBUTES},
    {"Audio Retrigger Min Delay", F, 0, ATTRIBUTES},
    {"Audio Retrigger Max Delay", F, 0, ATTRIBUTES},
    {"Audio Priority", S, 0, ATTRIBUTES},
    {"Audio Sample Change Filename", S, 0, ATTRIBUTES},
    {"Audio Sample Change Probability", F, 0, ATTRIBUTES},
    {"Audio Sample Add", S, 0, ATTRIBUTES},
    {"Audio Sample Remove", S, 0, ATTRIBUTES},
    {"Audio Sample Move", AttributeValue::TYPE_INTEGER, 0, ATTRIBUTES},
};

const char* const PRIORITY_KEYS[AudioSourceCommand::NUM_PRIORITIES] = {"Very low", "Low", "Medium", "High",
                                                                         "Very High"};
constexpr uint32_t DEFAULT_PRIORITY = 2;

bool isKnownField(int32_t fieldId)
{
    return fieldId >= 0 && fieldId < AudioSourceCommand::FIELD_COUNT;
}

bool isElementField(int32_t fieldId)
{
    return fieldId >= AudioSourceCommand::FIELD_SAMPLE_FILE_NAME && fieldId <= AudioSourceCommand::FIELD_SAMPLE_MOVE;
}
} // namespace audio_command_detail

AudioSourceCommand::AudioSourceCommand(int32_t fieldId, AudioSource* source, const char* const* priorityNames,
                                       int32_t sampleIndex, const AttributeValue& value, uint32_t executeMask,
                                       uint32_t undoRedoMask)
    : ValueCommand(TextTranslator::getInstance().translate(getFieldKey(fieldId)), executeMask, undoRedoMask),
      fieldId(fieldId), source(source), priorityNames(priorityNames), sampleIndex(sampleIndex)
{
    newValue = value;
}

const char* AudioSourceCommand::getFieldKey(int32_t fieldId)
{
    return audio_command_detail::isKnownField(fieldId) ? audio_command_detail::FIELDS[fieldId].key : "Audio Unknown";
}

std::string AudioSourceCommand::formatElement(const std::string& fileName, float probability)
{
    char number[64];
    std::snprintf(number, sizeof(number), "%f", static_cast<double>(probability));
    return fileName + ";" + number;
}

std::unique_ptr<AudioSourceCommand> AudioSourceCommand::createPrototype(int32_t fieldId,
                                                                        const char* const* priorityNames)
{
    if (!audio_command_detail::isKnownField(fieldId))
        return nullptr;
    const audio_command_detail::FieldInfo& field = audio_command_detail::FIELDS[fieldId];
    return std::make_unique<AudioSourceCommand>(fieldId, nullptr, priorityNames, -1,
                                                AttributeValue::ofType(field.valueType), field.executeMask,
                                                field.undoRedoMask);
}

std::unique_ptr<ValueCommand> AudioSourceCommand::createForNodes(const AttributeValue& value,
                                                                 const std::vector<ScenegraphNode*>& nodes) const
{
    if (nodes.empty())
        return nullptr;
    std::vector<AudioSource*> targets;
    if (!command_fields::castNodes(nodes, EntityType::AudioSource, targets))
        return nullptr;
    auto command = std::make_unique<AudioSourceCommand>(fieldId, nullptr, priorityNames, sampleIndex, value,
                                                        executeMask, undoRedoMask);
    command->sources = std::move(targets);
    return command;
}

std::unique_ptr<ValueCommand> AudioSourceCommand::createForNode(const AttributeValue& value,
                                                                ScenegraphNode* node) const
{
    if (node == nullptr || !node->isOfType(EntityType::AudioSource))
        return nullptr;
    return std::make_unique<AudioSourceCommand>(fieldId, static_cast<AudioSource*>(node), priorityNames, sampleIndex,
                                                value, executeMask, undoRedoMask);
}

std::vector<AudioSource*> AudioSourceCommand::getTargets() const
{
    if (source != nullptr)
        return {source};
    return sources;
}

const char* AudioSourceCommand::priorityName(uint32_t priority) const
{
    if (priority >= NUM_PRIORITIES)
        priority = NUM_PRIORITIES - 1;
    if (priorityNames != nullptr && priorityNames[priority] != nullptr)
        return priorityNames[priority];
    return TextTranslator::getInstance().translate(audio_command_detail::PRIORITY_KEYS[priority]);
}

void AudioSourceCommand::applyValue(AttributeValue& previous, const AttributeValue& value, bool isUndo)
{
    const std::vector<AudioSource*> targets = getTargets();
    if (targets.empty() || !audio_command_detail::isKnownField(fieldId))
        return;
    if (isByteField(fieldId))
    {
        applyBytes(targets, previous, value);
        return;
    }
    if (audio_command_detail::isElementField(fieldId))
    {
        // The element list belongs to one source: the first one.
        applyToElements(*targets.front(), previous, value);
        return;
    }
    const bool first = captured.empty();
    for (size_t i = 0; i < targets.size(); ++i)
    {
        AttributeValue before = value;
        if (isUndo)
        {
            // Each source gets its own previous value back.
            if (i < captured.size())
                applyToSource(*targets[i], before, captured[i]);
            continue;
        }
        applyToSource(*targets[i], before, value);
        if (first)
            captured.push_back(before);
    }
    if (!isUndo && !captured.empty())
        previous = captured.front();
}

void AudioSourceCommand::applyBytes(const std::vector<AudioSource*>& targets, AttributeValue& previous,
                                    const AttributeValue& value)
{
    const AttributeArray* values = value.getArray();
    if (values == nullptr || values->bytes.size() < targets.size())
    {
        Log::getInstance().printError("Error: Attribute '%s' needs %zu values for %zu nodes but got %zu.\n",
                                      getFieldKey(fieldId), targets.size(), targets.size(),
                                      values == nullptr ? size_t(0) : values->bytes.size());
        return;
    }
    if (oldValue.pointerValue == nullptr)
    {
        auto capture = std::make_unique<AttributeArray>();
        for (AudioSource* target : targets)
        {
            const AudioSourceSample& sample = target->getSample();
            const bool on = fieldId == FIELD_LOOPS
                                ? sample.getLoopCount() == 0
                                : (sample.getStateFlags() & AudioSourceSample::FLAG_PROBABILITIES) != 0;
            capture->bytes.push_back(on ? 1 : 0);
        }
        previous.pointerValue = capture.release();
    }
    else
    {
        previous.pointerValue = oldValue.pointerValue;
    }
    for (size_t i = 0; i < targets.size(); ++i)
    {
        const bool on = values->bytes[i] != 0;
        AudioSourceSample& sample = targets[i]->getSample();
        if (fieldId == FIELD_LOOPS)
        {
            // A loop count of 0 loops for ever.
            targets[i]->setLoops(on ? 0 : 1);
        }
        else
        {
            const uint32_t flags = sample.getStateFlags();
            sample.setStateFlags(on ? (flags | AudioSourceSample::FLAG_PROBABILITIES)
                                    : (flags & ~AudioSourceSample::FLAG_PROBABILITIES));
        }
    }
}

void AudioSourceCommand::applyToSource(AudioSource& target, AttributeValue& previous, const AttributeValue& value)
{
    AudioSourceSample& sample = target.getSample();
    const float number = value.floatValue;
    switch (fieldId)
    {
    case FIELD_RANGE:
        previous.floatValue = target.getRange();
        if (number != target.getRange())
            target.setRanges(target.getInnerRange(), number);
        break;
    case FIELD_INNER_RANGE:
        previous.floatValue = target.getInnerRange();
        if (number != target.getInnerRange())
            target.setRanges(number, target.getRange());
        break;
    case FIELD_VOLUME:
        previous.floatValue = target.getVolume();
        target.setVolume(number);
        break;
    case FIELD_RED:
    case FIELD_GREEN:
    case FIELD_BLUE:
    {
        Vector3 color = target.getColor();
        previous.floatValue = color[fieldId - FIELD_RED];
        color[fieldId - FIELD_RED] = number;
        target.setColor(color);
        break;
    }
    case FIELD_GROUP:
        previous.stringValue = AudioGroups::getGroupName(target.getAudioGroup());
        target.setAudioGroup(AudioGroups::getGroupId(value.stringValue.c_str()));
        break;
    case FIELD_RETRIGGER_MIN_DELAY:
        previous.floatValue = sample.getMinRetriggerDelay();
        sample.setMinRetriggerDelay(number);
        break;
    case FIELD_RETRIGGER_MAX_DELAY:
    {
        previous.floatValue = sample.getMaxRetriggerDelay();
        if (number == sample.getMaxRetriggerDelay())
            break;
        sample.setMaxRetriggerDelay(number);
        // A source waiting for its next trigger starts over with the new delay.
        const uint32_t waiting = AudioSourceSample::FLAG_PLAYING | AudioSourceSample::FLAG_PLAYBACK_STARTED;
        if ((sample.getStateFlags() & waiting) == AudioSourceSample::FLAG_PLAYBACK_STARTED &&
            sample.getCurrentElement() != nullptr)
            sample.playCurrentElement(target.getVolume());
        break;
    }
    case FIELD_PRIORITY:
    {
        previous.stringValue = priorityName(target.getPriority());
        uint32_t priority = audio_command_detail::DEFAULT_PRIORITY;
        for (uint32_t i = 0; i < NUM_PRIORITIES; ++i)
        {
            if (value.stringValue == priorityName(i))
            {
                priority = i;
                break;
            }
        }
        target.setPriority(priority);
        break;
    }
    default:
        break;
    }
}

void AudioSourceCommand::applyToElements(AudioSource& target, AttributeValue& previous, const AttributeValue& value)
{
    AudioSourceSample& sample = target.getSample();
    const uint32_t count = sample.getNumElements();
    const bool validIndex = sampleIndex >= 0 && static_cast<uint32_t>(sampleIndex) < count;
    const uint32_t index = static_cast<uint32_t>(sampleIndex);
    switch (fieldId)
    {
    case FIELD_SAMPLE_FILE_NAME:
        if (!validIndex)
            break;
        previous.stringValue = sample.getElements()[index].fileName;
        sample.setSampleElementFileName(index, value.stringValue.c_str());
        break;
    case FIELD_SAMPLE_PROBABILITY:
        if (!validIndex)
            break;
        previous.floatValue = sample.getElements()[index].probability;
        sample.setSampleElementProbability(index, value.floatValue);
        break;
    case FIELD_SAMPLE_ADD:
        if (!value.stringValue.empty())
        {
            sampleIndex = static_cast<int32_t>(count);
            sample.addSampleElement(value.stringValue.c_str(), 1.0f);
            previous.stringValue.clear();
        }
        else if (validIndex)
        {
            const AudioSourceSample::SampleElement& element = sample.getElements()[index];
            previous.stringValue = formatElement(element.fileName, element.probability);
            sample.removeSampleElement(index);
        }
        break;
    case FIELD_SAMPLE_REMOVE:
        if (value.stringValue.empty())
        {
            if (!validIndex)
                break;
            const AudioSourceSample::SampleElement& element = sample.getElements()[index];
            previous.stringValue = formatElement(element.fileName, element.probability);
            sample.removeSampleElement(index);
        }
        else
        {
            // The element comes back at the end of the list.
            const size_t separator = value.stringValue.find(';');
            const std::string fileName = value.stringValue.substr(0, separator);
            float probability = 1.0f;
            if (separator != std::string::npos)
                std::sscanf(value.stringValue.c_str() + separator + 1, "%f", &probability);
            sampleIndex = static_cast<int32_t>(count);
            sample.addSampleElement(fileName.c_str(), probability);
            previous.stringValue.clear();
        }
        break;
    case FIELD_SAMPLE_MOVE:
    {
        const int32_t destination = static_cast<int32_t>(value.intValue);
        if (!validIndex || destination < 0 || static_cast<uint32_t>(destination) >= count)
            break;
        previous.intValue = static_cast<uint32_t>(sampleIndex);
        sample.swapSampleElements(index, static_cast<uint32_t>(destination));
        sampleIndex = destination;
        break;
    }
    default:
        break;
    }
}
