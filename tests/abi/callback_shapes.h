// The parameter lists of the host callbacks of the contract, written once for the convention
// checks: X(typedef name, parameter types).
#pragma once
#include "contract/kvs_contract.h"

#define KVS_HOST_CALLBACK_SHAPES(X)                                              \
    X(RealDataCallback, (int, int, const uint8_t *, int, void *))                \
    X(PlayDataCallback, (int, int, const uint8_t *, int, void *))                \
    X(DownloadProgressCallback, (int, int, int, void *))                         \
    X(TalkDataCallback, (int, const uint8_t *, int, uint8_t, void *))            \
    X(RecordQueryCallback, (const RecordFileInfo *, int, void *))                \
    X(MessageCallback, (int, int, const uint8_t *, int, void *))                 \
    X(EventCallback, (int, int, int, void *))                                    \
    X(DevStatusCallback, (const DevStateEntry *, int, void *))
