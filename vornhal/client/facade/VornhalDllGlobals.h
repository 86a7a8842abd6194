#pragma once
// The library-wide facade and the storage that holds it. Objects of the C
// interface live in VxNeverDestroyed storage built at
// VX_INIT_PRIORITY(VX_INIT_FACADE), last among the library's initialisers,
// and are never destroyed: a call that arrives after the exit-time shutdown
// (from a host thread, or a host's static destructor) still finds them and
// gets "Dll already shutdown!" instead of touching destroyed objects.
//
// At process exit and at unload the facade's exit hook runs dspdll's
// Shutdown (and nothing else): sessions closed, the discovery task woken and
// joined, the socket layer and the helper tasks stopped.
//
//   VxNeverDestroyed<XAStringArray> my_list VX_INIT_PRIORITY(VX_INIT_FACADE);
//   dspdll->ConnectDsp(addr, 1000);

#include "LVornhalDll.h"
#include "VxStartup.h"

#include <new>
#include <utility>

template <class T> class VxNeverDestroyed {
  public:
    template <class... A> explicit VxNeverDestroyed(A&&... args) {
        new (storage_) T(std::forward<A>(args)...);
    }
    ~VxNeverDestroyed() = default; // the object inside is never destroyed
    VxNeverDestroyed(const VxNeverDestroyed&) = delete;
    VxNeverDestroyed& operator=(const VxNeverDestroyed&) = delete;

    T& get() noexcept { return *std::launder(reinterpret_cast<T*>(storage_)); }
    T* operator->() noexcept { return &get(); }
    T& operator*() noexcept { return get(); }

  private:
    alignas(T) unsigned char storage_[sizeof(T)];
};

// The facade behind every exported C function, built with shutdown on
// destruct (carried out by the exit hook, since it is never destroyed).
extern VxNeverDestroyed<LVornhalDll> dspdll;
