#include "base/3d/dpu/DPUDebugger.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/3d/dpu/DPUContext.h"
#include "base/3d/dpu/DPUFrameBuffer.h"
#include "base/3d/dpu/DPUISA.h"
#include "base/3d/dpu/DPUProgram.h"
#include "base/3d/dpu/DPUTexture.h"
#include "base/3d/dpu/DtuFormatTable.h"
#include "base/scripting/lua/DebuggerManager.h"

namespace
{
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

uint16_t readOpcode(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

void writeOpcode(uint8_t* p, uint16_t opcode)
{
    p[0] = uint8_t(opcode);
    p[1] = uint8_t(opcode >> 8);
}

ScriptDebugValue makeCustom(const std::string& text, const std::string& typeName)
{
    ScriptDebugValue value;
    value.type = ScriptDebugValue::CUSTOM;
    value.custom.text = const_cast<char*>(text.c_str());
    value.custom.typeName = const_cast<char*>(typeName.c_str());
    ScriptDebugValue::copy(value); // owns copies of both texts from here on
    return value;
}

ScriptDebugValue makeInteger(int32_t integer)
{
    ScriptDebugValue value;
    value.type = ScriptDebugValue::INTEGER;
    value.integer = integer;
    return value;
}

ScriptDebugValue makeFloat(float real)
{
    ScriptDebugValue value;
    value.type = ScriptDebugValue::FLOAT;
    value.real = real;
    return value;
}

const char* const KIND_PREFIXES[] = {"R", "F", "B", "S", "SF", "SB", "G", "GF", "GB", "FB", "FFB", "IT", "T"};

// "R12" -> kind R, index 12; the longest prefix that leaves only digits wins.
bool parseRegisterName(const char* name, uint32_t& kind, uint32_t& index)
{
    for (int k = 12; k >= 0; --k)
    {
        size_t length = std::strlen(KIND_PREFIXES[k]);
        if (std::strncmp(name, KIND_PREFIXES[k], length) != 0)
            continue;
        const char* digits = name + length;
        if (!*digits)
            continue;
        uint32_t value = 0;
        bool ok = true;
        for (const char* p = digits; *p; ++p)
        {
            if (*p < '0' || *p > '9' || value > 100000)
            {
                ok = false;
                break;
            }
            value = value * 10 + uint32_t(*p - '0');
        }
        if (!ok)
            continue;
        kind = uint32_t(k);
        index = value;
        return true;
    }
    return false;
}

// The register a watched name stands for: a program symbol of a value kind, else a register name
// ("R12") that is valid in the program. False for anything else; fromSymbol tells which it was.
bool resolveRegister(const DPUProgram& program, const char* name, uint32_t& kind, uint32_t& index, bool& fromSymbol)
{
    fromSymbol = false;
    for (const DPUSymbol& symbol : program.getSymbols())
    {
        if (std::strcmp(symbol.name, name) != 0)
            continue;
        if (symbol.kind < DPUISA::KIND_G || symbol.kind > DPUISA::KIND_GB)
            return false;
        kind = symbol.kind;
        index = symbol.index;
        fromSymbol = true;
        return true;
    }
    return parseRegisterName(name, kind, index) &&
           DPUISA::isOperandIndexValid(kind, index, program.getVectorCount(), program.getBoolCount(),
                                       program.getScalarCount(), 0);
}

bool valueToInteger(const ScriptDebugValue& value, int32_t& out)
{
    switch (value.type)
    {
    case ScriptDebugValue::NUMBER:
        out = int32_t(std::lround(value.number));
        return true;
    case ScriptDebugValue::FLOAT:
        out = int32_t(std::lround(double(value.real)));
        return true;
    case ScriptDebugValue::INTEGER:
        out = value.integer;
        return true;
    case ScriptDebugValue::BOOLEAN:
        out = value.boolean ? 1 : 0;
        return true;
    default:
        return false;
    }
}

bool valueToFloat(const ScriptDebugValue& value, float& out)
{
    switch (value.type)
    {
    case ScriptDebugValue::NUMBER:
        out = float(value.number);
        return true;
    case ScriptDebugValue::FLOAT:
        out = value.real;
        return true;
    case ScriptDebugValue::INTEGER:
        out = float(value.integer);
        return true;
    case ScriptDebugValue::BOOLEAN:
        out = value.boolean ? 1.0f : 0.0f;
        return true;
    default:
        return false;
    }
}

bool valueToBool(const ScriptDebugValue& value, bool& out)
{
    float real;
    if (!valueToFloat(value, real))
        return false;
    out = real != 0.0f;
    return true;
}
}

DPU_Debugger::DPU_Debugger() : mProxy(this) {}

DPU_Debugger::~DPU_Debugger()
{
    restoreAll();
}

void DPU_Debugger::attach(DPUContext& context)
{
    context.debugger = this;
    context.breakRequest = &mBreakRequested;
}

void DPU_Debugger::lock()
{
    mLock.lock();
}

void DPU_Debugger::unlock()
{
    mLock.unlock();
}

void DPU_Debugger::beginRun(DPUContext& context)
{
    {
        std::lock_guard<std::recursive_mutex> guard(mLock);
        mContext = &context;
        mViewMode = 0;
        mDebuggerAttached = mProxy.hasListener() ? 1 : 0;
        mUnitSelected = 0;
    }
    DebuggerManager::getInstance().pushDebuggee(&mProxy);
}

void DPU_Debugger::endRun(DPUContext& context)
{
    DebuggerManager::getInstance().popDebuggee();
    std::lock_guard<std::recursive_mutex> guard(mLock);
    restoreAll();
    if (context.traceCallback == &DPU_Debugger::stepTrace || context.traceCallback == &DPU_Debugger::repatchTrace)
    {
        context.traceCallback = nullptr;
        context.traceUserData = nullptr;
    }
    mStepTarget = nullptr;
    mBreakPosition = nullptr;
    mContext = nullptr;
}

void DPU_Debugger::restoreAll()
{
    for (auto& entry : mBreakpoints)
        writeOpcode(entry.second.address, entry.second.savedOpcode);
    mBreakpoints.clear();
    mPendingRepatch = nullptr;
}

void DPU_Debugger::setWatchHit(uint32_t block, uint32_t lane)
{
    std::lock_guard<std::recursive_mutex> guard(mLock);
    mSelectedBlock = block;
    mSelectedLane = uint8_t(lane);
    mUnitSelected = 1;
}

void DPU_Debugger::onBreak(DPUContext& context)
{
    mBreakRequested = 0;
    if (!mDebuggerAttached)
    {
        DebuggerManager& manager = DebuggerManager::getInstance();
        if (!manager.askToConnect("DPU Debugger", "A breakpoint was hit on the DPU"))
            return;
        manager.pushDebuggee(&mProxy);
        mLock.lock();
        mDebuggerAttached = mProxy.hasListener() ? 1 : 0;
        if (!mDebuggerAttached)
        {
            mLock.unlock();
            return;
        }
    }
    else
    {
        mLock.lock();
    }
    mContext = &context;
    mBreakPosition = context.resumePc;
    auto it = mBreakpoints.find(context.resumePc);
    if (it != mBreakpoints.end())
    {
        context.resumePc -= 2;
        mBreakPosition = context.resumePc;
        writeOpcode(it->second.address, it->second.savedOpcode);
        mPendingRepatch = it->second.address;
    }
    if (!mUnitSelected)
    {
        mSelectedBlock = 0;
        mSelectedLane = 0;
        for (uint32_t i = 0; i < context.blockCount; ++i)
        {
            if (context.exec[i])
            {
                mSelectedBlock = i;
                mSelectedLane = uint8_t(__builtin_ctz(context.exec[i]));
                break;
            }
        }
        mUnitSelected = 1;
    }
    if (mProxy.getState() == ScriptDebugProxy::STATE_RUN)
        mViewMode = hasSource() ? VIEW_SOURCE : VIEW_ASSEMBLY;
    uint32_t command = mProxy.waitInBreak();
    applyCommand(command);
    mLock.unlock();
}

void DPU_Debugger::applyCommand(uint32_t command)
{
    std::lock_guard<std::recursive_mutex> guard(mLock);
    bool step = false;
    if (command == ScriptDebugProxy::STATE_RUN)
    {
        mBreakPosition = nullptr;
    }
    else if (command == ScriptDebugProxy::STATE_STEP_OUT)
    {
        // Stepping out needs source frames, which only programs with debug information have.
        step = false;
    }
    else if (mViewMode != VIEW_SOURCE)
    {
        step = true;
        mStepTarget = nullptr;
    }
    if (!mContext)
        return;
    if (mPendingRepatch)
    {
        mStepAfterRepatch = step ? 1 : 0;
        mContext->traceCallback = &DPU_Debugger::repatchTrace;
        mContext->traceUserData = this;
    }
    else if (step)
    {
        mContext->traceCallback = &DPU_Debugger::stepTrace;
        mContext->traceUserData = this;
    }
    else
    {
        mContext->traceCallback = nullptr;
        mContext->traceUserData = nullptr;
    }
}

void DPU_Debugger::stepTrace(DPUContext& context, void* user, const uint8_t*, const uint8_t* next)
{
    static_cast<DPU_Debugger*>(user)->stepTest(context, next);
}

void DPU_Debugger::stepTest(DPUContext& context, const uint8_t* next)
{
    if (next && mBreakPosition && next < mBreakPosition)
        mStepTarget = nullptr;
    if (mStepTarget)
    {
        if (next && next < mStepTarget)
            return;
        mStepTarget = nullptr;
    }
    bool laneEnabled = mSelectedBlock < DPUContext::MAX_BLOCKS && ((context.exec[mSelectedBlock] >> mSelectedLane) & 1);
    if (next != mBreakPosition && (laneEnabled || !next))
    {
        context.resumePc = next;
        onBreak(context);
    }
}

void DPU_Debugger::repatchTrace(DPUContext& context, void* user, const uint8_t*, const uint8_t* next)
{
    auto* self = static_cast<DPU_Debugger*>(user);
    if (next == self->mPendingRepatch)
        return;
    if (self->mPendingRepatch)
        patch(self->mPendingRepatch);
    self->mPendingRepatch = nullptr;
    if (!self->mStepAfterRepatch)
    {
        context.traceCallback = nullptr;
        context.traceUserData = nullptr;
        return;
    }
    context.traceCallback = &DPU_Debugger::stepTrace;
    self->stepTest(context, next);
}

void DPU_Debugger::onProgramEnd(DPUContext&)
{
    if (!mDebuggerAttached)
        return;
    std::lock_guard<std::recursive_mutex> guard(mLock);
    if (mProxy.getState() != ScriptDebugProxy::STATE_RUN)
    {
        mProxy.notifyProgramEnd();
        applyCommand(ScriptDebugProxy::STATE_RUN);
    }
}

void DPU_Debugger::patch(uint8_t* address)
{
    uint16_t opcode = readOpcode(address);
    writeOpcode(address, opcode < 9 ? OPCODE_BREAKPTEXEC : OPCODE_BREAKPT);
}

void DPU_Debugger::setBreakpointAt(uint8_t* address, int32_t id)
{
    if (mBreakpoints.count(address + 2))
        return;
    mBreakpoints[address + 2] = {address, readOpcode(address), id};
    patch(address);
}

uint32_t DPU_Debugger::headerLines() const
{
    return mContext && mContext->program ? mContext->program->getHeaderLineCount() : 0;
}

uint32_t DPU_Debugger::instructionIndex(const uint8_t* position) const
{
    if (!mContext || !mContext->code || !position)
        return 0;
    const uint8_t* pc = mContext->code;
    const uint8_t* end = pc + mContext->program->getCode().size();
    uint32_t index = 0;
    while (pc < position && pc + 2 <= end)
    {
        uint16_t opcode = readOpcode(pc);
        if (opcode == 0 || opcode >= DPUISA::OPCODE_COUNT)
            break;
        pc += mContext->lengthTable[opcode];
        ++index;
    }
    return index;
}

std::string DPU_Debugger::getSourceId(uint32_t view) const
{
    if (!mContext || !mContext->program)
        return std::string();
    DPUProgram* program = mContext->program;
    if (view == VIEW_SOURCE && program->getDebugInfo() && program->getDebugInfo()->sourceName.rfind("DPU:/", 0) == 0)
        return program->getDebugInfo()->sourceName.substr(0, 255);
    const char* letter = view == VIEW_SOURCE ? "S" : view == VIEW_MIXED ? "M" : "A";
    return formatText("DPU:%s@0x%16.16llx", letter, static_cast<unsigned long long>(program->getHash()));
}

void DPU_Debugger::addBreakpoint(const ScriptBreakpointRequest& request)
{
    std::lock_guard<std::recursive_mutex> guard(mLock);
    if (request.isWatch || !mContext || !mContext->program)
        return;
    if (request.file != getSourceId(VIEW_ASSEMBLY))
        return; // source and mixed views need debug information, which no program here carries
    uint8_t* pc = const_cast<uint8_t*>(mContext->code);
    const uint8_t* end = pc + mContext->program->getCode().size();
    uint32_t n = request.line - headerLines();
    for (uint32_t i = 0; i < n && pc + 2 <= end; ++i)
    {
        uint16_t opcode = readOpcode(pc);
        auto saved = mBreakpoints.find(pc + 2);
        if (saved != mBreakpoints.end())
            opcode = saved->second.savedOpcode;
        if (opcode == DPUISA::OP_END || opcode >= DPUISA::OPCODE_COUNT)
            break;
        pc += mContext->lengthTable[opcode];
    }
    if (pc + 2 <= end)
        setBreakpointAt(pc, int32_t(request.id));
}

void DPU_Debugger::removeBreakpoint(int32_t id)
{
    std::lock_guard<std::recursive_mutex> guard(mLock);
    for (auto it = mBreakpoints.begin(); it != mBreakpoints.end(); ++it)
    {
        if (it->second.id != id)
            continue;
        writeOpcode(it->second.address, it->second.savedOpcode);
        if (mPendingRepatch == it->second.address)
            mPendingRepatch = nullptr;
        mBreakpoints.erase(it);
        return;
    }
}

void DPU_Debugger::requestBreak()
{
    mBreakRequested = 1;
}

void DPU_Debugger::selectUnit(uint32_t block, uint32_t lane)
{
    std::lock_guard<std::recursive_mutex> guard(mLock);
    mSelectedBlock = block;
    mSelectedLane = uint8_t(lane & 15);
    mUnitSelected = 1;
}

void DPU_Debugger::selectLane(int32_t delta)
{
    std::lock_guard<std::recursive_mutex> guard(mLock);
    if (!mContext || mContext->blockCount == 0 || delta == 0)
        return;
    const uint32_t total = 16u * mContext->blockCount;
    const uint32_t start = (16u * mSelectedBlock + mSelectedLane) % total;
    uint32_t u = start;
    int32_t k = delta;
    do
    {
        u = k > 0 ? (u + 1) % total : (u + total - 1) % total;
        if ((mContext->exec[u / 16] >> (u % 16)) & 1)
        {
            k = k >= 0 ? k - 1 : k + 1;
            if (k == 0)
            {
                mSelectedBlock = u / 16;
                mSelectedLane = uint8_t(u % 16);
                return;
            }
        }
    } while (u != start);
}

bool DPU_Debugger::hasSource()
{
    return mContext && mContext->program && mContext->program->getDebugInfo();
}

void DPU_Debugger::setDisplayMode(uint8_t mode)
{
    std::lock_guard<std::recursive_mutex> guard(mLock);
    mViewMode = mode <= VIEW_ASSEMBLY ? mode : VIEW_ASSEMBLY;
}

void DPU_Debugger::getCallStack(std::vector<ScriptDebugProxy::ProxyFrame>& frames)
{
    std::lock_guard<std::recursive_mutex> guard(mLock);
    frames.clear();
    if (!mContext || !mContext->program)
        return;
    ScriptDebugProxy::ProxyFrame frame;
    frame.kind = 3;
    frame.location = getSourceId(mViewMode);
    uint32_t offset = mBreakPosition && mContext->code ? uint32_t(mBreakPosition - mContext->code) : 0;
    if (mViewMode == VIEW_ASSEMBLY)
    {
        frame.line = headerLines() + instructionIndex(mBreakPosition);
        frame.functionName = formatText("0x%4.4X", offset & 0xFFFFu);
    }
    else if (mViewMode == VIEW_MIXED)
    {
        frame.line = 0;
        frame.functionName = formatText("0x%4.4X", offset & 0xFFFFu);
    }
    else
    {
        frame.line = 0;
        frame.functionName = "<unknown>";
    }
    frames.push_back(frame);
}

void DPU_Debugger::listLocals(int32_t, std::vector<std::string>& names)
{
    std::lock_guard<std::recursive_mutex> guard(mLock);
    names.clear();
    names.push_back("$RunUnit");
    names.push_back("$Pixel");
    names.push_back("$Tile");
    if (!mContext || !mContext->program || mViewMode == VIEW_SOURCE)
        return;
    const DPUProgram& program = *mContext->program;
    auto add = [&](uint32_t kind, uint32_t index) {
        if (program.isRegisterUsed(kind, index))
            names.push_back(formatText("%s%u", KIND_PREFIXES[kind], index));
    };
    for (uint32_t r = 0; r < program.getVectorCount() && r < 256; ++r)
    {
        add(DPUISA::KIND_R, r);
        add(DPUISA::KIND_F, r);
    }
    for (uint32_t r = 0; r < program.getBoolCount() && r < 256; ++r)
        add(DPUISA::KIND_B, r);
    for (uint32_t r = 0; r < program.getScalarCount() && r < 256; ++r)
    {
        add(DPUISA::KIND_S, r);
        add(DPUISA::KIND_SF, r);
        add(DPUISA::KIND_SB, r);
    }
    for (uint32_t r = 0; r < 256; ++r)
    {
        add(DPUISA::KIND_G, r);
        add(DPUISA::KIND_GF, r);
        add(DPUISA::KIND_GB, r);
    }
}

void DPU_Debugger::listGlobals(std::vector<std::string>& names)
{
    std::lock_guard<std::recursive_mutex> guard(mLock);
    names.clear();
    if (!mContext || !mContext->program)
        return;
    const DPUProgram& program = *mContext->program;
    for (uint32_t slot = 0; slot < 16; ++slot)
    {
        if (program.isRegisterUsed(DPUISA::KIND_FB, slot))
            names.push_back(formatText("FB%u", slot));
        else if (program.isRegisterUsed(DPUISA::KIND_FFB, slot))
            names.push_back(formatText("FFB%u", slot));
    }
    for (uint32_t slot = 0; slot < 16; ++slot)
    {
        if (program.isRegisterUsed(DPUISA::KIND_IT, slot))
            names.push_back(formatText("IT%u", slot));
        else if (program.isRegisterUsed(DPUISA::KIND_T, slot))
            names.push_back(formatText("T%u", slot));
    }
}

bool DPU_Debugger::evaluate(const ScriptDebugKey* keys, uint32_t count, ScriptDebugValue& out)
{
    if (!mContext || !mContext->program || count == 0 || keys[0].type != ScriptDebugKey::STRING)
        return false;
    DPUContext& c = *mContext;
    const DPUProgram& program = *c.program;
    const char* name = keys[0].string;
    const uint32_t b = mSelectedBlock;
    const uint32_t l = mSelectedLane;
    const uint32_t column = c.scalarRegister(0)[b];
    const uint32_t row = c.scalarRegister(1)[b];
    if (!std::strcmp(name, "THREADGROUP_X") || !std::strcmp(name, "THREADGROUP_Y"))
    {
        out = makeInteger(int32_t(name[12] == 'X' ? column : row));
        return true;
    }
    if (!std::strcmp(name, "$Tile"))
    {
        out = makeCustom(formatText("(%u, %u)", column, row), "TileLocation");
        return true;
    }
    if (!std::strcmp(name, "$Pixel"))
    {
        out = makeCustom(formatText("(%u, %u)", 4 * column + (l % 4), 4 * row + (l / 4)), "PixelLocation");
        return true;
    }
    if (!std::strcmp(name, "$RunUnit"))
    {
        out = makeCustom(formatText("%u[%u,%u]", b, l % 4, l / 4), "ExecutionUnit");
        return true;
    }
    uint32_t kind;
    uint32_t index;
    bool found = false;
    if (!resolveRegister(program, name, kind, index, found))
        return false;
    uint32_t raw = 0;
    switch (kind)
    {
    case DPUISA::KIND_R:
    case DPUISA::KIND_F:
        raw = c.vectorBlock(index, b)[l];
        break;
    case DPUISA::KIND_B:
        out = ScriptDebugValue::makeBoolean((c.boolRegister(index)[b] >> l) & 1);
        return true;
    case DPUISA::KIND_S:
    case DPUISA::KIND_SF:
    case DPUISA::KIND_SB:
        raw = c.scalarRegister(index)[b];
        break;
    case DPUISA::KIND_G:
    case DPUISA::KIND_GF:
    case DPUISA::KIND_GB:
        raw = c.globals[index & 255];
        break;
    case DPUISA::KIND_FB:
    case DPUISA::KIND_FFB:
    {
        DPU_FrameBuffer* frameBuffer = c.frameBuffers[index];
        if (!frameBuffer)
        {
            out = makeCustom("<NULL>", "DPU_FrameBuffer");
            return true;
        }
        char text[96];
        char typeName[32];
        frameBuffer->describe(text, typeName, l);
        out = makeCustom(text, typeName);
        return true;
    }
    case DPUISA::KIND_IT:
    case DPUISA::KIND_T:
    {
        const DPU_Texture* texture = c.textures[index];
        if (!texture)
        {
            out = makeCustom("<NULL>", "DPU_Texture");
            return true;
        }
        out = makeCustom(formatText("@0x%p", static_cast<const void*>(texture->data)), texture->describeType());
        return true;
    }
    default:
        return false;
    }
    if (kind == DPUISA::KIND_R || kind == DPUISA::KIND_S || kind == DPUISA::KIND_G)
    {
        out = makeInteger(int32_t(raw));
        return true;
    }
    if (kind == DPUISA::KIND_F || kind == DPUISA::KIND_SF || kind == DPUISA::KIND_GF)
    {
        float real;
        std::memcpy(&real, &raw, 4);
        out = makeFloat(real);
        return true;
    }
    if (kind == DPUISA::KIND_GB && found)
    {
        out = ScriptDebugValue::makeBoolean(int32_t(raw) < 0);
        return true;
    }
    if (raw == 0 || raw == 0xFFFFFFFFu)
        out = ScriptDebugValue::makeBoolean(raw != 0);
    else
        out = makeInteger(int32_t(raw));
    return true;
}

bool DPU_Debugger::assign(const ScriptDebugKey* keys, uint32_t count, const ScriptDebugValue& value)
{
    if (!mContext || !mContext->program || count == 0 || keys[0].type != ScriptDebugKey::STRING)
        return false;
    DPUContext& c = *mContext;
    const DPUProgram& program = *c.program;
    const char* name = keys[0].string;
    const uint32_t b = mSelectedBlock;
    const uint32_t l = mSelectedLane;
    int32_t integer;
    float real;
    bool flag;
    if (!std::strcmp(name, "THREADGROUP_X") || !std::strcmp(name, "THREADGROUP_Y"))
    {
        if (!valueToInteger(value, integer))
            return false;
        c.scalarRegister(name[12] == 'X' ? 0 : 1)[b] = uint32_t(integer);
        return true;
    }
    uint32_t kind;
    uint32_t index;
    bool found = false;
    if (!resolveRegister(program, name, kind, index, found))
        return false;
    uint32_t* target = nullptr;
    switch (kind)
    {
    case DPUISA::KIND_R:
    case DPUISA::KIND_F:
        target = &c.vectorBlock(index, b)[l];
        break;
    case DPUISA::KIND_B:
    {
        if (!valueToBool(value, flag))
            return false;
        uint16_t& mask = c.boolRegister(index)[b];
        mask = uint16_t(flag ? mask | (1u << l) : mask & ~(1u << l));
        return true;
    }
    case DPUISA::KIND_S:
    case DPUISA::KIND_SF:
    case DPUISA::KIND_SB:
        target = &c.scalarRegister(index)[b];
        break;
    case DPUISA::KIND_G:
    case DPUISA::KIND_GF:
    case DPUISA::KIND_GB:
        target = &c.globals[index & 255];
        break;
    default:
        return false;
    }
    if (kind == DPUISA::KIND_R || kind == DPUISA::KIND_S || kind == DPUISA::KIND_G)
    {
        if (!valueToInteger(value, integer))
            return false;
        *target = uint32_t(integer);
    }
    else if (kind == DPUISA::KIND_F || kind == DPUISA::KIND_SF || kind == DPUISA::KIND_GF)
    {
        if (!valueToFloat(value, real))
            return false;
        std::memcpy(target, &real, 4);
    }
    else
    {
        if (!valueToBool(value, flag))
            return false;
        *target = flag ? 0xFFFFFFFFu : 0u;
    }
    return true;
}

bool DPU_Debugger::readLocal(int32_t, const ScriptDebugKey* keys, uint32_t count, ScriptDebugValue& out)
{
    std::lock_guard<std::recursive_mutex> guard(mLock);
    return evaluate(keys, count, out);
}

bool DPU_Debugger::readGlobal(const ScriptDebugKey* keys, uint32_t count, ScriptDebugValue& out)
{
    std::lock_guard<std::recursive_mutex> guard(mLock);
    return evaluate(keys, count, out);
}

bool DPU_Debugger::writeLocal(int32_t, const ScriptDebugKey* keys, uint32_t count, const ScriptDebugValue& value)
{
    std::lock_guard<std::recursive_mutex> guard(mLock);
    return assign(keys, count, value);
}

bool DPU_Debugger::writeGlobal(const ScriptDebugKey* keys, uint32_t count, const ScriptDebugValue& value)
{
    std::lock_guard<std::recursive_mutex> guard(mLock);
    return assign(keys, count, value);
}

bool DPU_Debugger::getSourceText(const char* fileName, std::string& text)
{
    std::lock_guard<std::recursive_mutex> guard(mLock);
    if (!mContext || !mContext->program || !fileName)
        return false;
    if (getSourceId(VIEW_ASSEMBLY) == fileName)
    {
        text = mContext->program->getListing();
        return true;
    }
    const DPUDebugInfo* info = mContext->program->getDebugInfo();
    if (info && getSourceId(VIEW_SOURCE) == fileName)
    {
        text = info->sourceText;
        return true;
    }
    return false;
}
