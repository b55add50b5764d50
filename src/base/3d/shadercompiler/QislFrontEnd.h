#pragma once
// The objects around the QiSL parser: the per-target compiler state that holds the standard
// library's declarations (the global scope of every compile), the front end of one compile that
// parses a program against it, and the check of a compute program's thread-group size.
#include <cstdint>
#include <memory>
#include <string>

#include "base/3d/shader/ArenaAllocator.h"
#include "base/3d/shader/QislCompiler.h"

class AST_Node;
class ShaderParseContext;
class SymbolTable;

// One per shader target: built once from the preprocessed standard library, then only read, by
// every compile on every thread.
class QislCompilerState
{
public:
    QislCompilerState();
    ~QislCompilerState();
    QislCompilerState(const QislCompilerState&) = delete;
    QislCompilerState& operator=(const QislCompilerState&) = delete;

    // Parses the library into the global scope. Prefixes that are given replace the stored ones.
    // A library that does not parse is reported once and the scope keeps what was declared; the
    // answer is true either way. A state built before is released first.
    bool initGlobalSymbolTable(const std::string& libraryText, const char* otherFolderPrefix,
                               const char* sharedFolderPrefix);
    // Drops the global scope and everything declared in it.
    bool release();

    bool isLoaded() const { return mGlobalTable != nullptr; }
    SymbolTable* getGlobalTable() const { return mGlobalTable; }
    const QislCompiler& getTemplateCompiler() const { return mTemplate; }
    QislCompiler& getTemplateCompiler() { return mTemplate; }
    const std::string& getSharedFolderPrefix() const { return mSharedFolderPrefix; }
    const std::string& getOtherFolderPrefix() const { return mOtherFolderPrefix; }
    // Native code of the library's "inline" declarations, written before a program's code.
    const std::string& getNativePrelude() const { return mNativePrelude; }
    std::string& nativePrelude() { return mNativePrelude; }

private:
    std::unique_ptr<ArenaAllocator> mArena;
    SymbolTable* mGlobalTable = nullptr; // in mArena
    QislCompiler mTemplate;
    std::string mSharedFolderPrefix;
    std::string mOtherFolderPrefix;
    std::string mNativePrelude;
};

// One compile: a type store borrowing the library's, an arena that is the thread's current arena
// while the front end lives, the compile's scopes above the library's and the parse context.
class QislFrontEnd
{
public:
    explicit QislFrontEnd(QislCompilerState& state);
    ~QislFrontEnd();
    QislFrontEnd(const QislFrontEnd&) = delete;
    QislFrontEnd& operator=(const QislFrontEnd&) = delete;

    // Parses the preprocessed program. On success a root list of declarations becomes a
    // Sequence. A failure leaves its messages in the error text; a failure that wrote none says
    // how many errors were counted.
    bool parseProgram(const std::string& text);

    const std::string& getErrorText() const { return mErrorText; }
    ShaderParseContext& getParseContext() { return *mParseContext; }
    QislCompiler& getCompiler() { return *mCompiler; }
    SymbolTable& getSymbolTable() { return *mTable; }
    ArenaAllocator& getArena() { return *mArena; }
    AST_Node* getRoot() const;

private:
    std::string mErrorText;
    std::string mSecondText;
    std::unique_ptr<QislCompiler> mCompiler;
    std::unique_ptr<ArenaAllocator> mArena;
    std::unique_ptr<ArenaScope> mArenaScope;
    SymbolTable* mTable = nullptr; // in mArena
    std::unique_ptr<ShaderParseContext> mParseContext;
    bool mOwnsBottomLevel = false;
};

// The parser run of both the library and the programs: true when the text parsed without errors.
bool parseSource(const std::string& text, ShaderParseContext& context);
// Parses the standard library into a new level of table; binds the library's prototypes of the
// built-in operations to them and collects the native prelude into the state. False (with an
// internal error in errorText) when the text did not parse.
bool parseBuiltins(QislCompilerState& state, std::string& errorText, SymbolTable& table, ArenaAllocator& arena,
                   const std::string& libraryText);
// The three sizes of a compute program's thread group from the global "QS_SYSTEM_THREADS_PER_GROUP"
// list, at most three integer constants; the caller starts the values at 1, 1, 1. False after
// logging why the declaration does not give them.
bool checkThreadsPerGroup(QislFrontEnd& frontEnd, AST_Node* program, uint32_t values[3]);

// Appends nothing for kind 0, "Warning: " for 1, "Error: " for 2, "INTERNAL ERROR: " for 3 and
// "UNKOWN ERROR: " for any other kind.
void appendSeverity(std::string& text, int32_t kind);
void appendNumber(std::string& text, int32_t value);
void appendText(std::string& text, const char* value);
