#include "XHString.h"

// Exported instances of the handle-memory strings.
template class XHStringA<unsigned char>;
template class XHStringA<unsigned short>;
template class XHString<unsigned char>;
template class XHString<unsigned short>;
