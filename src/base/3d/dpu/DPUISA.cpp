#include "base/3d/dpu/DPUISA.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/misc/Log.h"

namespace
{
const char* const KIND_TOKENS[DPUISA::KIND_COUNT] = {"R", "F", "B", "S", "SF", "SB", "G",
                                                      "GF", "GB", "FB", "FFB", "IT", "T", "M"};
const char* const KIND_NAMES[DPUISA::KIND_COUNT] = {
    "Vector ALU register", "Vector FPU register", "Vector Bool register", "Scalar ALU register",
    "Scalar FPU register", "Scalar Bool register", "Global ALU register", "Global FPU register",
    "Global Bool register", "Framebuffer register (int)", "Framebuffer register (float)",
    "Texture register (int)", "Texture register (float)", "Manifest constant"};
const char* const CLASS_NAMES[DPUISA::KIND_COUNT] = {
    "Vector register", "Vector register", "Vector Bool register", "Scalar register", "Scalar register",
    "Scalar register", "Global register", "Global register", "Global register", "Framebuffer register",
    "Framebuffer register", "Texture register", "Texture register", "Manifest constant"};

[[noreturn]] void fatal()
{
    std::abort();
}

std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatText(const char* format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return buffer;
}

uint32_t floatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// Encoding of an exactly representable value in a small float format (5-bit exponent, bias 15).
uint32_t encodeSmallFloat(float value, uint32_t mantissaBits, bool hasSign)
{
    uint32_t sign = 0;
    if (value < 0.0f)
    {
        if (!hasSign)
            return 0;
        sign = 1u << (mantissaBits + 5);
        value = -value;
    }
    if (value == 0.0f)
        return sign;
    int exponent = 0;
    float fraction = std::frexp(value, &exponent); // value = fraction * 2^exponent, fraction in [0.5, 1)
    int biased = exponent - 1 + 15;
    if (biased <= 0)
    {
        // Denormal: value = mantissa * 2^(-14 - mantissaBits).
        uint32_t mantissa = uint32_t(std::ldexp(value, 14 + int(mantissaBits)));
        return sign | mantissa;
    }
    uint32_t mantissa = uint32_t(std::ldexp(fraction * 2.0f - 1.0f, int(mantissaBits)));
    return sign | (uint32_t(biased) << mantissaBits) | mantissa;
}
}

const DPUISA& DPUISA::getInstance()
{
    static const DPUISA* instance = [] {
        auto* isa = new DPUISA();
        isa->buildInstructionTable();
        if (isa->mFailed)
        {
            Log::getInstance().printError("FATAL: ASM configuration failed\n");
            fatal();
        }
        isa->mLengthTable.resize(isa->mInstructions.size());
        for (const InstInfo& info : isa->mInstructions)
        {
            isa->mLengthTable[info.opcode] = info.byteLength;
            if (info.byteLength > InstInfo::MAX_BYTE_LENGTH)
            {
                Log::getInstance().printError(
                    "FATAL: DPU instruction %s has length %u, which is longer than "
                    "DPUISA::InstInfo::MAX_BYTE_LENGTH\n",
                    info.mnemonic.c_str(), unsigned(info.byteLength));
                fatal();
            }
            if (!isa->mByMnemonic.emplace(info.mnemonic, info.opcode).second)
            {
                Log::getInstance().printError("FATAL: DPU instruction %s aliases another instruction\n",
                                              info.mnemonic.c_str());
                fatal();
            }
            if (info.mnemonic.size() > isa->mMaxMnemonicLength)
                isa->mMaxMnemonicLength = uint32_t(info.mnemonic.size());
        }
        return isa;
    }();
    return *instance;
}

const DPUISA::InstInfo* DPUISA::findInstruction(const std::string& mnemonic) const
{
    auto it = mByMnemonic.find(mnemonic);
    return it == mByMnemonic.end() ? nullptr : &mInstructions[it->second];
}

const DPUISA::MetaOpcode* DPUISA::findMetaOpcode(const std::string& mnemonic) const
{
    for (const MetaOpcode& meta : mMetaOpcodes)
        if (meta.mnemonic == mnemonic)
            return &meta;
    return nullptr;
}

bool DPUISA::isOperandIndexValid(uint32_t kind, uint32_t index, uint32_t vectorCount, uint32_t boolCount,
                                 uint32_t scalarCount, uint32_t constantCount)
{
    switch (kind)
    {
    case KIND_R:
    case KIND_F:
        return index < vectorCount;
    case KIND_B:
        return index < boolCount;
    case KIND_S:
    case KIND_SF:
    case KIND_SB:
        return index < scalarCount;
    case KIND_G:
    case KIND_GF:
    case KIND_GB:
        return index < 256 + constantCount;
    case KIND_FB:
    case KIND_FFB:
    case KIND_IT:
    case KIND_T:
        return index < 16;
    case KIND_M:
        return index < 256;
    default:
        return false;
    }
}

const char* DPUISA::getKindName(uint32_t kind)
{
    return kind < KIND_COUNT ? KIND_NAMES[kind] : "Invalid";
}

const char* DPUISA::getClassName(uint32_t kind)
{
    return kind < KIND_COUNT ? CLASS_NAMES[kind] : "Invalid";
}

