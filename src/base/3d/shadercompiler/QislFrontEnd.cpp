#include "base/3d/shadercompiler/QislFrontEnd.h"

#include <cstring>

#include "base/3d/shader/QsTSymbol.h"
#include "base/3d/shader/QsTType.h"
#include "base/3d/shader/SymbolLevel.h"
#include "base/3d/shader/SymbolTable.h"
#include "base/3d/shadercompiler/AstNodes.h"
#include "base/3d/shadercompiler/QislParser.h"
#include "base/3d/shadercompiler/ShaderParseContext.h"
#include "base/misc/Log.h"

namespace qisl_front_end_detail
{
constexpr uint32_t FRONT_END_BLOCK_SIZE = 8192;
constexpr uint32_t LIBRARY_BLOCK_SIZE = 65536;
constexpr const char* THREADS_PER_GROUP = "QS_SYSTEM_THREADS_PER_GROUP";

// The top-level declarations of a parsed unit: the root list's children, or the root alone.
template <typename Visit>
void forEachTopLevel(AST_Node* root, Visit visit)
{
    if (root == nullptr)
        return;
    AST_AggregateNode* list = root->asAggregate();
    if (list != nullptr && (list->op == AstOp::Null || list->op == AstOp::Sequence))
    {
        for (AST_Node* child : list->children)
            visit(child);
    }
    else
    {
        visit(root);
    }
}

bool isIntegerBase(uint32_t base)
{
    return base == QsTType::BASE_INT || base == QsTType::BASE_UINT || base == QsTType::BASE_INT16 ||
           base == QsTType::BASE_UINT16;
}

// The declaration of the named variable among the global declarations, or null.
AST_DeclarationNode* findGlobalDeclaration(AST_Node* program, const char* name)
{
    AST_DeclarationNode* found = nullptr;
    auto consider = [&](AST_Node* node) {
        AST_DeclarationNode* declaration = node != nullptr ? node->asDeclaration() : nullptr;
        if (found != nullptr || declaration == nullptr || declaration->declarator == nullptr)
            return;
        AST_TypedNode* declarator = declaration->declarator;
        AST_SymbolNode* symbol = declarator->asSymbol();
        if (symbol == nullptr)
        {
            if (AST_BinaryNode* assign = declarator->asBinary())
                symbol = assign->left != nullptr ? assign->left->asSymbol() : nullptr;
        }
        if (symbol != nullptr && symbol->name != nullptr && std::strcmp(symbol->name, name) == 0)
            found = declaration;
    };
    forEachTopLevel(program, [&](AST_Node* node) {
        AST_AggregateNode* list = node != nullptr ? node->asAggregate() : nullptr;
        if (list != nullptr && list->op == AstOp::Sequence)
        {
            for (AST_Node* child : list->children)
                consider(child);
        }
        else
        {
            consider(node);
        }
    });
    return found;
}
}

// --- Error text ----------------------------------------------------------------------------------

void appendSeverity(std::string& text, int32_t kind)
{
    switch (kind)
    {
    case 0:
        break;
    case 1:
        text += "Warning: ";
        break;
    case 2:
        text += "Error: ";
        break;
    case 3:
        text += "INTERNAL ERROR: ";
        break;
    default:
        text += "UNKOWN ERROR: ";
        break;
    }
}

void appendNumber(std::string& text, int32_t value)
{
    text += std::to_string(value);
}

void appendText(std::string& text, const char* value)
{
    if (value != nullptr)
        text += value;
}

// --- Compiler state ------------------------------------------------------------------------------

QislCompilerState::QislCompilerState() = default;

QislCompilerState::~QislCompilerState()
{
    release();
}

