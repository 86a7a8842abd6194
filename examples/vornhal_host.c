/* vornhal_host: a plain C host of the Vornhal library.
 *
 *   vornhal_host LIBRARY [INDEX VALUE [TIMEOUT_TICKS]]
 *
 * Loads LIBRARY with dlopen, lists the controllers that discovery finds,
 * connects to the first one by its listed text, sets global value INDEX
 * (default 1) to VALUE (default 0.5), reads the last error and shuts the
 * library down through the C++ name of VornhalDll_Shutdown.
 *
 * Output, one line each:
 *   controller: NAME (A.B.C.D)      for every controller found
 *   connected: NAME (A.B.C.D)
 *   set: global value INDEX = VALUE
 *   last error: TEXT                ("none" when nothing failed)
 * Exit status: 0 when the value was set; 1 when no controller was found or a
 * call failed; 2 for a malformed command line; 3 when the library or one of
 * its functions cannot be loaded.
 */
#include "VornhalDll.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

typedef bool (*list_fn)(void);
typedef bool (*next_fn)(char*, int);
typedef bool (*connect_fn)(const char*, long);
typedef bool (*set_value_fn)(int, double);
typedef bool (*last_error_fn)(char*, int);
typedef void (*shutdown_fn)(void);

static void* library;

static void* need(const char* symbol) {
    void* f = dlsym(library, symbol);
    if (!f) {
        fprintf(stderr, "vornhal_host: %s\n", dlerror());
        exit(3);
    }
    return f;
}

/* Prints and clears the library's last error; returns 1 when there was one. */
static int print_last_error(last_error_fn last_error) {
    char text[VORNHALDLL_MESSAGE_SIZE];
    int had = last_error(text, (int)sizeof text);
    printf("last error: %s\n", had ? text : "none");
    return had;
}

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4 && argc != 5) {
        fprintf(stderr, "usage: vornhal_host LIBRARY [INDEX VALUE [TIMEOUT_TICKS]]\n");
        return 2;
    }
    int index = argc > 2 ? atoi(argv[2]) : 1;
    double value = argc > 3 ? atof(argv[3]) : 0.5;
    long timeout = argc > 4 ? atol(argv[4]) : 3 * VORNHALDLL_TICKS_PER_SECOND;

    library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "vornhal_host: %s\n", dlerror());
        return 3;
    }
    list_fn get_controllers = (list_fn)need("VornhalDll_GetPhosvantixDSPs");
    next_fn next_controller = (next_fn)need("VornhalDll_GetNextPhosvantixDSP");
    connect_fn connect = (connect_fn)need("VornhalDll_Connect");
    set_value_fn set_value = (set_value_fn)need("VornhalDll_SetGlobalValue");
    last_error_fn last_error = (last_error_fn)need("VornhalDll_GetLastError");
    /* Shutdown keeps its C++ name: the mangled form of a function without
     * arguments. */
    shutdown_fn shutdown = (shutdown_fn)need("_Z19VornhalDll_Shutdownv");

    int status = 1;
    char first[256] = "";
    char text[256];
    if (get_controllers()) {
        while (next_controller(text, (int)sizeof text)) {
            printf("controller: %s\n", text);
            if (!first[0]) snprintf(first, sizeof first, "%s", text);
        }
    }
    if (!first[0]) {
        printf("controller: none found\n");
    } else if (!connect(first, timeout)) {
        printf("connect failed: %s\n", first);
    } else {
        printf("connected: %s\n", first);
        if (set_value(index, value)) {
            printf("set: global value %d = %g\n", index, value);
            status = 0;
        } else {
            printf("set failed: global value %d\n", index);
        }
    }
    if (print_last_error(last_error)) status = 1;
    fflush(stdout);
    shutdown();
    /* The library stays loaded until the process ends: what it keeps for
     * life (the facade and its lists) is then released with the process. */
    return status;
}
