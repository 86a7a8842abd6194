/* VornhalDll.h: the C interface of the Vornhal library.
 *
 * A host drives one laser controller at a time through these functions. They
 * all work on one facade object inside the library, built when the library is
 * loaded and shut down when it is unloaded or the process exits.
 *
 * Typical use (the library may also be loaded with dlopen; see
 * examples/vornhal_host.c):
 *
 *     char text[256];
 *     if (VornhalDll_GetPhosvantixDSPs())
 *         while (VornhalDll_GetNextPhosvantixDSP(text, sizeof text)) puts(text);
 *     VornhalDll_Connect("Stage left (10.0.0.5)", 300);
 *     if (!VornhalDll_SetGlobalValue(3, 0.5) && VornhalDll_GetLastError(text, sizeof text))
 *         fprintf(stderr, "%s\n", text);
 *
 * Results: every function returns true (1) on success and false (0) on
 * failure, except VornhalDll_Shutdown. After a false result the reason is read
 * (and cleared) with VornhalDll_GetLastError.
 *
 * Texts are nul-terminated host text (Windows-1252). A text result is copied
 * into a caller buffer of `size` bytes: at most size - 1 characters and a nul;
 * nothing is written when the buffer is null or the size is below 1.
 *
 * Blocking: every function that talks to the controller blocks the calling
 * thread. Times are in ticks of 10 ms; T is the command timeout, the
 * timeout given to VornhalDll_Connect.
 *   - A command waits up to T + 1000 ticks for its reply, then up to 1000
 *     ticks for each further field of the reply; sending waits up to 1000
 *     ticks whenever the controller takes no more bytes. The fader, button
 *     and entry functions wait with T = 0 (1000 ticks), VornhalDll_LoadBoot
 *     with T = 30000.
 *   - After a transport failure (the connection broke, or the reply did not
 *     come in time) the command sets up a new connection to the same
 *     controller once and is sent again. That set-up gives up after 10 s
 *     when nothing answers and after 20 s when the controller accepts but
 *     stays silent: a controller that froze after connecting holds a call
 *     with T = 100 for about 31 s.
 *   - At an address where nothing listens, VornhalDll_Connect and every
 *     command fail only after the set-up's 1000 ticks (10 s), whatever T
 *     is; each later command tries the set-up again and waits as long.
 * The first call of the library starts controller discovery; a search or
 * listing waits out what is left of the first VORNHALDLL_DISCOVERY_WAIT_TICKS
 * after that start.
 *
 * Threads: the facade lets one calling thread in at a time: every function
 * that uses it, VornhalDll_GetLastError included, waits while another
 * thread's call runs, for as long as that call blocks. The last error is
 * one for all threads. The four name lists are shared state: do not run two
 * list functions at the same time.
 *
 * VornhalDll_Init and VornhalDll_Shutdown are C++ functions (their symbols are
 * _Z15VornhalDll_Initv and _Z19VornhalDll_Shutdownv); a C host reaches them
 * with dlsym. All other functions have plain C names.
 */
#ifndef VORNHAL_DLL_H
#define VORNHAL_DLL_H

#ifdef __cplusplus
#include <cstdint>
#else
#include <stdbool.h>
#include <stdint.h>
#endif

/* Most points one picture may hold (VornhalDll_SetPicture, _SetPictureRGB). */
#define VORNHALDLL_MAX_PICTURE_POINTS 30000
/* Ticks (10 ms each) that searches wait after discovery started. */
#define VORNHALDLL_DISCOVERY_WAIT_TICKS 150
/* Ticks per second of every timeout of this interface. */
#define VORNHALDLL_TICKS_PER_SECOND 100
/* Size of a buffer that holds any message of VornhalDll_GetLastError. */
#define VORNHALDLL_MESSAGE_SIZE 256

/* One point of a picture: control word (bits 0-5 colour index, the others
 * the controller's point flags), then x, y and z. */
typedef struct VornhalDllPoint {
    uint16_t control;
    int16_t x, y, z;
} VornhalDllPoint;

/* One point of VornhalDll_SetPictureRGB: 12 bytes, numbers in host order.
 * Bits 0-5 of the control word are replaced by the colour index nearest to
 * red, green and blue; the other bits are kept. */
typedef struct VornhalDllPointRGB {
    uint16_t control;
    int16_t x, y, z;
    uint8_t red, green, blue;
    uint8_t unused;
} VornhalDllPointRGB;

#ifdef __cplusplus
/* Starts discovery once (without blocking). False after VornhalDll_Shutdown. */
bool VornhalDll_Init();
/* Closes every controller session, stops discovery, the sockets and the
 * library's tasks. Later commands fail with "Dll already shutdown!". Blocks
 * until the library's tasks have stopped. */
void VornhalDll_Shutdown();

