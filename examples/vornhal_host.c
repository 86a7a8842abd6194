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
 * INDEX is a whole number that fits an int, VALUE a finite number and
 * TIMEOUT_TICKS (default 300, in ticks of 10 ms) a whole number from 0 on;
 * anything else is refused with a line naming it, then the usage, on stderr.
 * --help prints the usage.
 * Exit status: 0 when the value was set (or for --help); 1 when no controller
 * was found or a call failed; 2 for a malformed command line; 3 when the
 * library or one of its functions cannot be loaded.
 */
#include "VornhalDll.h"

#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef bool (*list_fn)(void);
typedef bool (*next_fn)(char*, int);
typedef bool (*connect_fn)(const char*, long);
typedef bool (*set_value_fn)(int, double);
typedef bool (*last_error_fn)(char*, int);
typedef void (*shutdown_fn)(void);

static void* library;

static const char usage_text[] = "usage: vornhal_host LIBRARY [INDEX VALUE [TIMEOUT_TICKS]]\n";

/* Names the argument that was refused, prints the usage and gives status 2. */
static int refuse(const char* what, const char* text, const char* expected) {
    fprintf(stderr, "vornhal_host: bad %s '%s': expected %s\n", what, text, expected);
    fputs(usage_text, stderr);
    return 2;
}

/* A whole number from min to max, all of text: no sign of junk before or
 * after it (strtol alone would take "3x" as 3 and "" as 0). */
static int parse_long(const char* text, long min, long max, long* out) {
    char* end = NULL;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || v < min || v > max) return 0;
    *out = v;
    return 1;
}

/* A finite number, all of text. An overflow comes back as infinity and is
 * refused with it; a value too small to keep all its digits is kept. */
static int parse_double(const char* text, double* out) {
    char* end = NULL;
    double v = strtod(text, &end);
    if (end == text || *end != '\0' || !isfinite(v)) return 0;
    *out = v;
    return 1;
}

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
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(usage_text, stdout);
        return 0;
    }
    if (argc != 2 && argc != 4 && argc != 5) {
        fprintf(stderr, "vornhal_host: expected 1, 3 or 4 arguments, got %d\n", argc - 1);
        fputs(usage_text, stderr);
        return 2;
    }
    long index = 1;
    double value = 0.5;
    long timeout = 3 * VORNHALDLL_TICKS_PER_SECOND;
    if (argc > 2 && !parse_long(argv[2], INT_MIN, INT_MAX, &index)) {
        char expected[64];
        snprintf(expected, sizeof expected, "a whole number from %d to %d", INT_MIN, INT_MAX);
        return refuse("INDEX", argv[2], expected);
    }
    if (argc > 3 && !parse_double(argv[3], &value))
        return refuse("VALUE", argv[3], "a finite number");
    if (argc > 4 && !parse_long(argv[4], 0, LONG_MAX, &timeout))
        return refuse("TIMEOUT_TICKS", argv[4], "a whole number from 0 on");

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
        if (set_value((int)index, value)) {
            printf("set: global value %ld = %g\n", index, value);
            status = 0;
        } else {
            printf("set failed: global value %ld\n", index);
        }
    }
    if (print_last_error(last_error)) status = 1;
    fflush(stdout);
    shutdown();
    /* The library stays loaded until the process ends: what it keeps for
     * life (the facade and its lists) is then released with the process. */
    return status;
}
