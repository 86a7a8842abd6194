// Selects which plug-in the shared import sources are compiled for.
//
// The frame model and the operator shell are compiled into both Corvex and
// Tralvin. Their point records differ (Corvex keeps a repeat count), so each
// plug-in gets its own copy of every class in its own namespace: a host that
// loads both plug-ins into one process then sees two distinct sets of types.
// The build sets FILEIMPORT_NS (corvex or tralvin) and FILEIMPORT_WITH_REPEAT
// (1 for Corvex) per target.
#pragma once

#ifndef FILEIMPORT_NS
#error "FILEIMPORT_NS must name the plug-in namespace (set by the build)"
#endif
#ifndef FILEIMPORT_WITH_REPEAT
#error "FILEIMPORT_WITH_REPEAT must be 0 or 1 (set by the build)"
#endif
