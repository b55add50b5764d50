#pragma once
// Tests write intermediate programs in their own listing format: these helpers read listing lines
// back into instructions of a function (registers get the entries their text shows), so a case is
// a listing in and a listing out.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/3d/shader/ArenaAllocator.h"
#include "base/3d/shader/QislCompiler.h"
#include "base/3d/shader/QsTType.h"
#include "base/3d/shadercompiler/IrProgram.h"

class IrFixture : public ::testing::Test
{
protected:
    IrFixture() : mArena(64 * 1024), mScope(&mArena), mProgram(&mStore, "main") { mMain = mProgram.createFunction(IrFunction::KIND_MAIN); }

    // The type whose target name is the text; null for "<NULL TYPE>" and unknown names.
    const QsTType* typeNamed(const std::string& text)
    {
        size_t bracket = text.find('[');
        if (bracket != std::string::npos && text.back() == ']')
            return mStore.getArrayType(typeNamed(text.substr(0, bracket)),
                                       uint32_t(std::strtoul(text.c_str() + bracket + 1, nullptr, 10)));
        for (uint32_t base = QsTType::BASE_FLOAT; base <= QsTType::BASE_BOOL; ++base)
        {
            if (matches(mStore.getScalarType(base), text))
                return mStore.getScalarType(base);
            for (uint32_t n = 2; n <= 4; ++n)
                if (matches(mStore.getVectorType(base, n), text))
                    return mStore.getVectorType(base, n);
            for (uint32_t rows = 1; rows <= 4; ++rows)
                for (uint32_t columns = 1; columns <= 4; ++columns)
                    if (const QsTType* m = mStore.getMatrixType(base, columns, rows); m != nullptr && matches(m, text))
                        return m;
        }
        return nullptr;
    }

    // One operand in listing text.
    uint32_t parseOperand(std::string text)
    {
        while (!text.empty() && text.front() == ' ')
            text.erase(text.begin());
        if (text[0] == 'R' && text.size() > 1 && std::isdigit(static_cast<unsigned char>(text[1])))
        {
            char* end = nullptr;
            uint32_t reg = uint32_t(std::strtoul(text.c_str() + 1, &end, 10));
            std::string rest(end);
            IrRegisterInfo info;
            info.present = 1;
            if (rest.front() == '{')
            {
                std::string inner = rest.substr(1, rest.size() - 2);
                size_t blank = inner.rfind(' ');
                info.type = typeNamed(inner.substr(0, blank));
                info.name = arenaStrdup(inner.substr(blank + 1).c_str());
            }
            else
            {
                std::string inner = rest.substr(1, rest.size() - 2);
                info.type = typeNamed(inner);
                if (inner == "<NULL TYPE>")
                    return reg;
            }
            mProgram.registers.setEntry(reg, info);
            if (reg >= mProgram.registers.nextRegister)
                mProgram.registers.nextRegister = reg + 1;
            return reg;
        }
        const QsTType* type = nullptr;
        if (text.back() == ')')
        {
            size_t open = text.rfind('(');
            type = typeNamed(text.substr(open + 1, text.size() - open - 2));
            text = text.substr(0, open);
        }
        IrValue value = parseValue(text);
        if (type != nullptr)
        {
            value.type = type;
            return mProgram.valueOperand(value);
        }
        return mProgram.constantOperand(value);
    }