bool DPUISA::formatOperand(uint32_t index, uint32_t kind, std::string& out)
{
    if (kind >= KIND_COUNT)
        return false;
    out = kind == KIND_M ? formatText("#%u", index) : formatText("%s%u", KIND_TOKENS[kind], index);
    return true;
}

bool DPUISA::formatOperandLetter(uint32_t position, uint32_t kind, std::string& out)
{
    if (kind >= KIND_COUNT)
        return false;
    out = formatText("%s%c", KIND_TOKENS[kind], char('a' + position));
    return true;
}

bool DPUISA::parseOperandKind(const char*& p, uint8_t& kind)
{
    switch (*p)
    {
    case 'B':
        kind = KIND_B;
        ++p;
        return true;
    case 'F':
        if (p[1] == 'B')
        {
            kind = KIND_FB;
            p += 2;
        }
        else if (p[1] == 'F' && p[2] == 'B')
        {
            kind = KIND_FFB;
            p += 3;
        }
        else
        {
            kind = KIND_F;
            ++p;
        }
        return true;
    case 'G':
        if (p[1] == 'F')
        {
            kind = KIND_GF;
            p += 2;
        }
        else if (p[1] == 'B')
        {
            kind = KIND_GB;
            p += 2;
        }
        else
        {
            kind = KIND_G;
            ++p;
        }
        return true;
    case 'I':
        if (p[1] != 'T')
            return false;
        kind = KIND_IT;
        p += 2;
        return true;
    case 'M':
        kind = KIND_M;
        ++p;
        return true;
    case 'R':
        kind = KIND_R;
        ++p;
        return true;
    case 'S':
        if (p[1] == 'F')
        {
            kind = KIND_SF;
            p += 2;
        }
        else if (p[1] == 'B')
        {
            kind = KIND_SB;
            p += 2;
        }
        else
        {
            kind = KIND_S;
            ++p;
        }
        return true;
    case 'T':
        kind = KIND_T;
        ++p;
        return true;
    default:
        return false;
    }
}

bool DPUISA::parseDefinition(const std::string& text, std::string& mnemonic, uint8_t* kinds, uint8_t& count) const
{
    const char* p = text.c_str();
    const char* start = p;
    while (uint8_t(*p) > ' ')
        ++p;
    mnemonic.assign(start, p);
    count = 0;
    bool expectComma = false;
    while (*p)
    {
        if (uint8_t(*p) <= ' ')
        {
            ++p;
            continue;
        }
        if (expectComma)
        {
            if (*p != ',')
                return false;
            ++p;
            expectComma = false;
            continue;
        }
        uint8_t kind = 0;
        if (count >= MAX_OPERANDS || !parseOperandKind(p, kind))
            return false;
        if (*p < 'a' || *p > 'z')
            return false;
        ++p;
        kinds[count++] = kind;
        expectComma = true;
    }
    return !mnemonic.empty();
}

uint16_t DPUISA::addInstruction(const std::string& text, const std::string& semantics, uint32_t destCount,
                                uint32_t changesExec, const char* testVectors, uint32_t cost, uint32_t shiftFlag,
                                uint32_t bitFieldFlag)
{
    InstInfo info;
    if (!parseDefinition(text, info.mnemonic, info.operandKinds, info.operandCount))
    {
        mFailed = 1;
        return 0xFFFF;
    }
    info.opcode = uint16_t(mInstructions.size());
    uint32_t length = 2;
    for (uint32_t i = 0; i < info.operandCount; ++i)
        length += getOperandBytes(info.operandKinds[i]);
    info.byteLength = uint8_t(length);
    info.destCount = uint8_t(destCount < info.operandCount ? destCount : info.operandCount);
    info.changesExec = uint8_t(changesExec);
    size_t blank = text.find(' ');
    if (blank != std::string::npos)
    {
        size_t first = text.find_first_not_of(' ', blank);
        info.operandText = first == std::string::npos ? std::string() : text.substr(first);
    }
    info.semanticsText = semantics;
    info.testVectors = testVectors ? testVectors : "";
    info.cost = cost;
    info.shiftFlag = uint8_t(shiftFlag);
    info.bitFieldFlag = uint8_t(bitFieldFlag);
    mInstructions.push_back(std::move(info));
    return mInstructions.back().opcode;
}

void DPUISA::addFixed(uint16_t expected, const std::string& text, const std::string& semantics, uint32_t destCount,
                      uint32_t changesExec, const char* testVectors)
{
    if (mInstructions.size() != expected)
    {
        mFailed = 1;
        return;
    }
    addInstruction(text, semantics, destCount, changesExec, testVectors, 1, 0, 0);
}

void DPUISA::addVariants(const std::string& text, const std::string& semantics, const char* testVectors,
                         uint32_t flags, const char* partner)
{
    MetaOpcode meta;
    if (!parseDefinition(text, meta.mnemonic, meta.operandKinds, meta.operandCount))
    {
        mFailed = 1;
        return;
    }
    meta.flags = flags;
    meta.partner = partner ? partner : "";
    size_t blank = text.find(' ');
    meta.operandText = blank == std::string::npos ? std::string() : text.substr(blank + 1);
    meta.semanticsText = semantics;
    meta.testVectors = testVectors ? testVectors : "";
    if (meta.operandCount == 2 && (flags & MetaOpcode::FLAG_SAME_CLASS_ONLY))
    {
        addVariant(meta, 0, 0, false);
        addVariant(meta, 1, 1, false);
        addVariant(meta, 2, 2, false);
    }
    else
    {
        static const uint8_t pairs[6][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}};
        for (const auto& pair : pairs)
            addVariant(meta, pair[0], pair[1], false);
        if (flags & MetaOpcode::FLAG_REDUCTIONS)
        {
            addVariant(meta, 2, 0, true);
            addVariant(meta, 1, 0, true);
            addVariant(meta, 2, 1, true);
        }
    }
    mMetaOpcodes.push_back(std::move(meta));
}

