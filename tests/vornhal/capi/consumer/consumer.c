/* Compiles the header as C, links the plain C names, and reaches the two
 * functions with C++ names the way the README tells a C host that links the
 * library. */
#include <VornhalDll.h>

#include <stdio.h>

/* VornhalDll_Init and VornhalDll_Shutdown keep their C++ names; a C host
 * declares them under those names (GCC and Clang; Mach-O symbols carry one
 * more leading underscore). */
#ifdef __APPLE__
bool VornhalDll_Init(void) __asm__("__Z15VornhalDll_Initv");
void VornhalDll_Shutdown(void) __asm__("__Z19VornhalDll_Shutdownv");
#else
bool VornhalDll_Init(void) __asm__("_Z15VornhalDll_Initv");
void VornhalDll_Shutdown(void) __asm__("_Z19VornhalDll_Shutdownv");
#endif

int main(void) {
    char text[VORNHALDLL_MESSAGE_SIZE] = "x";
    /* Nothing failed yet: no message, and an empty buffer. */
    if (VornhalDll_GetLastError(text, (int)sizeof text) || text[0] != '\0') return 1;
    if (!VornhalDll_Init()) return 2;
    VornhalDll_Shutdown();
    /* After shutdown Init answers false and commands are refused. */
    if (VornhalDll_Init()) return 3;
    if (VornhalDll_SetGlobalValue(1, 0.5)) return 4;
    puts("consumer_c ok");
    return 0;
}
