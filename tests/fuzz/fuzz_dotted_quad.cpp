// The dotted-quad parser of the network configuration on arbitrary text: it never reads past the
// text, agrees with a plain model of its rule, and gives back every address it formatted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "kvsdk/config/config_handlers.h"

namespace {

// The rule, written out plainly: the text splits at every dot into exactly four parts; each part
// is one to three decimal digits of a value of at most 255. Anything else is no address.
std::optional<kvs::config::Ipv4Bytes> Model(const std::string& text) {
  std::string parts[4];
  std::size_t count = 0;
  for (const char c : text) {
    if (c == '.') {
      if (++count == 4) return std::nullopt;
      continue;
    }
    parts[count] += c;
  }
  if (count != 3) return std::nullopt;
  kvs::config::Ipv4Bytes out{};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string& part = parts[i];
    if (part.empty() || part.size() > 3) return std::nullopt;
    int value = 0;
    for (const char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return std::nullopt;
    out[i] = static_cast<uint8_t>(value);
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
