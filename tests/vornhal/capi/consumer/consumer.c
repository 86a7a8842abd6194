/* Compiles the header as C and links the plain C names. */
#include <VornhalDll.h>

#include <stdio.h>

int main(void) {
    char text[VORNHALDLL_MESSAGE_SIZE] = "x";
    /* Nothing failed yet: no message, and an empty buffer. */
    if (VornhalDll_GetLastError(text, (int)sizeof text) || text[0] != '\0') return 1;
    puts("consumer_c ok");
    return 0;
}
