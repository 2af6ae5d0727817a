// The video clips of the simulated cameras: the H.264 clips of sim/media, built into kvssim, cut
// into frames once at first use. A stream copies frames from here into a buffer it sized at
// open (the largest frame), so its data path allocates nothing.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/core/clip_table.h"
#include "sim/core/sim.h"

namespace sim::clip {
namespace {

constexpr int kNalAccessUnitDelimiter = 9;
constexpr int kNalIdrSlice = 5;

// Offset of the NAL unit header after the start code at `at` (00 00 01 or 00 00 00 01), or 0
// when none starts there.
std::size_t NalAt(const std::uint8_t* data, std::size_t size, std::size_t at) {
  if (at + 3 < size && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1) return at + 3;
  if (at + 4 < size && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 0 && data[at + 3] == 1) return at + 4;
  return 0;
}

// Cuts a clip at its access-unit delimiters; a frame holding an IDR slice is a key frame.
Clip Cut(const embedded::Entry& entry) {
  Clip clip;
  clip.width = entry.width;
  clip.height = entry.height;
  const std::uint8_t* data = entry.data;
  for (std::size_t at = 0; at < entry.size; ++at) {
    std::size_t nal = NalAt(data, entry.size, at);
    if (nal == 0) continue;
    const int type = data[nal] & 0x1f;
    if (type == kNalAccessUnitDelimiter) {
      if (!clip.frames.empty()) clip.frames.back().size = at - static_cast<std::size_t>(clip.frames.back().data - data);
      clip.frames.push_back({data + at, 0, false});
    } else if (type == kNalIdrSlice && !clip.frames.empty()) {
      clip.frames.back().key = true;
    }
    at = nal;
  }
  if (!clip.frames.empty()) clip.frames.back().size = entry.size - static_cast<std::size_t>(clip.frames.back().data - data);
  clip.offsets.push_back(0);
  for (const Frame& frame : clip.frames) {
    clip.largestFrame = std::max(clip.largestFrame, frame.size);
    clip.offsets.push_back(clip.offsets.back() + frame.size);
  }
  if (clip.frames.empty() || !clip.frames.front().key) {
    std::fprintf(stderr, "kvssim: the built-in %dx%d clip does not start with a key frame\n", clip.width, clip.height);
    std::abort();
  }
  return clip;
}

const std::vector<Clip>& Clips() {
  static const std::vector<Clip>* clips = [] {
    auto* all = new std::vector<Clip>;  // never freed: streams of any thread read it
    for (std::size_t i = 0; i < embedded::kEntryCount; ++i) all->push_back(Cut(embedded::kEntries[i]));
    return all;
  }();
  return *clips;
}

bool ParseSize(const std::string& text, int& width, int& height) {
  return std::sscanf(text.c_str(), "%dx%d", &width, &height) == 2;
}

}  // namespace

std::uint32_t Clip::Next(std::uint32_t index, bool key) const {
  const auto count = static_cast<std::uint32_t>(frames.size());
  std::uint32_t next = (index + 1) % count;
  if (key)
    while (!frames[next].key) next = (next + 1) % count;
  return next;
}

// The families' recording framings: NetSdkModule's blocks have no header block and a 40-byte
// block header (sim/netsdk/stream_block.h); HCNetSDK's a 40-byte header block and a 24-byte
// playback block header (sim/hcnetsdk/stream_format.h).
struct FamilyFraming {
  const char* family;
  Framing framing;
};
static const FamilyFraming kFramings[] = {
    {"kv", {0, 40}},
    {"hc", {40, 24}},
};

Framing FramingOf(const std::string& family) {
  for (const FamilyFraming& entry : kFramings)
    if (family == entry.family) return entry.framing;
  return {0, 0};
}

std::uint64_t Recorded::LoopBytes() const {
  return m_clip->offsets.back() + m_clip->frames.size() * m_framing.blockHeader;
}

std::uint64_t Recorded::Bytes(std::uint64_t blocks) const {
  const std::uint64_t count = m_clip->frames.size();
  const std::uint64_t rest = blocks % count;
  return m_framing.headerBlock + blocks / count * LoopBytes() + m_clip->offsets[rest] + rest * m_framing.blockHeader;
}

std::uint64_t Recorded::BlockAt(std::uint64_t offset, std::uint64_t& start) const {
  const std::uint64_t count = m_clip->frames.size();
  const std::uint64_t relative = offset < m_framing.headerBlock ? 0 : offset - m_framing.headerBlock;
  const std::uint64_t loop = relative / LoopBytes();
  const std::uint64_t within = relative % LoopBytes();
  // The last frame of the loop whose block starts at or before `within`.
  std::uint64_t low = 0, high = count;  // the block is in [low, high)
  while (high - low > 1) {
    const std::uint64_t middle = (low + high) / 2;
    if (m_clip->offsets[middle] + middle * m_framing.blockHeader <= within) low = middle;
    else high = middle;
  }
  start = m_framing.headerBlock + loop * LoopBytes() + m_clip->offsets[low] + low * m_framing.blockHeader;
  return loop * count + low;
}

std::uint64_t Recorded::WholeBlocks(std::uint64_t size) const {
  if (size < m_framing.headerBlock) return 0;
  std::uint64_t start = 0;
  return BlockAt(size, start);  // the blocks before the one holding byte `size` end within it
}

Recorded RecordedOf(const Device& device) { return Recorded(ForDevice(device, false), FramingOf(device.family)); }

std::uint64_t RecordingBytes(const Device& device, std::int64_t seconds) {
  const std::uint64_t blocks = static_cast<std::uint64_t>(std::max<std::int64_t>(seconds, 0)) * kFramesPerSecond;
  return RecordedOf(device).Bytes(blocks);
}

void SizeRecordings(Device& device) {
  for (Recording& recording : device.recordings)
    if (recording.sizedByLength) {
      const std::uint64_t bytes = RecordingBytes(device, recording.end - recording.start);
      recording.size = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, UINT32_MAX));
    }
}

