#pragma once
// The engine's own entries of the script string and table libraries (string helpers, list, set and
// table helpers), registered after each library's own functions so that string.split and
// table.clone replace the library's versions.
struct luaL_Reg;

extern const luaL_Reg stringLibraryExtensions[];
extern const luaL_Reg tableLibraryExtensions[];
