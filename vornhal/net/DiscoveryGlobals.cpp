// The registry and the discovery handler live in this one unit so their
// order is fixed: the registry is built first and destroyed last, so the
// handler's shutdown at exit still finds it.
#include "DspNetNameRegistry.h"
#include "NetDspComHandler.h"
#include "VxStartup.h"

DspNetNameRegistry dsp_net_name_registry VX_INIT_PRIORITY(VX_INIT_THREAD_MAP);
NetDspComHandler net_dspcom_handler VX_INIT_PRIORITY(VX_INIT_THREAD_MAP);