    IrValue parseValue(const std::string& text)
    {
        if (text == "--")
            return IrValue();
        if (text == "UNINIT")
            return IrValue::makeUninit();
        if (text == "NULL")
            return IrValue::makeSection(nullptr);
        if (text == "#true" || text == "#false")
            return IrValue::makeBool(text == "#true");
        if (text.rfind("SECTION", 0) == 0)
        {
            uint32_t index = uint32_t(std::strtoul(text.c_str() + 7, nullptr, 10));
            for (IrFunction* f : mProgram.functions)
                if (f->index == index)
                    return IrValue::makeSection(f);
            ADD_FAILURE() << "no section " << index;
            return IrValue();
        }
        if (text.rfind("$GLOBAL", 0) == 0)
            return IrValue::makeSlot(255, uint16_t(std::strtoul(text.c_str() + 7, nullptr, 10)));
        if (text.rfind("#<", 0) == 0)
        {
            uint8_t bytes[4];
            uint32_t count = 0;
            for (size_t i = 2; i < text.size() && text[i] != '>'; ++i)
            {
                if (text[i] == '_')
                {
                    bytes[count++] = uint8_t(0x80 | ((text[i + 2] - '0') << 2) | (text[i + 3] - '0'));
                    i += 3;
                }
                else
                    bytes[count++] = uint8_t(std::strchr("xyzw", text[i]) - "xyzw");
            }
            return IrValue::makeSwizzle(bytes, count);
        }
        if (text[0] == '#')
        {
            if (text.back() == 'f')
                return IrValue::makeFloat(std::strtof(text.c_str() + 1, nullptr));
            if (text.back() == 'U')
                return IrValue::makeUint(uint32_t(std::strtoul(text.c_str() + 1, nullptr, 10)));
            return IrValue::makeInt(int32_t(std::strtol(text.c_str() + 1, nullptr, 10)));
        }
        return IrValue::makeName(arenaStrdup(text.c_str()));
    }

    // Reads one listing line into instruction words.
    std::vector<uint32_t> parseInstruction(const std::string& line)
    {
        // Names of 12 characters or more run into their operands: the longest name that starts
        // the line is the opcode.
        uint32_t opcode = IR_OPCODE_COUNT;
        size_t nameEnd = 0;
        for (uint32_t op = 0; op < IR_OPCODE_COUNT; ++op)
        {
            size_t length = std::strlen(irOpcodeName(op));
            if (length > nameEnd && line.compare(0, length, irOpcodeName(op)) == 0)
            {
                opcode = op;
                nameEnd = length;
            }
        }
        EXPECT_NE(opcode, IR_OPCODE_COUNT) << line;
        std::vector<std::string> parts = splitTopLevel(line.substr(line.find_first_not_of(' ', nameEnd)));
        std::vector<uint32_t> dests;
        std::string first = parts.front();
        if (first.front() == '(')
        {
            for (const std::string& d : splitTopLevel(first.substr(1, first.size() - 2)))
                if (!d.empty())
                    dests.push_back(parseOperand(d));
        }
        else
            dests.push_back(parseOperand(first));
        std::vector<uint32_t> words = {opcode, uint32_t(dests.size()) << 16 | uint32_t(parts.size() - 1)};
        words.insert(words.end(), dests.begin(), dests.end());
        for (size_t i = 1; i < parts.size(); ++i)
            words.push_back(parseOperand(parts[i]));
        return words;
    }

    // Appends every line of the listing to the function.
    void load(IrCode& code, const std::string& listing)
    {
        size_t start = 0;
        while (start < listing.size())
        {
            size_t end = listing.find('\n', start);
            if (end == std::string::npos)
                end = listing.size();
            std::string line = listing.substr(start, end - start);
            if (!line.empty())
            {
                std::vector<uint32_t> words = parseInstruction(line);
                code.insertInstruction(words.data(), uint32_t(words.size()));
            }
            start = end + 1;
        }
    }

    ArenaAllocator mArena;
    ArenaScope mScope;
    QislCompiler mStore;
    IrProgram mProgram;
    IrFunction* mMain = nullptr;

private:
    static bool matches(const QsTType* type, const std::string& text)
    {
        return type != nullptr && text == QsTType::getTargetName(type, DIALECT_HLSL, false).data();
    }

    static std::vector<std::string> splitTopLevel(const std::string& text)
    {
        std::vector<std::string> parts;
        int depth = 0;
        std::string current;
        for (char c : text)
        {
            if (c == '(' || c == '{')
                ++depth;
            if (c == ')' || c == '}')
                --depth;
            if (c == ',' && depth == 0)
            {
                parts.push_back(current);
                current.clear();
                continue;
            }
            current += c;
        }
        parts.push_back(current);
        return parts;
    }
};
