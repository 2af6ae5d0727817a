// The layout of the stream blocks of the NetSdkModule stand-in, for hosts and tests that check
// what arrives: every block starts with this 40-byte header, followed by one frame of H.264 video
// (an Annex B access unit; a key frame carries its parameter sets), frame `frame` of the built-in
// clip of the stream's resolution (Sim_ClipFrame). Little-endian. Live streams, playbacks and
// recorded files (downloads) use it alike; a recorded file is its blocks one after the other,
// numbered from 0, with no header block before them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace netsdk::block {

// Data type codes of the stand-in's live blocks (the NetRealData dataType word).
constexpr std::int32_t kTypeKeyFrame = 1;  // a video key frame
constexpr std::int32_t kTypeFrame = 2;     // any other video frame

struct Header {
  std::uint32_t magic;     //  0: kMagic
  std::uint32_t sequence;  //  4: block number of the stream, from 0, one more per block produced
  std::uint32_t flags;     //  8: kFlagKeyFrame
  std::int32_t channel;    // 12: the stream's channel
  std::int32_t selector;   // 16: 0 main, 1 sub stream, 2 playback or recorded file
  std::uint32_t length;    // 20: length of the whole block, header included
  std::int32_t stream;     // 24: the stream handle
  std::uint32_t timeMs;    // 28: milliseconds since the stream started
  std::uint16_t width;     // 32: picture size of the stream
  std::uint16_t height;    // 34
  std::uint32_t frame;     // 36: index of the payload's frame in the clip
};
static_assert(sizeof(Header) == 40, "block header is 40 bytes");
static_assert(offsetof(Header, sequence) == 4 && offsetof(Header, flags) == 8 && offsetof(Header, channel) == 12 &&
                  offsetof(Header, selector) == 16 && offsetof(Header, length) == 20 &&
                  offsetof(Header, stream) == 24 && offsetof(Header, timeMs) == 28 &&
                  offsetof(Header, width) == 32 && offsetof(Header, height) == 34 && offsetof(Header, frame) == 36,
              "block header offsets");

constexpr std::uint32_t kMagic = 0x4B42564Bu;  // "KVBK"
constexpr std::uint32_t kFlagKeyFrame = 1u;
constexpr std::int32_t kSelectorRecorded = 2;  // a playback's blocks, a recorded file's blocks

inline Header ReadHeader(const std::uint8_t* data) {
  Header h;
  std::memcpy(&h, data, sizeof h);
  return h;
}

}  // namespace netsdk::block