extern "C" {
#endif

/* Takes a new list of the controllers found by discovery, each as the text
 * "name (a.b.c.d)"; blocks for the rest of the discovery wait. True when the
 * list holds at least one controller. */
bool VornhalDll_GetPhosvantixDSPs(void);
/* Next text of the controller list into the buffer. False (and a nul in the
 * buffer) when the list is used up. A null buffer still uses the entry up. */
bool VornhalDll_GetNextPhosvantixDSP(char* text, int size);
/* Makes the controller named by text the current one: a dotted address, a
 * text from the controller list (the address in parentheses is used) or a
 * controller name (looked up, blocking for the rest of the discovery wait).
 * A null or empty text waits out the discovery wait and takes the first
 * controller found (or the last one whose name contains "CF-Marwick"). When
 * nothing is found the call fails with "Cannot connect to DSP!".
 * timeout_ticks becomes T, the timeout of every later command, as it is
 * given: there is no minimum, 0 still waits 1000 ticks for each reply, and
 * -1000 or below does not wait for replies at all, which makes commands
 * fail. Blocks while it connects (see Blocking above). */
bool VornhalDll_Connect(const char* text, long timeout_ticks);
/* Takes and clears the message of the last failure. True when there was one;
 * use a buffer of VORNHALDLL_MESSAGE_SIZE bytes. Waits while another
 * thread's call runs (see Threads above). */
bool VornhalDll_GetLastError(char* text, int size);

/* Loads boot item text with value on the current controller. */
bool VornhalDll_LoadBoot(const char* text, unsigned long value);
/* Stores a picture of count points (1 to VORNHALDLL_MAX_PICTURE_POINTS) under
 * catalog and name on the controller and waits for the reply. */
bool VornhalDll_SetPicture(const char* catalog, const char* name, int count,
                           const VornhalDllPoint* points);
/* As VornhalDll_SetPicture, with colours given as red, green and blue.
 * Calls from two threads take turns on the conversion buffers. */
bool VornhalDll_SetPictureRGB(const char* catalog, const char* name, int count,
                              const VornhalDllPointRGB* points);

/* Global value index = value; waits for the reply. */
bool VornhalDll_SetGlobalValue(int index, double value);
/* Reads global value index into *value. A null value is refused with
 * "Client: Invalid Parameters!" and nothing is sent. */
bool VornhalDll_GetGlobalValue(int index, double* value);
/* Global values first .. first + count - 1 = values[0 .. count - 1]. A last
 * index beyond the range of int is refused with "Client: Invalid
 * Parameters!" and nothing is sent. */
bool VornhalDll_SetGlobalValues(int first, int count, const double* values);
/* Reads global values first .. first + count - 1 into values. */
bool VornhalDll_GetGlobalValues(int first, int count, double* values);
/* Sets count faders from first on. */
bool VornhalDll_SetFaderValues(int first, int count, const uint16_t* values);
/* Reads count faders from first on. */
bool VornhalDll_GetFaderValues(int first, int count, uint16_t* values);
/* Sets count fader buttons from first on. */
bool VornhalDll_SetFaderButtons(int first, int count, const bool* states);
/* Reads count fader buttons from first on. */
bool VornhalDll_GetFaderButtons(int first, int count, bool* states);
/* Sets count shared variables from first on. */
bool VornhalDll_SetSharedVars(int first, int count, const float* values);
/* Reads count shared variables from first on. */
bool VornhalDll_GetSharedVars(int first, int count, float* values);
/* Sets count DMX output channels from first on. */
bool VornhalDll_SetDmxOut(int first, int count, const unsigned char* values);
/* Sets the global texts (any may be null) and the flag. */
bool VornhalDll_SetGlobalText(const char* text1, const char* text2, const char* text3,
                              const char* text4, bool flag);

/* Reads which of count entries of bank are in use into used. */
bool VornhalDll_GetEntries(int bank, bool* used, int count);
/* Name of entry index of bank into the buffer (an empty name is a success).
 * On failure the buffer gets a nul. */
bool VornhalDll_GetEntryName(int bank, int index, char* text, int size);

/* Takes a new, sorted list of the animation names on the controller. True
 * also when it is empty. */
bool VornhalDll_GetAnimationNames(void);
/* Next animation name into the buffer; false (and a nul) when used up. */
bool VornhalDll_GetNextAnimationName(char* text, int size);
/* Takes a new, sorted list of the picture catalogs on the controller. */
bool VornhalDll_GetCatalogNames(void);
/* Next catalog name into the buffer; false (and a nul) when used up. */
bool VornhalDll_GetNextCatalogName(char* text, int size);
/* Takes a new, sorted list of the picture names of catalog. */
bool VornhalDll_GetPictureNames(const char* catalog);
/* Next picture name into the buffer; false (and a nul) when used up. */
bool VornhalDll_GetNextPictureName(char* text, int size);

/* Goes to the given position (two numbers, passed on unchanged). */
bool VornhalDll_Goto(int a, int b);
/* Runs the controller command "ROOT". */
bool VornhalDll_RootMode(void);
/* Runs one controller command text. */
bool VornhalDll_ExeCmd(const char* command);

#ifdef __cplusplus
}
#endif

#endif
