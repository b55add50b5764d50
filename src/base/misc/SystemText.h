#pragma once
// The engine's fixed, numbered user-visible texts: platform messages and the display names of
// keyboard keys and mouse buttons, in the current user-interface language.

// The translated text of the row, or null for a number without a row. Rows 62 and 63 are format
// texts that take one text argument.
const char* getSystemText(unsigned int number);
