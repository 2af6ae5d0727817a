// Record query on the core's query thread.
#include "kvsdk/core.h"

// Not built yet: no query starts (-1) until this area is written.
int SDKKvConnect::QueryRecordFile(const RecordQuery*, RecordQueryCallback, void*) { return -1; }
