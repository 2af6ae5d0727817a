// The blocks of a simulated live stream of the HCNetSDK stand-in, so that a host or a test can
// check what it receives for loss, order and key frames.
//
// Every stream starts with one header block (data type NET_DVR_SYSHEAD, 1) of 40 bytes, then
// delivers data blocks (NET_DVR_STREAMDATA, 2) at 25 blocks a second. Every block begins with a
// 16-byte BlockHeader; the payload after it is `payloadLength` bytes, each equal to the low byte
// of the block's sequence number. Data blocks are numbered 0, 1, 2, ... without gaps; every 25th
// (sequence 0, 25, 50, ...) is a key frame, and so is the next block after a key-frame request
// (NET_DVR_MakeKeyFrame / NET_DVR_MakeKeyFrameSub on the stream's device channel). Main-stream
// key frames carry 48 KiB of payload and other frames 6 to 10 KiB; the sub stream a quarter of
// that. Little-endian.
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
};

static_assert(sizeof(BlockHeader) == 16, "BlockHeader is 16 bytes");
static_assert(offsetof(BlockHeader, magic) == 0, "magic at 0");
static_assert(offsetof(BlockHeader, sequence) == 4, "sequence at 4");
static_assert(offsetof(BlockHeader, keyFrame) == 8, "keyFrame at 8");
static_assert(offsetof(BlockHeader, subStream) == 9, "subStream at 9");
static_assert(offsetof(BlockHeader, channel) == 10, "channel at 10");
static_assert(offsetof(BlockHeader, payloadLength) == 12, "payloadLength at 12");

constexpr uint32_t kHeaderMagic = 0x48534348;  // "HCSH"
constexpr uint32_t kDataMagic = 0x44534348;    // "HCSD"
constexpr uint32_t kHeaderBlockSize = 40;
constexpr int kBlocksPerSecond = 25;
constexpr uint32_t kKeyFrameInterval = 25;
constexpr uint32_t kMainKeyPayload = 48 * 1024;
constexpr uint32_t kMainFramePayload = 6 * 1024;  // plus 0..4 KiB by sequence
constexpr uint32_t kMainFrameSpread = 4 * 1024;
constexpr uint32_t kSubDivisor = 4;

}  // namespace hcsim
