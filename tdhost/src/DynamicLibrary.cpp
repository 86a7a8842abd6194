#include "DynamicLibrary.h"

#include <dlfcn.h>

namespace tdhost {

void* openLibrary(const std::string& path, std::string& error) {
    // A bare file name would be searched for on the library path; a host
    // opens the file it was given.
    std::string target = path.find('/') == std::string::npos ? "./" + path : path;
    dlerror();
    void* handle = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error = why ? why : "unknown loader error";
    }
    return handle;
}

void* findSymbol(void* library, const char* name) {
    dlerror();
    return dlsym(library, name);
}

void closeLibrary(void* library) {
    if (library) dlclose(library);
}

} // namespace tdhost
