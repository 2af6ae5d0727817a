/*
 * Routes each data block to the callback registered for its stream handle, through one map that
 * registration and delivery share under a mutex.
 */
#include "bench/reference_trampoline.h"

namespace kvs::bench {

void ReferenceStreamTable::Add(int streamHandle, RealDataCallback callback, void* user) {
    QMutexLocker lock(&m_mutex);
    // Adding a handle again replaces its entry.
    m_sinks[streamHandle] = Sink{callback, user};
}

void ReferenceStreamTable::Remove(int streamHandle) {
    QMutexLocker lock(&m_mutex);
    m_sinks.erase(streamHandle);
}

void ReferenceStreamTable::OnData(int streamHandle, int dataType, const uint8_t* data, int length) {
    Sink sink;
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_sinks.find(streamHandle);
        if (it == m_sinks.end()) return;
        // Copied so that the callback can run unlocked and may itself call Add or Remove without
        // deadlock.
        sink = it->second;
    }
    // A null user value also drops the block.
    if (sink.callback != nullptr && sink.user != nullptr) sink.callback(streamHandle, dataType, data, length, sink.user);
}

}  // namespace kvs::bench
