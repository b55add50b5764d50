#include <gtest/gtest.h>

#include "base/3d/dpu/DPUISA.h"

namespace
{
uint32_t opcode(const char* mnemonic)
{
    const DPUISA::InstInfo* info = DPUISA::getInstance().findInstruction(mnemonic);
    return info ? info->opcode : 0xFFFFu;
}

std::vector<std::string> variantNames(const char* meta)
{
    std::vector<std::string> names;
    const DPUISA& isa = DPUISA::getInstance();
    for (const auto& variant : isa.findMetaOpcode(meta)->variants)
        names.push_back(isa.getInstruction(variant.opcode)->mnemonic);
    return names;
}
}

TEST(DPUISA, TableHas717RecordsAtTheirNumbers)
{
    const DPUISA& isa = DPUISA::getInstance();
    EXPECT_EQ(isa.getInstructionCount(), 717u);
    for (uint32_t i = 0; i < isa.getInstructionCount(); ++i)
        ASSERT_EQ(isa.getInstruction(i)->opcode, i);
    struct Case
    {
        const char* mnemonic;
        uint32_t opcode;
    } cases[] = {{"END", 0},          {"SMOVEXEC", 15},  {"GWATCH", 22},     {"MOV", 23},
                 {"MULRSUBS", 126},   {"GADDS", 91},     {"SADDV", 90},      {"ADD", 83},
                 {"GFADDV", 314},     {"FNOISE1D", 200}, {"CMPEQ", 206},     {"GCVTF2B", 523},
                 {"SAMPLE1Dx1", 524}, {"ITEXLOAD3Dx4", 559}, {"DEQNT_UN2", 560}, {"DEQNT_F16", 628},
                 {"QUANT_U1", 629},   {"QUANT_F16", 716}};
    for (const Case& c : cases)
        EXPECT_EQ(opcode(c.mnemonic), c.opcode) << c.mnemonic;
    EXPECT_EQ(isa.findInstruction("add"), nullptr);
    EXPECT_EQ(isa.getInstruction(717), nullptr);
}

TEST(DPUISA, VariantsFollowTheirClasses)
{
    EXPECT_EQ(variantNames("POPCNT"), (std::vector<std::string>{"POPCNT", "SPOPCNT", "GPOPCNT"}));
    EXPECT_EQ(variantNames("MOV"), (std::vector<std::string>{"MOV", "MOVS", "MOVG", "SMOV", "SMOVG", "GMOV"}));
    EXPECT_EQ(variantNames("AND"), (std::vector<std::string>{"AND", "ANDS", "ANDG", "SAND", "SANDG", "GAND",
                                                             "GANDV", "SANDV", "GANDS"}));
    const DPUISA& isa = DPUISA::getInstance();
    EXPECT_EQ(isa.findInstruction("SADDS"), nullptr);
    EXPECT_EQ(isa.findInstruction("ADDS")->semanticsText, "Ra = Rb + Sc");
    EXPECT_EQ(isa.findInstruction("SADD")->semanticsText, "Sa = Sb + Sc");
    EXPECT_EQ(isa.findInstruction("GADDV")->operandText, "Ga,Gb,Rc");
    EXPECT_EQ(isa.findInstruction("ADD")->testVectors, "4,2,2;0,2,-2");
    EXPECT_EQ(isa.findInstruction("GADDV")->testVectors, "@18,2,2;@8,0,1");
    EXPECT_EQ(isa.findInstruction("GANDS")->testVectors, "0x10305070,0x12345678,0xF0F0F0F0");
    EXPECT_EQ(isa.findInstruction("SRA")->shiftFlag, 1);
    EXPECT_EQ(isa.findInstruction("BFIG")->bitFieldFlag, 1);
    EXPECT_NE(isa.findInstruction("SSHL")->notes.find("above 31"), std::string::npos);
    EXPECT_NE(isa.findInstruction("GFADDV")->notes.find("NB: the reductions"), std::string::npos);
    EXPECT_TRUE(isa.findInstruction("FADD")->notes.empty());
    EXPECT_EQ(isa.findMetaOpcode("SUB")->partner, "RSUB");
}

