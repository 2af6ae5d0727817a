// The blocks of a simulated live stream of the HCNetSDK stand-in, so that a host or a test can
// check what it receives for loss, order and key frames.
//
// Every stream starts with one header block (data type NET_DVR_SYSHEAD, 1) of 40 bytes, a
// BlockHeader and the StreamInfo of the stream (H.264, its picture size), then delivers data
// blocks (NET_DVR_STREAMDATA, 2) at 25 blocks a second. Every block begins with a 24-byte
// BlockHeader; the payload after it is `payloadLength` bytes: one frame of H.264 video (an Annex B
// access unit; a key frame carries its parameter sets), frame `frame` of the built-in clip of the
// stream's resolution (Sim_ClipFrame; the device's main-size and sub-size), looped. Data blocks
// are numbered 0, 1, 2, ... without gaps; the first is a key frame, the clip has one every 25
// frames, and the next block after a key-frame request (NET_DVR_MakeKeyFrame /
// NET_DVR_MakeKeyFrameSub on the stream's device channel) is the clip's next key frame.
// Little-endian. The header comes one period after the open, or, with the device attribute
// early-blocks = N, together with the first N - 1 data blocks before the open returns (the same
// for playbacks and their NET_DVR_PLAYSTART, where it is N - 1 periods' blocks: more at a faster
// speed set before the start; docs/simulator.md).
//
// Playbacks (NET_DVR_PlayBackByName / ByTime) deliver from NET_DVR_PLAYSTART on: one header block
// (NET_DVR_SYSHEAD) of 40 bytes, a PlayBlockHeader and the StreamInfo of the recording, then data
// blocks (NET_DVR_STREAMDATA) at 25 a second at normal speed. Every playback block begins with a
// 24-byte PlayBlockHeader; the payload is one frame of H.264 video, frame `frame` of the device's
// main-stream clip. Data blocks are numbered 0, 1, 2, ... without gaps; the first is a key frame,
// and so is the first after a new position (NET_DVR_PLAYSETPOS). A playback by name delivers the
// recording's own blocks (below) from its position on, `offset` their byte offset in the
// recording; a playback by time plays the clip looped from its first frame, one frame per 40 ms
// of the range, `offset` the seconds from the range's start. Each faster step doubles the blocks
// a period delivers; each slower step halves how often a block comes. Paused playbacks and
// playbacks at their end deliver nothing.
//
// The content of every recording of the simulated devices (what a download writes, what a
// playback by name plays, what Sim_RecordingContent answers): the header block as a playback by
// name starts with (speed 0), then block n of the clip looped from its first frame: a
// PlayBlockHeader (sequence n, offset its byte offset, speed 0, byTime 0, the recording's channel
// index) and frame n % frames; cut at the recording's size. A download (NET_DVR_GetFileByName)
// writes exactly the recording's size in bytes of it to the local file, 64 KiB every 20 ms from
// NET_DVR_PLAYSTART on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hcsim {

struct BlockHeader {
  uint32_t magic;          // kHeaderMagic for the header block, kDataMagic for data blocks
  uint32_t sequence;       // data blocks: 0, 1, 2, ...; the header block: 0
  uint8_t keyFrame;        // 1 for a key frame, else 0 (the header block: 0)
  uint8_t subStream;       // 1 when the stream is the sub stream
  uint16_t channel;        // device channel number of the stream
  uint32_t payloadLength;  // bytes after this header
  uint16_t width;          // picture size of the stream
  uint16_t height;
  uint32_t frame;          // data blocks: index of the payload's frame in the clip
};

static_assert(sizeof(BlockHeader) == 24, "BlockHeader is 24 bytes");
static_assert(offsetof(BlockHeader, magic) == 0, "magic at 0");
static_assert(offsetof(BlockHeader, sequence) == 4, "sequence at 4");
static_assert(offsetof(BlockHeader, keyFrame) == 8, "keyFrame at 8");
static_assert(offsetof(BlockHeader, subStream) == 9, "subStream at 9");
static_assert(offsetof(BlockHeader, channel) == 10, "channel at 10");
static_assert(offsetof(BlockHeader, payloadLength) == 12, "payloadLength at 12");
static_assert(offsetof(BlockHeader, width) == 16 && offsetof(BlockHeader, height) == 18, "picture size at 16");
static_assert(offsetof(BlockHeader, frame) == 20, "frame at 20");

// The payload of a live header block: what the stream carries.
struct StreamInfo {
  uint32_t codec;            // kCodecH264
  uint16_t width;            // picture size
  uint16_t height;
  uint32_t framesPerSecond;  // 25
  uint32_t reserved;         // 0
};

static_assert(sizeof(StreamInfo) == 16, "StreamInfo is 16 bytes");
static_assert(offsetof(StreamInfo, width) == 4 && offsetof(StreamInfo, framesPerSecond) == 8, "StreamInfo offsets");

constexpr uint32_t kHeaderMagic = 0x48534348;  // "HCSH"
constexpr uint32_t kDataMagic = 0x44534348;    // "HCSD"
constexpr uint32_t kHeaderBlockSize = 40;
constexpr int kBlocksPerSecond = 25;
constexpr uint32_t kKeyFrameInterval = 25;
constexpr uint32_t kCodecH264 = 0x34363248;  // "H264"
static_assert(sizeof(BlockHeader) + sizeof(StreamInfo) == kHeaderBlockSize, "a header block is a header and the info");

struct PlayBlockHeader {
  uint32_t magic;          // kHeaderMagic for the header block, kPlayDataMagic for data blocks
  uint32_t sequence;       // data blocks: 0, 1, 2, ...; the header block: 0
  uint32_t offset;         // by name: byte offset of the block in the recording; by time:
                           // seconds from the start of the range
  int8_t speed;            // speed steps from normal: positive faster, negative slower
  uint8_t byTime;          // 1 for a playback by time
  uint16_t channel;        // by time: the device channel number; by name: the recording's channel index
  uint32_t payloadLength;  // bytes after this header
  uint16_t frame;          // data blocks: index of the payload's frame in the clip
  uint8_t keyFrame;        // 1 for a key frame, else 0 (the header block: 0)
  uint8_t reserved;        // 0
};

static_assert(sizeof(PlayBlockHeader) == 24, "PlayBlockHeader is 24 bytes");
static_assert(offsetof(PlayBlockHeader, magic) == 0, "magic at 0");
static_assert(offsetof(PlayBlockHeader, sequence) == 4, "sequence at 4");
static_assert(offsetof(PlayBlockHeader, offset) == 8, "offset at 8");
static_assert(offsetof(PlayBlockHeader, speed) == 12, "speed at 12");
static_assert(offsetof(PlayBlockHeader, byTime) == 13, "byTime at 13");
static_assert(offsetof(PlayBlockHeader, channel) == 14, "channel at 14");
static_assert(offsetof(PlayBlockHeader, payloadLength) == 16, "payloadLength at 16");
static_assert(offsetof(PlayBlockHeader, frame) == 20 && offsetof(PlayBlockHeader, keyFrame) == 22, "frame at 20");
static_assert(sizeof(PlayBlockHeader) + sizeof(StreamInfo) == kHeaderBlockSize, "a playback header block is 40 bytes");

constexpr uint32_t kPlayDataMagic = 0x50534348;  // "HCSP"
constexpr int kPlayBlocksPerSecond = 25;
constexpr int kMaxSpeedSteps = 4;  // NET_DVR_PLAYFAST / PLAYSLOW beyond this are refused
constexpr uint32_t kDownloadChunk = 64 * 1024;
constexpr int kDownloadPeriodMs = 20;

}  // namespace hcsim
