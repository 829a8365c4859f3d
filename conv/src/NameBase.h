#pragma once

#include <memory>

// A new heap copy of name cut at its first ':' (the engine's option letters
// after the colon never reach a comparison); a null name gives an empty
// copy. Null only when the copy cannot be made.
std::unique_ptr<char[]> Conv_name_base(const char* name);