const Clip* Find(int width, int height) {
  for (const Clip& clip : Clips())
    if (clip.width == width && clip.height == height) return &clip;
  return nullptr;
}

const Clip& ForDevice(const Device& device, bool sub) {
  auto it = device.attributes.find(sub ? "sub-size" : "main-size");
  int width = 0;
  int height = 0;
  if (it != device.attributes.end() && ParseSize(it->second, width, height))
    if (const Clip* clip = Find(width, height)) return *clip;
  const Clip* fallback = sub ? Find(352, 288) : Find(704, 576);
  return fallback != nullptr ? *fallback : Clips().front();
}

}  // namespace sim::clip

SIM_API int Sim_ClipFrame(int width, int height, int index, const unsigned char** data, int* size) {
  const sim::clip::Clip* clip = sim::clip::Find(width, height);
  if (clip == nullptr || index < 0 || static_cast<std::size_t>(index) >= clip->frames.size()) return -1;
  const sim::clip::Frame& frame = clip->frames[static_cast<std::size_t>(index)];
  if (data != nullptr) *data = frame.data;
  if (size != nullptr) *size = static_cast<int>(frame.size);
  return frame.key ? 1 : 0;
}

SIM_API int Sim_ClipFrames(int width, int height) {
  const sim::clip::Clip* clip = sim::clip::Find(width, height);
  return clip == nullptr ? -1 : static_cast<int>(clip->frames.size());
}

SIM_API int Sim_ClipFrameMatches(int width, int height, int index, const unsigned char* data, int size) {
  const unsigned char* frame = nullptr;
  int frameSize = 0;
  if (Sim_ClipFrame(width, height, index, &frame, &frameSize) < 0 || data == nullptr || size != frameSize) return 0;
  return std::memcmp(frame, data, static_cast<std::size_t>(size)) == 0 ? 1 : 0;
}
