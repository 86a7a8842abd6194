// Unloading the library shuts the facade down: the discovery receive task is
// joined and port 8201 is released before dlclose returns. The library is
// loaded as a host loads it; this binary links none of it.
#include "PortProbe.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>

#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define LT_LSAN_DISABLE() __lsan_disable()
#define LT_LSAN_ENABLE() __lsan_enable()
#else
#define LT_LSAN_DISABLE()
#define LT_LSAN_ENABLE()
#endif

namespace {

constexpr unsigned short kDiscoveryPort = 8201;

int thread_count() {
    int n = 0;
    DIR* d = opendir("/proc/self/task");
    if (!d) return -1;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
}

bool discovery_port_free() {
    return lt_test::udp_port_free(kDiscoveryPort);
}

TEST(FacadeUnload, UnloadJoinsTheReceiveTaskAndFreesThePort) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's atexit interceptor does not tie the time base's exit
    // handler to the library, so it would be called after the unload.
    GTEST_SKIP() << "not run under ThreadSanitizer: its atexit interceptor would call the "
                    "unloaded library's exit handler at process exit";
#endif
    // A sanitizer runtime starts its own helper thread with the first thread
    // of the process; let that happen before counting.
    std::thread([] {}).join();
    const int before = thread_count();
    // What the library keeps for its whole life by design (the global lock,
    // the facade, their mutexes) is never freed; once the library is gone,
    // nothing points at it any more. It is not a leak of the unload path.
    LT_LSAN_DISABLE();
    void* lib = dlopen(VORNHAL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    // The library-wide facade and its Init, by their symbol names.
    void* facade = dlsym(lib, "dspdll");
    using InitFn = bool (*)(void*);
    auto init = reinterpret_cast<InitFn>(dlsym(lib, "_ZN11LVornhalDll4InitEv"));
    ASSERT_NE(facade, nullptr);
    ASSERT_NE(init, nullptr);

    const bool started = init(facade);
    LT_LSAN_ENABLE();
    ASSERT_TRUE(started);
    EXPECT_GT(thread_count(), before); // the receive task runs
    EXPECT_FALSE(discovery_port_free());

    ASSERT_EQ(dlclose(lib), 0);
    EXPECT_EQ(dlopen(VORNHAL_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded";
    EXPECT_EQ(thread_count(), before);
    EXPECT_TRUE(discovery_port_free());
}

} // namespace
