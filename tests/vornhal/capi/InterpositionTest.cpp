// A host process that defines its own GetLastError (and other names of the
// library's Win32-style layer) loads the library: the library's calls to its
// own functions must still reach its own, not the host's.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <dlfcn.h>

namespace {
std::atomic<int> host_calls{0};
} // namespace

// The host's own functions of the same names, exported from this executable
// (ENABLE_EXPORTS), so a library linked without symbolic function binding
// would call these. Each one would break the library if it were called.
extern "C" {
uint32_t GetLastError(void) {
    ++host_calls;
    return 0xBADC0DE;
}
void SetLastError(uint32_t) {
    ++host_calls;
}
void* CreateEvent(void*, int, int, const char*) {
    ++host_calls;
    return nullptr;
}
int CloseHandle(void*) {
    ++host_calls;
    return 0;
}
uint32_t WaitForSingleObject(void*, uint32_t) {
    ++host_calls;
    return 0xFFFFFFFF; // WAIT_FAILED
}
int SetEvent(void*) {
    ++host_calls;
    return 0;
}
}

TEST(Interposition, HostFunctionsOfTheSameNameDoNotReplaceTheLibrarys) {
    host_calls = 0;
    void* lib = dlopen(VH_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using SetFn = void (*)(uint32_t);
    using GetFn = uint32_t (*)(void);
    using InitFn = bool (*)();
    using LastErrorFn = bool (*)(char*, int);
    using ConnectFn = bool (*)(const char*, long);
    auto libSet = reinterpret_cast<SetFn>(dlsym(lib, "SetLastError"));
    auto libGet = reinterpret_cast<GetFn>(dlsym(lib, "GetLastError"));
    auto init = reinterpret_cast<InitFn>(dlsym(lib, "_Z15VornhalDll_Initv"));
    auto connect = reinterpret_cast<ConnectFn>(dlsym(lib, "VornhalDll_Connect"));
    auto lastError = reinterpret_cast<LastErrorFn>(dlsym(lib, "VornhalDll_GetLastError"));
    ASSERT_TRUE(libSet && libGet && init && connect && lastError);

    // The library's own per-thread value, untouched by the host's function.
    libSet(42);
    EXPECT_EQ(libGet(), 42u);
    EXPECT_EQ(GetLastError(), 0xBADC0DEu);

    // Starting discovery creates events, waits on locks and starts a task;
    // connecting to an unknown name fails with the library's own message.
    EXPECT_TRUE(init());
    EXPECT_FALSE(connect("nobody", 100));
    char text[256] = "";
    EXPECT_TRUE(lastError(text, sizeof text));
    EXPECT_STREQ(text, "Cannot connect to DSP!");
    EXPECT_EQ(libGet(), 42u);
    EXPECT_EQ(host_calls.load(), 1); // the one direct call above
}
