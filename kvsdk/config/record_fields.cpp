#include "kvsdk/config/record_fields.h"

namespace kvs::config {

std::size_t LocalPrefix(std::string_view text, std::size_t limit) {
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t length = static_cast<unsigned char>(text[end]) >= 0x80 ? 2 : 1;
        if (end + length > limit || end + length > text.size()) break;
        end += length;
    }
    return end;
}

std::size_t Utf8Prefix(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return end;
}

namespace {
void Store(std::uint8_t* record, Bytes field, std::string_view text, std::size_t length) {
    field.Clear(record);
    if (length > 0) std::memcpy(field.In(record), text.data(), length);
}
}  // namespace

void StoreLocalText(std::uint8_t* record, Bytes field, std::string_view text) {
    Store(record, field, text, LocalPrefix(text, field.width - 1));
}

void StoreUtf8Text(std::uint8_t* record, Bytes field, std::string_view text) {
    Store(record, field, text, Utf8Prefix(text, field.width - 1));
}

}  // namespace kvs::config
