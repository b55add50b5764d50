#pragma once
// Texmonger's command line: the option parser, its helpers, the positional form and the help text.
// Option words and enumerated values compare exactly. The parser returns the first error's text
// instead of printing it, so the caller decides where it goes (standard error, never the log).
#include <cstdint>
#include <string>
#include <vector>

struct ConversionOptions;

using ArgumentList = std::vector<std::string>;

// The first occurrence of the option that has a following word supplies the value; 0 when absent.
bool getEnumOption(const ArgumentList& args, const char* option, uint32_t count, const char* const* words,
                   const int32_t* ids, int32_t& result, std::string& error);
// The words after the option up to the next word that begins with '-'.
bool getListOption(const ArgumentList& args, const char* option, std::vector<std::string>& list, std::string& error);
// As getListOption, every entry resolved against baseDirectory and normalised.
bool getPathListOption(const ArgumentList& args, const char* option, std::vector<std::string>& list,
                       const std::string& baseDirectory, std::string& error);

// args[0] is the program path. Fills options (which start as ConversionOptions{}); on false error
// holds the message, "\n" included.
bool parseOptions(const ArgumentList& args, ConversionOptions& options, std::string& error);
// The form without any option word: every word is an input folder or file, dds targets, dialogs on.
void parsePositionalInputs(const ArgumentList& args, ConversionOptions& options);

// True when some word, the program path included, is exactly "-help".
bool hasHelpOption(const ArgumentList& args);
void buildHelpText(std::string& text);
// Writes the help text to standard output.
void printHelp();
