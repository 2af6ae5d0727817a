#include "common/platform/shared_append.h"

#if defined(_WIN32)
#include <share.h>
#endif

namespace kvs::platform {

std::FILE* OpenSharedAppend(const char* path) {
#if defined(_WIN32)
  return _fsopen(path, "a", _SH_DENYNO);  // shared with every other reader and writer
#else
  return std::fopen(path, "a");  // POSIX files are shared unless someone locks them
#endif
}

}  // namespace kvs::platform
