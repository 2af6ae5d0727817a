// Text conversions on arbitrary bytes: no read or write outside the buffers the callers size by
// the documented rules, and the documented identities hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "kvsdk/text_time.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input as a NUL-terminated text; an embedded zero simply ends it early.
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  const size_t length = std::strlen(text.data());

  // Buffers of exactly the documented sizes, so that ASan sees any byte written past them.
  std::vector<char> utf8(kvsdk::LocalToUtf8BufferSize(length));
  kvsdk::LocalToUtf8(text.data(), utf8.data(), utf8.size());

  std::vector<char> local(kvsdk::Utf8ToLocalBufferSize(length));
  kvsdk::Utf8ToLocal(text.data(), local.data(), local.size());

  // Fixed-size fields: the converters must not read past the field, terminated or not.
  std::vector<char> field(data, data + size);
  std::vector<char> fieldOut(kvsdk::LocalToUtf8BufferSize(size));
  kvsdk::LocalToUtf8(field.data(), field.size(), fieldOut.data(), fieldOut.size());
  std::vector<char> fieldLocal(kvsdk::Utf8ToLocalBufferSize(size));
  kvsdk::Utf8ToLocal(field.data(), field.size(), fieldLocal.data(), fieldLocal.size());

  // ASCII text passes through LocalToUtf8 unchanged.
  bool ascii = true;
  for (size_t i = 0; i < length; ++i) ascii = ascii && static_cast<unsigned char>(text[i]) < 0x80;
  if (ascii && std::strcmp(utf8.data(), text.data()) != 0) std::abort();

  try {
    kvsdk::Utf8ToWide(text.data());
  } catch (const std::runtime_error&) {
    // refusals are the documented answer for invalid text
  }

  // Every position of the text is a valid place to start decoding.
  for (size_t i = 0; i < length; ++i) {
    char16_t value = 0;
    int n = kvsdk::DecodeUtf8Unit(reinterpret_cast<const unsigned char*>(text.data() + i), value);
    if (n < 1 || (n > 6 && n != kvsdk::kNotALeadByte)) std::abort();
  }
  return 0;
}
