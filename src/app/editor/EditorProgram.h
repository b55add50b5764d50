#pragma once
// The editor program's entry after main: "--help" and "--version" answer on standard output
// without the toolkit (so they work without a display); everything else starts the toolkit, which
// creates the application object registered by the program and runs it.

// Returns the process's exit code.
int runEditorProgram(int argc, char** argv);

// The text "--help" prints.
const char* getEditorHelpText();
