#include "VornhalDllGlobals.h"

VxNeverDestroyed<LVornhalDll> dspdll VX_INIT_PRIORITY(VX_INIT_FACADE){true};

namespace {

// Built after dspdll, so it goes first at exit or unload; the registry and
// the discovery handler, built earlier, are still there for the shutdown.
struct FacadeExitHook {
    FacadeExitHook() = default;
    ~FacadeExitHook() { dspdll->Shutdown(); }
};

FacadeExitHook facade_exit_hook VX_INIT_PRIORITY(VX_INIT_FACADE);

} // namespace