TEST(DPUISA, EncodedLengths)
{
    const DPUISA& isa = DPUISA::getInstance();
    EXPECT_EQ(isa.findInstruction("GADDV")->byteLength, 7);
    EXPECT_EQ(isa.findInstruction("SAMPLE3Dx4")->byteLength, 14);
    EXPECT_EQ(isa.findInstruction("END")->byteLength, 2);
    uint32_t longest = 0;
    for (const auto& info : isa.getInstructions())
        longest = std::max<uint32_t>(longest, info.byteLength);
    EXPECT_EQ(longest, 14u);
    EXPECT_EQ(isa.getLengthTable()[83], 5);
    const auto* sample = isa.findInstruction("SAMPLE2Dx3");
    EXPECT_EQ(sample->operandText, "Fx,Fy,Fz,Tt,Gs,Fa,Fb,Fm,Rl");
    EXPECT_EQ(sample->semanticsText,
              "Sample 3 channels of texture Tt using sampler Gs; Fa,Fb are 2D texcoords; Fm is the MIP; Rl is the layer");
    EXPECT_EQ(sample->destCount, 3);
    EXPECT_EQ(sample->textureDims, 2);
    EXPECT_EQ(isa.findInstruction("PUSHEXECA")->changesExec, 1);
    EXPECT_EQ(isa.findInstruction("FFRACTAL2D")->cost, 64u);
    EXPECT_EQ(isa.findInstruction("QUANT_s4")->cost, 8u);
}

TEST(DPUISA, QuantizeFamilies)
{
    const DPUISA& isa = DPUISA::getInstance();
    EXPECT_EQ(isa.findInstruction("DEQNT_SN2"), nullptr);
    EXPECT_EQ(isa.findInstruction("DEQNT_s9"), nullptr);
    EXPECT_EQ(isa.findInstruction("QUANT_SN2"), nullptr);
    EXPECT_NE(isa.findInstruction("QUANT_SN3"), nullptr);
    EXPECT_EQ(isa.findInstruction("QUANT_F12"), nullptr);
    EXPECT_EQ(isa.findInstruction("QUANT_UN8")->testVectors, "0,0;0,-1;255,1;255,2");
    EXPECT_EQ(isa.findInstruction("QUANT_SN8")->testVectors, "0,0;129,-1;127,1;128,-2;127,2");
    // Half floats: 1.0 is 0x3C00, -0.25 0xB400, the smallest denormal 0x0001.
    EXPECT_EQ(isa.findInstruction("QUANT_F16")->testVectors,
              "0,0;0x3C00,0x3F800000;0xBC00,0xBF800000;0x3400,0x3E800000;0xB400,0xBE800000;"
              "0x53E0,0x427C0000;0xD3E0,0xC27C0000;0x0001,0x33800000;0x8001,0xB3800000");
    // Unsigned 10-bit floats: negatives quantize to 0 and have no dequantize vector.
    EXPECT_EQ(isa.findInstruction("DEQNT_F10")->testVectors,
              "0,0;0x3F800000,0x01E0;0x3E800000,0x01A0;0x427C0000,0x029F;0x36000000,0x0001");
}

TEST(DPUISA, OperandKindsAndFormatting)
{
    EXPECT_TRUE(DPUISA::isOperandIndexValid(DPUISA::KIND_G, 258, 0, 0, 0, 3));
    EXPECT_FALSE(DPUISA::isOperandIndexValid(DPUISA::KIND_G, 259, 0, 0, 0, 3));
    EXPECT_FALSE(DPUISA::isOperandIndexValid(14, 0, 9, 9, 9, 9));
    EXPECT_STREQ(DPUISA::getKindName(6), "Global ALU register");
    EXPECT_STREQ(DPUISA::getKindName(14), "Invalid");
    std::string text;
    EXPECT_TRUE(DPUISA::formatOperand(7, DPUISA::KIND_M, text));
    EXPECT_EQ(text, "#7");
    EXPECT_TRUE(DPUISA::formatOperandLetter(2, DPUISA::KIND_FFB, text));
    EXPECT_EQ(text, "FFBc");
    EXPECT_FALSE(DPUISA::formatOperand(1, 14, text));
}