bool QislCompilerState::initGlobalSymbolTable(const std::string& libraryText, const char* otherFolderPrefix,
                                              const char* sharedFolderPrefix)
{
    using namespace qisl_front_end_detail;
    release();
    if (otherFolderPrefix != nullptr)
        mOtherFolderPrefix = otherFolderPrefix;
    if (sharedFolderPrefix != nullptr)
        mSharedFolderPrefix = sharedFolderPrefix;
    mNativePrelude.clear();

    // The library is parsed straight into the arena it lives in for the rest of the process:
    // its symbols, struct definitions and texts all stay valid without a copy.
    mArena = std::make_unique<ArenaAllocator>(LIBRARY_BLOCK_SIZE);
    mArena->setOwner(&mTemplate);
    ArenaScope scope(mArena.get());
    mGlobalTable = newInArena<SymbolTable>(*mArena, *mArena);

    std::string errorText;
    if (!parseBuiltins(*this, errorText, *mGlobalTable, *mArena, libraryText))
        Log::getInstance().printError("Error: Failed to initialize QiSL global symbol table.\n%s\n", errorText.c_str());
    // From now on compiles on several threads borrow the library's types at once.
    mTemplate.setShared();
    return true;
}

bool QislCompilerState::release()
{
    if (mArena == nullptr)
        return true;
    {
        ArenaScope scope(mArena.get());
        while (mGlobalTable->getLevelCount() > 0)
            mGlobalTable->popLevel();
        mGlobalTable->~SymbolTable();
    }
    mGlobalTable = nullptr;
    mTemplate.reset();
    mArena.reset();
    mNativePrelude.clear();
    return true;
}

// --- Parsing -------------------------------------------------------------------------------------

bool parseSource(const std::string& text, ShaderParseContext& context)
{
    return parseShaderSource(text, context);
}

bool parseBuiltins(QislCompilerState& state, std::string& errorText, SymbolTable& table, ArenaAllocator& arena,
                   const std::string& libraryText)
{
    using namespace qisl_front_end_detail;
    table.pushLevel(arena);
    ShaderParseContext context(errorText, arena, table, state.getSharedFolderPrefix().c_str(),
                               state.getOtherFolderPrefix().c_str());
    bool parsed = parseSource(libraryText, context);

    if (parsed)
    {
        forEachTopLevel(context.root, [&](AST_Node* node) {
            // Native code comes as ""text"": two quote characters at each end.
            AST_SymbolNode* native = node != nullptr ? node->asSymbol() : nullptr;
            if (native == nullptr || native->name == nullptr)
                return;
            size_t length = std::strlen(native->name);
            if (length < 4)
                return;
            const char* begin = native->name + 2;
            size_t count = length - 4;
            if (count > 0 && begin[0] == '\n')
            {
                ++begin;
                --count;
            }
            state.nativePrelude().append(begin, count);
        });
    }

    // Prototypes of the built-in operations stand for the operations; a function the library
    // defines with a body stays an ordinary function.
    SymbolLevel* globals = table.getLevelCount() > 0 ? table.getLevel(0) : nullptr;
    for (int32_t index = 0; globals != nullptr && index < AST_OP_COUNT; ++index)
    {
        AstOp op = astOpFromIndex(index);
        if ((astOpFlags(op) & (AST_OP_BUILTIN | AST_OP_BUILTIN_OUTPUT)) == 0)
            continue;
        const char* name = astOpName(op);
        for (uint32_t i = 0; i < globals->size(); ++i)
        {
            QsTSymbol* symbol = globals->getEntry(i).symbol;
            if (symbol == nullptr || !symbol->isFunction() || std::strcmp(symbol->name, name) != 0)
                continue;
            QsTFunction* function = static_cast<QsTFunction*>(symbol);
            if (!function->hasBody())
                function->intrinsic = index;
        }
    }

    if (!parsed)
    {
        appendSeverity(errorText, 3);
        appendText(errorText, "Unable to parse built-ins");
        appendText(errorText, "\n");
        return false;
    }
    return true;
}

// --- Front end -----------------------------------------------------------------------------------

