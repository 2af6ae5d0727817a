// The clips built into kvssim (generated from sim/media by cmake/KvsEmbedClips.cmake).
#pragma once

#include <cstddef>

namespace sim::clip::embedded {

struct Entry {
  int width;
  int height;
  const unsigned char* data;  // H.264 Annex B, an access-unit delimiter before every frame
  std::size_t size;
};

extern const Entry kEntries[];
extern const std::size_t kEntryCount;

}  // namespace sim::clip::embedded
