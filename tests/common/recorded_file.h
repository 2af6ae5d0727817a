// Reads a recording as the stand-ins serve it (a downloaded file, Sim_RecordingContent): the
// family's blocks one after the other, each one frame of the clip looped from its first frame,
// cut at the recording's size. Tells the first block that is not what it should be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sim/core/sim_control.h"
#include "sim/hcnetsdk/stream_format.h"
#include "sim/netsdk/stream_block.h"

namespace kvstest {

struct RecordedFile {
  uint64_t blocks = 0;      // whole blocks
  uint64_t keyFrames = 0;
  uint64_t cutBytes = 0;    // bytes of a block cut off by the end of the file (its start checked)
  std::string fault;        // empty: every byte as it should be
};

namespace recorded_detail {

// The frame block `block` of a recording should carry; -1 when there is no clip of that size.
inline int Frame(int width, int height, uint64_t block) {
  const int frames = Sim_ClipFrames(width, height);
  return frames <= 0 ? -1 : static_cast<int>(block % static_cast<uint64_t>(frames));
}

// The bytes of `available` that are there of a block whose header `header` should be and whose
// payload is frame `frame`.
inline bool CutBlockMatches(const uint8_t* data, size_t available, const void* header, size_t headerSize, int width,
                            int height, int frame) {
  const unsigned char* expected = nullptr;
  int size = 0;
  if (Sim_ClipFrame(width, height, frame, &expected, &size) < 0) return false;
  const size_t inHeader = available < headerSize ? available : headerSize;
  if (std::memcmp(data, header, inHeader) != 0) return false;
  const size_t inFrame = available - inHeader;
  return inFrame <= static_cast<size_t>(size) && std::memcmp(data + inHeader, expected, inFrame) == 0;
}

// Walks the blocks from `at` to the end: block n must be the header `expect(n, frame, key, size,
// at)` answers, followed by frame `frame` of the clip; a last block may be cut off by the end.
template <class Header, class ExpectHeader>
RecordedFile WalkBlocks(const std::vector<uint8_t>& bytes, size_t at, int width, int height, ExpectHeader expect) {
  RecordedFile file;
  while (at < bytes.size()) {
    const int frame = Frame(width, height, file.blocks);
    const unsigned char* expected = nullptr;
    int size = 0;
    const int key = Sim_ClipFrame(width, height, frame, &expected, &size);
    if (key < 0) return file.fault = "no clip", file;
    const Header want = expect(file.blocks, frame, key, size, at);
    const size_t length = sizeof want + static_cast<size_t>(size);
    const size_t available = bytes.size() - at;
    if (available < length) {
      if (!CutBlockMatches(bytes.data() + at, available, &want, sizeof want, width, height, frame))
        return file.fault = "cut block " + std::to_string(file.blocks), file;
      file.cutBytes = available;
      return file;
    }
    if (std::memcmp(bytes.data() + at, &want, sizeof want) != 0 ||
        std::memcmp(bytes.data() + at + sizeof want, expected, static_cast<size_t>(size)) != 0)
      return file.fault = "block " + std::to_string(file.blocks), file;
    at += length;
    file.keyFrames += static_cast<uint64_t>(key);
    ++file.blocks;
  }
  return file;
}

}  // namespace recorded_detail

// HCNetSDK: the header block (H.264 of width x height), then blocks numbered from 0 whose offset
// is their place in the file, on channel index `channel`.
inline RecordedFile ReadHcRecording(const std::vector<uint8_t>& bytes, int width, int height, uint16_t channel) {
  RecordedFile file;
  hcsim::PlayBlockHeader head{};
  hcsim::StreamInfo info{};
  if (bytes.size() < hcsim::kHeaderBlockSize) return file.fault = "no header block", file;
  std::memcpy(&head, bytes.data(), sizeof head);
  std::memcpy(&info, bytes.data() + sizeof head, sizeof info);
  if (head.magic != hcsim::kHeaderMagic || head.payloadLength != sizeof info || head.channel != channel ||
      info.codec != hcsim::kCodecH264 || info.width != width || info.height != height || info.framesPerSecond != 25)
    return file.fault = "header block", file;
  return recorded_detail::WalkBlocks<hcsim::PlayBlockHeader>(
      bytes, hcsim::kHeaderBlockSize, width, height, [channel](uint64_t block, int frame, int key, int size, size_t at) {
        return hcsim::PlayBlockHeader{hcsim::kPlayDataMagic, static_cast<uint32_t>(block), static_cast<uint32_t>(at),
                                      0, 0, channel, static_cast<uint32_t>(size), static_cast<uint16_t>(frame),
                                      static_cast<uint8_t>(key), 0};
      });
}

// NetSdkModule: blocks numbered from 0 (no header block), selector 2, 40 ms apart, on `channel`.
inline RecordedFile ReadKvRecording(const std::vector<uint8_t>& bytes, int width, int height, int32_t channel) {
  return recorded_detail::WalkBlocks<netsdk::block::Header>(
      bytes, 0, width, height, [channel, width, height](uint64_t block, int frame, int key, int size, size_t) {
        netsdk::block::Header want{};
        want.magic = netsdk::block::kMagic;
        want.sequence = static_cast<uint32_t>(block);
        want.flags = key == 1 ? netsdk::block::kFlagKeyFrame : 0u;
        want.channel = channel;
        want.selector = netsdk::block::kSelectorRecorded;
        want.length = static_cast<uint32_t>(sizeof want + static_cast<size_t>(size));
        want.timeMs = static_cast<uint32_t>(block * 40);
        want.width = static_cast<uint16_t>(width);
        want.height = static_cast<uint16_t>(height);
        want.frame = static_cast<uint32_t>(frame);
        return want;
      });
}

// The size of a recording of `seconds` in a framing: the header block, then 25 blocks a second,
// each a block header and the next frame of the clip.
inline uint64_t RecordingBytes(size_t headerBlock, size_t blockHeader, int width, int height, int64_t seconds) {
  uint64_t bytes = headerBlock;
  for (int64_t block = 0; block < seconds * 25; ++block) {
    int size = 0;
    if (Sim_ClipFrame(width, height, recorded_detail::Frame(width, height, static_cast<uint64_t>(block)), nullptr, &size) < 0)
      return 0;
    bytes += blockHeader + static_cast<uint64_t>(size);
  }
  return bytes;
}
inline uint64_t HcRecordingBytes(int width, int height, int64_t seconds) {
  return RecordingBytes(hcsim::kHeaderBlockSize, sizeof(hcsim::PlayBlockHeader), width, height, seconds);
}
inline uint64_t KvRecordingBytes(int width, int height, int64_t seconds) {
  return RecordingBytes(0, sizeof(netsdk::block::Header), width, height, seconds);
}

}  // namespace kvstest
