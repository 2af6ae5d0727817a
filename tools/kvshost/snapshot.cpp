// See snapshot.h. The decoder runs on the command's thread after the stream has stopped.
#include "tools/kvshost/snapshot.h"

#include "tools/kvshost/output.h"

#ifdef KVSHOST_SNAPSHOT
#include <QImage>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}
#endif

namespace kvshost {

#ifdef KVSHOST_SNAPSHOT

namespace {

// These deleters let unique_ptr free the libav objects on every path, including each throw in
// WriteSnapshot. The free calls take the pointer's address and null it, which here touches only
// the local parameter.
struct CodecContextFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScaleFree {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};

Failure DecodeFailure(const QString& what) { return Failure(QStringLiteral("decode"), what); }

}  // namespace

// Both branches of the #ifdef define the same two functions, so callers link the same way with or
// without the decoder.
bool SnapshotBuilt() { return true; }

// Decodes one H.264 access unit to a frame, converts it to RGB and saves it as PNG, returning the
// picture's size. Each step that fails throws, so a returned result means the file was written.
SnapshotResult WriteSnapshot(const std::vector<uint8_t>& accessUnit, const QString& path) {
  if (accessUnit.empty()) throw DecodeFailure(QStringLiteral("no key frame arrived"));
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  if (codec == nullptr) throw DecodeFailure(QStringLiteral("libavcodec has no H.264 decoder"));
  std::unique_ptr<AVCodecContext, CodecContextFree> context(avcodec_alloc_context3(codec));
  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  if (!context || !frame || !packet) throw DecodeFailure(QStringLiteral("out of memory"));
  context->thread_count = 1;  // one picture: no decoder threads
  if (avcodec_open2(context.get(), codec, nullptr) < 0)
    throw DecodeFailure(QStringLiteral("cannot open the H.264 decoder"));
  // The packet's data must be padded with zero bytes past its end.
  std::vector<uint8_t> padded(accessUnit);
  padded.resize(accessUnit.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  packet->data = padded.data();
  // The size leaves the padding out, so the decoder does not take it for picture data. The packet
  // only points into padded, which must live until the sends are done.
  packet->size = static_cast<int>(accessUnit.size());
  // The null packet marks the end of the stream. Without it the decoder may hold the single
  // picture back, waiting for more input, and the receive below would get nothing.
  if (avcodec_send_packet(context.get(), packet.get()) < 0 || avcodec_send_packet(context.get(), nullptr) < 0)
    throw DecodeFailure(QStringLiteral("the key frame does not decode"));
  if (avcodec_receive_frame(context.get(), frame.get()) < 0)
    throw DecodeFailure(QStringLiteral("the key frame gave no picture"));

  const int width = frame->width;
  const int height = frame->height;
  // Source and target have the same size, so only the pixel format changes.
  std::unique_ptr<SwsContext, ScaleFree> scale(sws_getContext(width, height, static_cast<AVPixelFormat>(frame->format), width,
                                                               height, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!scale) throw DecodeFailure(QStringLiteral("cannot convert the picture's pixel format"));
  QImage image(width, height, QImage::Format_RGB888);
  uint8_t* planes[1] = {image.bits()};
  // QImage pads each row to a multiple of 4 bytes, so the stride can be larger than width * 3: a
  // width of 350 needs 1050 bytes but takes 1052. Using width * 3 would skew such pictures.
  const int strides[1] = {static_cast<int>(image.bytesPerLine())};
  sws_scale(scale.get(), frame->data, frame->linesize, 0, height, planes, strides);
  if (!image.save(path, "PNG")) throw Failure(QStringLiteral("snapshot"), QStringLiteral("cannot write %1").arg(path));
  return {width, height};
}

#else

bool SnapshotBuilt() { return false; }

// Throws whatever it is given, so a request for a picture ends with a clear message.
SnapshotResult WriteSnapshot(const std::vector<uint8_t>&, const QString&) {
  throw Failure(QStringLiteral("snapshot"),
                QStringLiteral("not built: this kvshost was built without libavcodec, libswscale and Qt 5 Gui"));
}

#endif

}  // namespace kvshost
