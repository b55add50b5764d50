#pragma once
// The editor's catalogue of interface texts in English, German, French and Polish. Kept apart from
// the engine's table so that only the editor links it.
#include <cstdint>

class TextTranslator;

// Loads every row into the translator and makes English, German, French and Polish available.
// Called once by the editor's start-up, before any window exists and before the engine's table.
void loadEditorTranslations(TextTranslator& translator);
uint32_t getNumEditorTranslations();
