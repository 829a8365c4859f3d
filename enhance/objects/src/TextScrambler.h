#pragma once

#include <cstdint>

// The scrambled body of an object parameter file. Scrambling hides the
// parameters from a casual reader and protects nothing: every scrambled text
// carries its key in clear as its first character, and the substitution
// table is a fixed part of the engine, so anyone holding the engine can read
// every file. Printable characters (32 to 126) are substituted through that
// table at an offset that depends on the key and on the character's position;
// every other byte (line feeds included) stays as it is.
//
// Encode: the text of length characters (capacity bytes of room) gains the
// key character in front; -1, text unchanged, when capacity < length + 2.
// Decode: the key character is read and removed and the rest restored.
// Returns 0.
int32_t QZ_ScrambleText(char* text, int32_t length, int32_t capacity, int32_t encode);