void DPUISA::addVariant(MetaOpcode& meta, uint32_t mainClass, uint32_t lastClass, bool reduction)
{
    static const char* const CLASS_PREFIX[3] = {"", "S", "G"};
    static const char* const CLASS_SUFFIX[3] = {"V", "S", "G"};
    uint32_t n = meta.operandCount;
    uint32_t lastMain = n < 4 ? n - 2 : 1;
    uint8_t kinds[MAX_OPERANDS] = {};
    for (uint32_t i = 0; i < n; ++i)
    {
        uint32_t cls = i <= lastMain ? mainClass : lastClass;
        uint8_t base = meta.operandKinds[i];
        uint8_t kind = base;
        if (cls != 0)
        {
            uint8_t offset = cls == 1 ? KIND_S : KIND_G;
            if (base == KIND_R)
                kind = offset;
            else if (base == KIND_F)
                kind = uint8_t(offset + 1);
            else if (base == KIND_B)
                kind = uint8_t(offset + 2);
        }
        kinds[i] = kind;
    }
    std::string mnemonic = std::string(CLASS_PREFIX[mainClass]) + meta.mnemonic;
    if (lastClass != mainClass)
        mnemonic += CLASS_SUFFIX[lastClass];
    std::string operands;
    std::string letters[MAX_OPERANDS];
    for (uint32_t i = 0; i < n; ++i)
    {
        formatOperandLetter(i, kinds[i], letters[i]);
        if (i)
            operands += ",";
        operands += letters[i];
    }
    std::string semantics;
    const std::string& templ = meta.semanticsText;
    for (size_t i = 0; i < templ.size(); ++i)
    {
        if (templ[i] == '%' && i + 1 < templ.size() && templ[i + 1] >= 'A' && templ[i + 1] <= 'Z')
        {
            uint32_t index = uint32_t(templ[i + 1] - 'A');
            if (index < n)
                semantics += letters[index];
            ++i;
            continue;
        }
        semantics += templ[i];
    }
    std::string vectors = meta.testVectors;
    size_t hash = vectors.find('#');
    if (hash != std::string::npos)
        vectors = reduction ? vectors.substr(hash + 1) : vectors.substr(0, hash);
    uint16_t opcode = addInstruction(mnemonic + " " + operands, semantics, 1, 0, vectors.c_str(), 1,
                                     (meta.flags & MetaOpcode::FLAG_SHIFT) ? 1 : 0, 0);
    if (opcode != 0xFFFF)
        meta.variants.push_back({opcode, uint8_t(mainClass), uint8_t(lastClass), uint8_t(reduction ? 1 : 0)});
}

void DPUISA::addNote(const char* metaMnemonic, const char* note, bool reductionsOnly)
{
    for (const MetaOpcode& meta : mMetaOpcodes)
    {
        if (meta.mnemonic != metaMnemonic)
            continue;
        for (const MetaOpcode::Variant& variant : meta.variants)
        {
            if (reductionsOnly && !variant.reduction)
                continue;
            std::string& notes = mInstructions[variant.opcode].notes;
            if (!notes.empty())
                notes += "  ";
            notes += note;
        }
    }
}

void DPUISA::addTextureInstructions()
{
    static const char CHANNEL_LETTERS[4] = {'x', 'y', 'z', 'w'};
    static const char COORD_LETTERS[3] = {'a', 'b', 'c'};
    for (uint32_t d = 1; d <= 3; ++d)
    {
        for (uint32_t c = 1; c <= 4; ++c)
        {
            std::string coordsF;
            std::string coordsR;
            for (uint32_t i = 0; i < d; ++i)
            {
                coordsF += std::string(i ? "," : "") + "F" + COORD_LETTERS[i];
                coordsR += std::string(i ? "," : "") + "R" + COORD_LETTERS[i];
            }
            std::string outF;
            std::string outR;
            for (uint32_t i = 0; i < c; ++i)
            {
                outF += std::string("F") + CHANNEL_LETTERS[i] + ",";
                outR += std::string("R") + CHANNEL_LETTERS[i] + ",";
            }
            std::string sample = formatText("SAMPLE%uDx%u ", d, c) + outF + "Tt,Gs," + coordsF + ",Fm,Rl";
            std::string sampleSemantics = formatText("Sample %u channels of texture Tt using sampler ", c) + "Gs" +
                                          "; " + coordsF + formatText(" are %uD texcoords; Fm is the MIP; Rl is the layer", d);
            std::string loadSemantics = formatText("Load %u channels of texture Tt; ", c) + coordsR +
                                        formatText(" are %uD texcoords; Rm is the MIP; Rl is the layer", d);
            std::string ftex = formatText("FTEXLOAD%uDx%u ", d, c) + outF + "Tt," + coordsR + ",Rm,Rl";
            std::string itex = formatText("ITEXLOAD%uDx%u ", d, c) + outR + "ITt," + coordsR + ",Rm,Rl";
            const std::string* texts[3] = {&sample, &ftex, &itex};
            const std::string* semantics[3] = {&sampleSemantics, &loadSemantics, &loadSemantics};
            for (uint32_t k = 0; k < 3; ++k)
            {
                uint16_t opcode = addInstruction(*texts[k], *semantics[k], c, 0, nullptr, 1, 0, 0);
                if (opcode != 0xFFFF)
                    mInstructions[opcode].textureDims = uint8_t(d);
            }
        }
    }
}

