// The dotted-quad parser of the network configuration on arbitrary text: it never reads past the
// text, agrees with a plain model of its rule, and gives back every address it formatted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kvsdk/config/config_handlers.h"

namespace {

// The rule, written out plainly: the first three dots split the octets; each octet is the value
// of at most three digits at its start (stopping at a non-digit), kept to its low byte; fewer
// than three dots give 0.0.0.0.
kvs::config::Ipv4Bytes Model(const std::string& text) {
  kvs::config::Ipv4Bytes out{};
  std::size_t dots[3];
  std::size_t from = 0;
  for (int i = 0; i < 3; ++i) {
    dots[i] = text.find('.', from);
    if (dots[i] == std::string::npos) return kvs::config::Ipv4Bytes{};
    from = dots[i] + 1;
  }
  std::size_t starts[4] = {0, dots[0] + 1, dots[1] + 1, dots[2] + 1};
  std::size_t ends[4] = {dots[0], dots[1], dots[2], text.size()};
  for (int i = 0; i < 4; ++i) {
    int value = 0;
    for (std::size_t k = starts[i]; k < ends[i] && k < starts[i] + 3; ++k) {
      if (text[k] < '0' || text[k] > '9') break;
      value = value * 10 + (text[k] - '0');
    }
    out[static_cast<std::size_t>(i)] = static_cast<uint8_t>(value);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The text exactly as long as the input, in its own heap block: a read past it is caught.
  std::string text(reinterpret_cast<const char*>(data), size);
  const std::string_view view(text.data(), text.size());
  if (kvs::config::ParseDottedQuad(view) != Model(text)) std::abort();

  // Any four bytes formatted and parsed again come back unchanged.
  if (size >= 4) {
    const kvs::config::Ipv4Bytes address{data[0], data[1], data[2], data[3]};
    if (kvs::config::ParseDottedQuad(kvs::config::FormatDottedQuad(address)) != address) std::abort();
  }
  return 0;
}