QislFrontEnd::QislFrontEnd(QislCompilerState& state)
{
    using namespace qisl_front_end_detail;
    mCompiler = std::make_unique<QislCompiler>(state.getTemplateCompiler());
    mArena = std::make_unique<ArenaAllocator>(FRONT_END_BLOCK_SIZE);
    mArena->setOwner(mCompiler.get());
    mArenaScope = std::make_unique<ArenaScope>(mArena.get());

    mTable = newInArena<SymbolTable>(*mArena, *mArena);
    SymbolTable* global = state.getGlobalTable();
    if (global != nullptr && global->getLevelCount() > 0)
    {
        mTable->push(global->getLevel(0));
        mTable->setNextSymbolId(global->getNextSymbolId());
    }
    else
    {
        // Without a library the compile still has its three scopes; the bottom one is its own.
        mTable->pushLevel(*mArena);
    }
    mTable->pushLevel(*mArena);
    mParseContext = std::make_unique<ShaderParseContext>(mErrorText, *mArena, *mTable,
                                                         state.getSharedFolderPrefix().c_str(),
                                                         state.getOtherFolderPrefix().c_str());
    mTable->pushLevel(*mArena);
    mOwnsBottomLevel = global == nullptr || global->getLevelCount() == 0;
}

QislFrontEnd::~QislFrontEnd()
{
    // The library's level stays: other compiles read it.
    uint32_t keep = mOwnsBottomLevel ? 0 : 1;
    while (mTable->getLevelCount() > keep)
        mTable->popLevel();
    mTable->~SymbolTable();
    mParseContext.reset();
    mCompiler->reset();
    mArenaScope.reset();
    mArena.reset();
    mCompiler.reset();
}

AST_Node* QislFrontEnd::getRoot() const
{
    return mParseContext->root;
}

bool QislFrontEnd::parseProgram(const std::string& text)
{
    if (parseSource(text, *mParseContext))
    {
        AST_AggregateNode* list = mParseContext->root != nullptr ? mParseContext->root->asAggregate() : nullptr;
        if (list != nullptr && list->op == AstOp::Null)
            list->op = AstOp::Sequence;
        return true;
    }
    if (mErrorText.empty())
    {
        appendSeverity(mErrorText, 2);
        appendNumber(mErrorText, mParseContext->errorCount);
        appendText(mErrorText, " compilation errors.  No code generated.\n\n");
    }
    return false;
}

// --- Compute thread groups -----------------------------------------------------------------------

bool checkThreadsPerGroup(QislFrontEnd&, AST_Node* program, uint32_t values[3])
{
    using namespace qisl_front_end_detail;
    Log& log = Log::getInstance();
    AST_DeclarationNode* declaration = findGlobalDeclaration(program, THREADS_PER_GROUP);
    AST_BinaryNode* assign =
        declaration != nullptr && declaration->declarator != nullptr ? declaration->declarator->asBinary() : nullptr;
    if (assign == nullptr || assign->right == nullptr)
    {
        log.printError("Error: %s is not initialized.\n", THREADS_PER_GROUP);
        return false;
    }
    AST_TypedNode* initializer = assign->right;
    bool passed = true;
    if (AST_AggregateNode* list = initializer->asAggregate())
    {
        for (uint32_t i = 0; i < list->children.size(); ++i)
        {
            AST_ConstantNode* element = list->children[i] != nullptr ? list->children[i]->asConstant() : nullptr;
            if (element == nullptr || element->values.empty())
            {
                log.printError("Error: %s has non-constant initializer.\n", THREADS_PER_GROUP);
                passed = false;
                continue;
            }
            if (!isIntegerBase(basicTypeOf(element->type)))
            {
                log.printError("Error: %s has non-integer initializer.\n", THREADS_PER_GROUP);
                passed = false;
                continue;
            }
            if (i < 3)
                values[i] = element->values[0].asUint();
        }
        return passed;
    }
    // A constructor of constants is folded into one constant vector: its components are the list.
    AST_ConstantNode* constant = initializer->asConstant();
    if (constant != nullptr && constant->type.type != nullptr && constant->type.type->kind == QsTType::KIND_VECTOR)
    {
        if (!isIntegerBase(basicTypeOf(constant->type)))
        {
            log.printError("Error: %s has non-integer initializer.\n", THREADS_PER_GROUP);
            return false;
        }
        for (uint32_t i = 0; i < constant->values.size() && i < 3; ++i)
            values[i] = constant->values[i].asUint();
        return true;
    }
    log.printError("Error: %s has invalid/unrecognized initializer.\n", THREADS_PER_GROUP);
    return false;
}