void DPUISA::addQuantizeInstructions()
{
    // The encoded float formats: mantissa bits and whether a sign bit exists, by bit count.
    auto floatFormat = [](uint32_t n, uint32_t& mantissaBits, bool& hasSign) {
        mantissaBits = n == 10 ? 5 : n == 11 ? 6 : n == 14 ? 9 : 10;
        hasSign = n == 16;
    };
    auto floatVectors = [&](uint32_t n, bool dequantize) {
        uint32_t mantissaBits;
        bool hasSign;
        floatFormat(n, mantissaBits, hasSign);
        std::string text = "0,0";
        float smallest = std::ldexp(1.0f, -14 - int(mantissaBits));
        float values[9] = {1.0f, -1.0f, 0.25f, -0.25f, 63.0f, -63.0f, smallest, -smallest, 0.0f};
        uint32_t count = hasSign ? 8 : 7;
        for (uint32_t i = 0; i < count; ++i)
        {
            float value = values[i];
            uint32_t encoding = encodeSmallFloat(value, mantissaBits, hasSign);
            if (dequantize)
            {
                if (value < 0.0f && !hasSign)
                    continue;
                text += formatText(";0x%8.8X,0x%4.4X", floatBits(value), encoding);
            }
            else
            {
                text += formatText(";0x%4.4X,0x%8.8X", encoding, floatBits(value));
            }
        }
        return text;
    };

    for (uint32_t n = 2; n <= 16; ++n)
    {
        uint32_t m = (1u << n) - 1;
        uint32_t h = 1u << (n - 1);
        addInstruction(formatText("DEQNT_UN%u Fa,Rb", n),
                       formatText("Dequantize and normalize unsigned %u-bit value Rb into Fa", n), 1, 0,
                       formatText("0,0;1,%u", m).c_str(), 1, 0, 0);
        addInstruction(formatText("DEQNT_BN%u Fa,Rb", n),
                       formatText("Dequantize and normalize bipolar %u-bit value Rb into Fa", n), 1, 0,
                       formatText("-1,0;1,%u", m).c_str(), 1, 0, 0);
        if (n > 2)
        {
            addInstruction(formatText("DEQNT_SN%u Fa,Rb", n),
                           formatText("Dequantize and normalize signed %u-bit value Rb into Fa", n), 1, 0,
                           formatText("0,0;-1,-%u;1,%u", h - 1, h - 1).c_str(), 1, 0, 0);
            addInstruction(formatText("DEQNT_ON%u Fa,Rb", n),
                           formatText("Dequantize and normalize offsetted %u-bit value Rb into Fa", n), 1, 0,
                           formatText("0,%u;-1,1;1,%u", h, m).c_str(), 1, 0, 0);
        }
        if (n <= 8)
            addInstruction(formatText("DEQNT_s%u Fa,Rb", n), formatText("Dequantize %u-bit sRGB value Rb into Fa", n),
                           1, 0, formatText("0,0;1,%u", m).c_str(), 8, 0, 0);
        else if (0x14C00u & (1u << n))
            addInstruction(formatText("DEQNT_F%u Fa,Rb", n),
                           formatText("Dequantize encoded %u-bit floating-point value Rb into Fa", n), 1, 0,
                           floatVectors(n, true).c_str(), 1, 0, 0);
    }
    for (uint32_t n = 1; n <= 16; ++n)
    {
        uint32_t m = (1u << n) - 1;
        uint32_t h = 1u << (n - 1);
        addInstruction(formatText("QUANT_U%u Ra,Fb", n), formatText("Quantize Fb as a U%u in Ra", n), 1, 0,
                       formatText("0,0;0,-4;%u,%u;%u,%u", m, m, m, 2 * m).c_str(), 1, 0, 0);
        addInstruction(formatText("QUANT_UN%u Ra,Fb", n), formatText("Quantize Fb as a UN%u in Ra", n), 1, 0,
                       formatText("0,0;0,-1;%u,1;%u,2", m, m).c_str(), 1, 0, 0);
        addInstruction(formatText("QUANT_BN%u Ra,Fb", n), formatText("Quantize Fb as a BN%u in Ra", n), 1, 0,
                       formatText("0,-1;0,-2;%u,1;%u,2", m, m).c_str(), 1, 0, 0);
        if (n > 2)
        {
            addInstruction(formatText("QUANT_SN%u Ra,Fb", n), formatText("Quantize Fb as a SN%u in Ra", n), 1, 0,
                           formatText("0,0;%u,-1;%u,1;%u,-2;%u,2", h + 1, m >> 1, h, m >> 1).c_str(), 1, 0, 0);
            addInstruction(formatText("QUANT_ON%u Ra,Fb", n), formatText("Quantize Fb as an ON%u in Ra", n), 1, 0,
                           formatText("%u,0;1,-1;%u,1;0,-2;%u,2", h, m, m).c_str(), 1, 0, 0);
        }
        if (n <= 8)
            addInstruction(formatText("QUANT_s%u Ra,Fb", n),
                           formatText("Quantize Fb as a %u-bit sRGB value in Ra", n), 1, 0,
                           formatText("0,0;%u,1;0,-1;%u,2", m, m).c_str(), 8, 0, 0);
        else if (0x14C00u & (1u << n))
            addInstruction(formatText("QUANT_F%u Ra,Fb", n),
                           formatText("Quantize Fb as a %u-bit floating-point value in Ra", n), 1, 0,
                           floatVectors(n, false).c_str(), 1, 0, 0);
    }
}

