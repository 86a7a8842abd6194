// Compiles the header as C++ and links the two C++ names.
#include <VornhalDll.h>

#include <cstdio>

int main() {
    VornhalDll_Shutdown();
    // After the shutdown the library cannot be started again.
    if (VornhalDll_Init()) return 1;
    std::puts("consumer_cxx ok");
    return 0;
}
