#pragma once
// The wire forms of the script debugger's records: keys, values, variables, stack frames and
// breakpoint requests. Function locations of script files (and stack-frame locations) travel as
// "$profile$" paths: writers translate with the profile folder given, readers expand with it.
// Read records own their texts and arrays (free them with the records' own free operations).
#include <string>

#include "base/scripting/lua/ScriptDebugInterface.h"

class BitStream;

void writeDebugKey(BitStream& stream, const ScriptDebugKey& key);
void writeDebugValue(BitStream& stream, const ScriptDebugValue& value, const std::string& profilePath);
void writeDebugVariable(BitStream& stream, const ScriptDebugVariable& variable, const std::string& profilePath);
void writeStackFrame(BitStream& stream, const ScriptStackFrame& frame, const std::string& profilePath);

// Readers never read past the frame; nesting deeper than a fixed limit and counts larger than
// the frame could hold read as empty records.
void readDebugKey(BitStream& stream, ScriptDebugKey& key);
void readDebugValue(BitStream& stream, ScriptDebugValue& value, const std::string& profilePath);
void readDebugVariable(BitStream& stream, ScriptDebugVariable& variable, const std::string& profilePath);
// Releases what a read breakpoint request owns.
void freeBreakpointRequest(ScriptBreakpointRequest& request);
void readBreakpointRequest(BitStream& stream, ScriptBreakpointRequest& request, const std::string& profilePath);