void DPUISA::buildInstructionTable()
{
    mFailed = 0;
    mInstructions.clear();
    mMetaOpcodes.clear();
    mByMnemonic.clear();
    mLengthTable.clear();
    mMaxMnemonicLength = 0;

    addFixed(0, "END", "end program immediately", 0, 0, nullptr);
    addFixed(1, "PUSHEXEC", "push EXEC mask and PC", 0, 1, nullptr);
    addFixed(2, "PUSHEXECA Ba", "push EXEC mask and PC, then do ANDEXEC Ba", 0, 1, nullptr);
    addFixed(3, "FLIPEXEC", "flip EXEC mask (curMask ^ pushedMask -> curMask)", 0, 1, nullptr);
    addFixed(4, "POPEXEC", "pop EXEC mask", 0, 1, nullptr);
    addFixed(5, "POPEXEC_LOOP Ba",
             "do ANDEXEC Ba, and if EXEC != 0 for any instance go back to the instruction after the corresponding "
             "PUSHEXEC, otherwise execute a POPEXEC",
             0, 1, nullptr);
    addFixed(6, "ANDEXEC Ba", "EXEC &= Ba", 0, 1, nullptr);
    addFixed(7, "KILLEXEC Ma", "set EXEC to 0 and zero the EXEC mask in the top Ma stack levels", 0, 1, nullptr);
    addFixed(8, "BREAKPTEXEC", "break into debugger (EXEC)", 0, 0, nullptr);
    addFixed(9, "NOP", "no operation", 0, 0, nullptr);
    addFixed(10, "BREAKPT", "break into debugger (non-EXEC)", 0, 0, nullptr);
    addFixed(11, "FBLOAD Ra,FBb", "Ra = FBb->readMasked(EXEC)", 1, 0, nullptr);
    addFixed(12, "FBLOADF Fa,FFBb", "Fa = FFBb->readMasked(EXEC)", 1, 0, nullptr);
    addFixed(13, "FBSTORE FBa,Rb", "FBa->writeMasked(Rb, EXEC)", 0, 0, nullptr);
    addFixed(14, "FBSTOREF FFBa,Fb", "FFBa->writeMasked(Fb, EXEC)", 0, 0, nullptr);
    addFixed(15, "SMOVEXEC Sa", "Sa = EXEC", 1, 0, "%0xA5C3");

    addInstruction("BFE Ra,Rb,Mc,Md", "Ra = Rb[Mc:Mc+Md-1]", 1, 0, "7,255,3,3", 1, 0, 1);
    addInstruction("BFEG Ra,Rb,Gc,Gd", "Ra = Rb[Gc:Gc+Gd-1]", 1, 0, "7,255,3,3", 1, 0, 1);
    addInstruction("BFI Ra,Rb,Rc,Md,Me", "Ra = Rb; Ra[Md:Md+Me-1] = Rc[0:Me-1]", 1, 0, "56,0,7,3,3", 1, 0, 1);
    addInstruction("BFIG Ra,Rb,Rc,Gd,Ge", "Ra = Rb; Ra[Gd:Gd+Ge-1] = Rc[0:Ge-1]", 1, 0, "56,0,7,3,3", 1, 0, 1);
    addInstruction("BITFLAG Ra,Rb", "%A = 1 << (%B & 31)", 1, 0, "1,0;2,1;128,7;8192,13;131072,17", 1, 0, 0);
    addInstruction("BITFLAGSEL Ra,Rb,Rc,Md", "%A = ((%C >> 5) == %D) ? %B : 0", 1, 0, "1,1,0,0;0,1,32,0;1,1,32,1", 1,
                   0, 0);
    addInstruction("GWATCH Ga", "Ga = readSystemWatch()", 1, 0, nullptr, 1, 0, 0);

    addVariants("MOV Ra,Rb", "%A = %B", "2,2", 0, nullptr);
    addVariants("NOT Ra,Rb", "%A = ~%B", "0x01234567,0xFEDCBA98", 0, nullptr);
    addVariants("NEG Ra,Rb", "%A = -%B", "5,-5;0,0;-10,10", 0, nullptr);
    addVariants("ABS Ra,Rb", "%A = |%B|", "5,-5;0,0;10,10", 0, nullptr);
    addVariants("AND Ra,Rb,Rc", "%A = %B & %C", "0x10305070,0x12345678,0xF0F0F0F0", 5, nullptr);
    addVariants("OR Ra,Rb,Rc", "%A = %B | %C", "0xF2F4F6F8,0x12345678,0xF0F0F0F0", 5, nullptr);
    addVariants("XOR Ra,Rb,Rc", "%A = %B ^ %C",
                "0xE2C4A688,0x12345678,0xF0F0F0F0#@0x12345678,0x12345678,0xF0F0F0F0", 5, nullptr);
    addVariants("POPCNT Ra,Rb", "%A = popcnt(%B)", "4,0x55;8,0xA55A;16,0xFFFF;0,0", 8, nullptr);
    addVariants("CLZ Ra,Rb", "%A = countLeadingZeros(%B)", "25,0x55;16,0xA55A;16,0xFFFF;32,0;0,0xFFFFFFFF", 8,
                nullptr);
    addVariants("CTZ Ra,Rb", "%A = countTrailingZeros(%B)", "0,0x55;1,0xA55A;16,0xFFFF0000;32,0;0,0xFFFFFFFF", 8,
                nullptr);
    addVariants("ADD Ra,Rb,Rc", "%A = %B + %C", "4,2,2;0,2,-2#@18,2,2;@8,0,1", 5, nullptr);
    addVariants("SUB Ra,Rb,Rc", "%A = %B - %C", "0,2,2;2,4,2;-2,2,4", 2, "RSUB");
    addVariants("RSUB Ra,Rb,Rc", "%A = %C - %B", "0,2,2;-2,4,2;2,2,4", 2, "SUB");
    addVariants("MUL Ra,Rb,Rc", "%A = %B * %C", "0,0,1;1,1,1;2,1,2;-2,1,-2#@768,3,2;@7,7,1", 5, nullptr);
    addVariants("MULADD Ra,Rb,Rc,Rd", "%A = %B * %C + %D", "2,0,1,2;1,1,1,0;5,1,2,3;0,1,-2,2", 0, nullptr);
    addVariants("MULSUB Ra,Rb,Rc,Rd", "%A = %B * %C - %D", "-2,0,1,2;1,1,1,0;-1,1,2,3;-4,1,-2,2", 0, nullptr);
    addVariants("MULRSUB Ra,Rb,Rc,Rd", "%A = %D - %B * %C", "2,0,1,2;-1,1,1,0;1,1,2,3;4,1,-2,2", 0, nullptr);
    addVariants("SHL Ra,Rb,Rc", "%A = %B << %C", "4,1,2;0,4,31", 16, nullptr);
    addVariants("SRA Ra,Rb,Rc", "%A = %B >> %C (signed shift)", "1,4,2;0,4,8;-1,-1,8", 16, nullptr);
    addVariants("SRL Ra,Rb,Rc", "%A = %B >> %C (unsigned shift)", "1,4,2;0,4,8;0xFFFFFF,0xFFFFFFFF,8", 16, nullptr);
    addVariants("MIN Ra,Rb,Rc", "%A = min(%B, %C)", "1,1,2;1,1,3;1,2,1", 5, nullptr);
    addVariants("MAX Ra,Rb,Rc", "%A = max(%B, %C)", "2,1,2;3,1,3;2,2,1", 5, nullptr);
    addVariants("CLAMP Ra,Rb,Rc,Rd", "%A = clamp(%B, %C, %D)", "2,1,2,3;3,4,2,3;2,2,2,3;3,3,2,3", 0, nullptr);
    addNote("SHL", "The shift amount must be in the range 0-63 or the result is undefined; for all values above 31, "
                   "the result is zero.", false);
    addNote("SRL", "The shift amount must be in the range 0-63 or the result is undefined; for all values above 31, "
                   "the result is zero.", false);
    addNote("SRA", "The shift amount must be in the range 0-63 or the result is undefined; for all values above 30, "
                   "the result is 0 or -1.", false);

    addVariants("XORSHIFT Ra,Rb", "%A = xorshift(%B)", "0,0;0x87985AA5,0x12345678", 0, nullptr);
    addVariants("PCGSEED Ra,Rb", "%A = pcgSeed(%B)", "0xD93D6300,0;0x7A63EEC8,0x12345678", 0, nullptr);
    addVariants("PCGMIX Ra,Rb,Rc", "%A = pcgMixSeed(%B, %C)", "0xAC564B05,0,0;0x95A07DC8,0x12345678,0x89ABCDEF", 0,
                nullptr);
    addVariants("PCGSTEP Ra,Rb", "%A = pcgStep(%B)", "0xAC564B05,0;0xCFF935DD,0x12345678", 8, nullptr);
    addVariants("PCGGET Ra,Rb", "%A = pcgGet(%B)", "0,0;0x87985AA5,0x12345678;0x477D20B7,0xDEADBEEF", 8, nullptr);
    addVariants("FPCGGET Fa,Rb", "%A = pcgGetFloat(%B)", "0,0;0xBF70CF4B,0x12345678;0x3F0EFA41,0xDEADBEEF", 8,
                nullptr);
    addNote("FPCGGET", "The result is in the range -1 to +1.", false);

    addInstruction("FNOISE1D Fa,Gb,Fc", "Fa = pcgNoise1D(Gb, Fc)", 1, 0, "0xBEDF639A,0x7A63EEC8,4", 8, 0, 0);
    addInstruction("FNOISE2D Fa,Gb,Fc,Fd", "Fa = pcgNoise2D(Gb, Fc, Fd)", 1, 0, "0xBCA54CAA,0x7A63EEC8,4,5", 8, 0, 0);
    addInstruction("FNOISE3D Fa,Gb,Fc,Fd,Fe", "Fa = pcgNoise3D(Gb, Fc, Fd, Fe)", 1, 0, "0x3D88D0B0,0x7A63EEC8,4,5,6", 8,
                   0, 0);
    addInstruction("FFRACTAL1D Fa,Gb,Fc,GFd,Ge", "Fa = pcgFractalNoise1D(Gb, Fc, GFd, Ge)", 1, 0,
                   "0xBE9A7799,0x7A63EEC8,4,0.5,8", 64, 0, 0);
    addInstruction("FFRACTAL2D Fa,Gb,Fc,Fd,GFe,Gf", "Fa = pcgFractalNoise2D(Gb, Fc, Fd, GFe, Gf)", 1, 0,
                   "0xBEB80D10,0x7A63EEC8,4,5,0.5,8", 64, 0, 0);
    addInstruction("FFRACTAL3D Fa,Gb,Fc,Fd,Fe,GFf,Gg", "Fa = pcgFractalNoise3D(Gb, Fc, Fd, Fe, GFf, Gg)", 1, 0,
                   "0xBD8E4D85,0x7A63EEC8,4,5,6,0.5,8", 64, 0, 0);

    addVariants("CMPEQ Ba,Rb,Rc", "%A = (%B == %C)", "0,5,6;1,4,4", 1, nullptr);
    addVariants("CMPNE Ba,Rb,Rc", "%A = (%B != %C)", "1,5,6;0,4,4", 1, nullptr);
    addVariants("CMPGT Ba,Rb,Rc", "%A = (%B > %C)", "0,1,2;1,2,1;0,1,1", 2, "CMPLT");
    addVariants("CMPLE Ba,Rb,Rc", "%A = (%B <= %C)", "1,1,2;0,2,1;1,1,1", 2, "CMPGE");
    addVariants("CMPLT Ba,Rb,Rc", "%A = (%B < %C)", "1,1,2;0,2,1;0,1,1", 2, "CMPGT");
    addVariants("CMPGE Ba,Rb,Rc", "%A = (%B >= %C)", "0,1,2;1,2,1;1,1,1", 2, "CMPLE");
    addVariants("CMPRNG Ba,Rb,Rc,Rd", "%A = (%C <= %B) && (%B <= %D)", "0,1,2,3;1,2,1,3;0,3,1,2;1,1,1,2;1,2,1,2", 0,
                nullptr);
    addVariants("CMPNRNG Ba,Rb,Rc,Rd", "%A = !((%C <= %B) && (%B <= %D))",
                "1,1,2,3;0,2,1,3;1,3,1,2;0,1,1,2;0,2,1,2", 0, nullptr);
    addVariants("BMOV Ba,Bb", "%A = %B", "0,0;1,1", 0, nullptr);
    addVariants("BNOT Ba,Bb", "%A = !%B", "0,1;1,0", 0, nullptr);
    addVariants("BAND Ba,Bb,Bc", "%A = %B & %C", "0,0,0;0,0,1;0,1,0;1,1,1", 1, nullptr);
    addVariants("BOR Ba,Bb,Bc", "%A = %B | %C", "0,0,0;1,0,1;1,1,0;1,1,1", 1, nullptr);
    addVariants("BXOR Ba,Bb,Bc", "%A = %B ^ %C", "0,0,0;1,0,1;1,1,0;0,1,1", 1, nullptr);

    addVariants("FMOV Fa,Fb", "%A = %B", "2,2", 0, nullptr);
    addVariants("FNEG Fa,Fb", "%A = -%B", "5,-5;0,0;-10,10", 0, nullptr);
    addVariants("FABS Fa,Fb", "%A = |%B|", "5,-5;0,0;10,10", 0, nullptr);
    addVariants("FSQRT Fa,Fb", "%A = sqrt(%B)", "2,4;0,0;1,1;3,9", 0, nullptr);
    addVariants("FADD Fa,Fb,Fc", "%A = %B + %C", "4,2,2;0,2,-2#@18,2,2;@8,0,1", 5, nullptr);
    addVariants("FSUB Fa,Fb,Fc", "%A = %B - %C", "0,2,2;2,4,2;-2,2,4", 2, "FRSUB");
    addVariants("FRSUB Fa,Fb,Fc", "%A = %C - %B", "0,2,2;-2,4,2;2,2,4", 2, "FSUB");
    addVariants("FMUL Fa,Fb,Fc", "%A = %B * %C", "0,0,1;1,1,1;2,1,2;-2,1,-2#@768,3,2;@7,7,1", 5, nullptr);
    addVariants("FMULADD Fa,Fb,Fc,Fd", "%A = %B * %C + %D", "2,0,1,2;1,1,1,0;5,1,2,3;0,1,-2,2", 0, nullptr);
    addVariants("FMULSUB Fa,Fb,Fc,Fd", "%A = %B * %C - %D", "-2,0,1,2;1,1,1,0;-1,1,2,3;-4,1,-2,2", 0, nullptr);
    addVariants("FMULRSUB Fa,Fb,Fc,Fd", "%A = %D - %B * %C", "2,0,1,2;-1,1,1,0;1,1,2,3;4,1,-2,2", 0, nullptr);
    addVariants("FLERP Fa,Fb,Fc,Fd", "%A = lerp(%C to %D with %B) = %C + (%D - %C) * %B",
                "0.5,0.5,0,1;0,0,0,1;1,1,0,1;0,0.25,-2,6", 0, nullptr);
    addVariants("FDIV Fa,Fb,Fc", "%A = %B / %C", "0,0,1;1,1,1;0.5,1,2;-0.5,1,-2", 2, "FRDIV");
    addVariants("FRDIV Fa,Fb,Fc", "%A = %C / %B", "0.25,4,1;inf,0,1;1,1,1;2,1,2;-2,1,-2;0.5,2,1", 2, "FDIV");
    addVariants("FMIN Fa,Fb,Fc", "%A = min(%B, %C)", "1,1,2;1,1,3;1,2,1", 5, nullptr);
    addVariants("FMAX Fa,Fb,Fc", "%A = max(%B, %C)", "2,1,2;3,1,3;2,2,1", 5, nullptr);
    addVariants("FCLAMP Fa,Fb,Fc,Fd", "%A = clamp(%B, %C, %D)", "2,1,2,3;3,4,2,3;2,2,2,3;3,3,2,3", 0, nullptr);
    addNote("FADD", "NB: the reductions are always ordered in a certain way, so the results are the same regardless "
                    "of architecture.", true);
    addNote("FMUL", "NB: the reductions are always ordered in a certain way, so the results are the same regardless "
                    "of architecture.", true);
    addNote("FMULADD", "This is *not* a fused multiply-add, it is two distinct operations, which each apply rounding.",
            false);
    addNote("FMULSUB", "This is *not* a fused multiply-sub, it is two distinct operations, which each apply rounding.",
            false);
    addNote("FMULRSUB",
            "This is *not* a fused multiply-sub, it is two distinct operations, which each apply rounding.", false);
    addNote("FLERP", "The parameter order allows the endpoints to be constants.", false);

    addVariants("FCMPEQ Ba,Fb,Fc", "%A = (%B == %C)", "0,5,6;1,4,4", 1, nullptr);
    addVariants("FCMPNE Ba,Fb,Fc", "%A = (%B != %C)", "1,5,6;0,4,4", 1, nullptr);
    addVariants("FCMPGT Ba,Fb,Fc", "%A = (%B > %C)", "0,1,2;1,2,1;0,1,1", 2, "FCMPLT");
    addVariants("FCMPLE Ba,Fb,Fc", "%A = (%B <= %C)", "1,1,2;0,2,1;1,1,1", 2, "FCMPGE");
    addVariants("FCMPLT Ba,Fb,Fc", "%A = (%B < %C)", "1,1,2;0,2,1;0,1,1", 2, "FCMPGT");
    addVariants("FCMPGE Ba,Fb,Fc", "%A = (%B >= %C)", "0,1,2;1,2,1;1,1,1", 2, "FCMPLE");
    addVariants("FCMPRNG Ba,Fb,Fc,Fd", "%A = (%C <= %B) && (%B <= %D)", "0,1,2,3;1,2,1,3;0,3,1,2;1,1,1,2;1,2,1,2", 0,
                nullptr);
    addVariants("FCMPNRNG Ba,Fb,Fc,Fd", "%A = !((%C <= %B) && (%B <= %D))",
                "1,1,2,3;0,2,1,3;1,3,1,2;0,1,1,2;0,2,1,2", 0, nullptr);
    addVariants("FFLOOR Fa,Fb", "%A = floor(%B)", "-1,-0.5;-1,-1;1,1.5;2,2", 0, nullptr);
    addVariants("FCEIL Fa,Fb", "%A = ceil(%B)", "0,-0.5;-1,-1;2,1.5;2,2", 0, nullptr);
    addVariants("FROUND Fa,Fb", "%A = round(%B)", "0,-0.25;-1,-0.75;0,0.25;1,0.75", 0, nullptr);
    addVariants("FFRAC Fa,Fb", "%A = frac(%B)", "0.75,-0.25;0.25,-0.75;0.25,0.25;0.75,1.75", 0, nullptr);
    addVariants("FSAT Fa,Fb", "%A = saturate(%B)", "0,-0.25;0.25,0.25;0.75,0.75;1,1.25", 0, nullptr);
    addVariants("MOVF2I Ra,Fb", "%A = floatBitsToInt(%B)", "0x3F800000,1", 0, nullptr);
    addVariants("MOVI2F Fa,Rb", "%A = intBitsToFloat(%B)", "1,0x3F800000", 0, nullptr);
    addVariants("CVTF2I Ra,Fb", "%A = truncateToInt(%B)", "1,1;2,2;-2,-2;0,0.75;1,1.25;0,-0.75;-1,-1.25;0,0.5", 0,
                nullptr);
    addVariants("CVTB2I Ra,Bb", "%A = int(%B)", "0,0;1,1", 0, nullptr);
    addVariants("CVTI2F Fa,Rb", "%A = float(%B)", "1,1;2,2;-2,-2", 0, nullptr);
    addVariants("CVTB2F Fa,Bb", "%A = float(%B)", "0,0;1,1", 0, nullptr);
    addVariants("CVTI2B Ba,Rb", "%A = (%B != 0)", "1,1;1,2;1,-2;0,0", 0, nullptr);
    addVariants("CVTF2B Ba,Fb", "%A = (%B != 0)", "1,1;1,2;1,-2;0,0", 0, nullptr);

    addTextureInstructions();
    addQuantizeInstructions();

    if (mInstructions.size() != OPCODE_COUNT)
        mFailed = 1;
}
