// The one place tdhost talks to the dynamic loader.
#pragma once

#include <string>

namespace tdhost {

// Opens a shared library with its own symbol scope, so two plug-ins that
// define the same names can live in one process. Returns null and sets
// error on failure.
void* openLibrary(const std::string& path, std::string& error);
// Address of an exported symbol, or null.
void* findSymbol(void* library, const char* name);
void closeLibrary(void* library);

} // namespace tdhost
