// A picture of a stream: the first key frame decoded (H.264, with libavcodec) and written as a
// PNG through Qt. Optional: built where pkg-config finds libavcodec and libswscale and Qt 5 Gui
// is there (not in the i386 and MinGW presets); elsewhere the option says it is not built.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

namespace kvshost {

// Whether this kvshost was built with the decoder.
bool SnapshotBuilt();

struct SnapshotResult {
  int width = 0;
  int height = 0;
};

// Decodes `accessUnit` (Annex B H.264, a key frame with its parameter sets) and writes it to
// `path` as PNG. Throws Failure when it is not built, the frame does not decode or the file
// cannot be written.
SnapshotResult WriteSnapshot(const std::vector<uint8_t>& accessUnit, const QString& path);

}  // namespace kvshost
