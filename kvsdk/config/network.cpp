// Network settings: network parameters (id 41), the device settings record with its network
// head (id 47) and the address record (id 158).
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>

#include "kvsdk/config/config_handlers.h"
#include "kvsdk/config/config_io.h"
#include "kvsdk/config/vendor_blocks.h"

namespace kvs::config {

namespace {

// Network parameters (id 41), 112 bytes.
namespace netparam_record {
constexpr Bytes kAddress1{0, 20};  // dotted texts
constexpr Bytes kAddress2{20, 20};
constexpr Bytes kAddress3{40, 20};
constexpr Bytes kText{60, 32};
constexpr I32 kValue80{92};
constexpr I32 kValue76{96};
constexpr I32 kValue88{100};
constexpr I32 kValid{104};  // always 1 on read
constexpr U8 kSwitch0{108};  // four switches, one byte each
// 108 + 4 = 112, so a change in the number of switch entries stops the build here instead of
// moving the end of the host record.
static_assert(kSwitch0.offset + netswitch::kEntries == 112, "network parameter layout");

// Host text field -> block 20 address field, in both directions.
struct AddressPair {
    // Dotted text in the host record, raw octets in the block; the order of this table is also the
    // order in which WriteNetParams parses and stores.
    Bytes host;
    Bytes block;
};
constexpr AddressPair kAddresses[] = {
    {kAddress1, network::kAddress1},
    {kAddress2, network::kAddress2},
    {kAddress3, network::kAddress3},
};

constexpr int kSecondaryWaitMs = 1000;
// The read of block 20 before a write passes "no wait of its own" to the library.
constexpr int kPrepareWaitMs = -1;
constexpr int kWriteWaitMs = 1000;
}  // namespace netparam_record

// Device settings (id 47): block 18 as is, bytes 44..107 from block 20's head.
namespace settings_record {
constexpr int kReadWaitMs = 1000;
constexpr int kNetworkWaitMs = 2000;
constexpr int kWriteWaitMs = 2000;
}  // namespace settings_record

// Address record (id 158), 93 bytes; byte 0 is left as the host had it.
namespace address_record {
constexpr Bytes kAddress1{1, 20};  // dotted texts
constexpr Bytes kAddress2{21, 20};
constexpr Bytes kAddress3{41, 20};
constexpr Bytes kTail{61, 32};     // block 164 bytes 80..111
static_assert(kTail.End() == 93, "address record layout");
}  // namespace address_record

// Copies the octets in the order they are stored, with no byte swap. Only the field's offset is
// used; its width is not compared with the size of an address.
Ipv4Bytes AddressAt(const std::uint8_t* block, Bytes field) {
    Ipv4Bytes address{};
    std::memcpy(address.data(), field.In(block), address.size());
    return address;
}

void StoreAddress(std::uint8_t* block, Bytes field, const Ipv4Bytes& address) {
    std::memcpy(field.In(block), address.data(), address.size());
}

void StoreDotted(std::uint8_t* host, Bytes field, const Ipv4Bytes& address) {
    StoreLocalText(host, field, FormatDottedQuad(address));
}

// The value of one octet's text: one to three decimal digits, at most 255.
std::optional<std::uint8_t> OctetValue(std::string_view text) {
    // The length limit keeps the value at 999 or less, so the sum below cannot overflow. Leading
    // zeros pass and are read as decimal: "010" gives 10. Signs and blanks are refused by the
    // digit test.
    if (text.empty() || text.size() > 3) return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > 255) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

}  // namespace

// Strict parse: the text must be exactly the octets and the dots between them. "1.2.3" fails
// because the third octet finds no dot after it; an empty text fails the same way at the first
// octet.
std::optional<Ipv4Bytes> ParseDottedQuad(std::string_view text) {
    Ipv4Bytes address{};
    std::size_t start = 0;
    for (std::size_t octet = 0; octet < address.size(); ++octet) {
        const bool last = octet + 1 == address.size();
        // The last octet takes all the remaining text, which is how trailing characters are
        // caught: in "1.2.3.4.5" it gets "4.5", and OctetValue refuses the dot.
        const std::size_t dot = last ? text.size() : text.find('.', start);
        if (dot == std::string_view::npos) return std::nullopt;
        // start is at most text.size() here, so substr does not throw; for "1.2.3." it yields an
        // empty piece, which is refused.
        const std::optional<std::uint8_t> value = OctetValue(text.substr(start, dot - start));
        if (!value) return std::nullopt;
        address[octet] = *value;
        start = dot + 1;
    }
    return address;
}

std::string FormatDottedQuad(const Ipv4Bytes& address) {
    std::string text;
    for (std::size_t i = 0; i < address.size(); ++i) {
        if (i) text += '.';
        text += std::to_string(address[i]);
    }
    return text;
}

// Only block 20 decides the result. If it does not read, the host record stays untouched; trouble
// with the other two blocks just shows as switches that are off.
bool ReadNetParams(const ReadCall& call) {
    using namespace netparam_record;
    const DeviceBlocks device(call.context, call.handle);
    WorkBlock net = NewBlock(network::kSize);
    if (!Succeeded(device.Read(network::kBlock, kAllChannels, net, call.wait))) return false;
    WorkBlock caps = NewBlock(capability::kSize);
    WorkBlock switches = NewBlock(netswitch::kSize);
    // The switch block is asked for only when the capability word is non-zero. Otherwise the
    // buffer keeps its zeros and the loop below reports every switch as 0.
    if (Succeeded(device.Read(capability::kBlock, kAllChannels, caps, kSecondaryWaitMs)) &&
        capability::kWord60.Get(caps.data()) != 0) {
        device.ReadOrClear(netswitch::kBlock, kAllChannels, switches, call.wait);
    }

    for (const AddressPair& a : kAddresses) StoreDotted(call.host, a.host, AddressAt(net.data(), a.block));
    std::memcpy(kText.In(call.host), network::kText.In(net.data()), kText.width);
    kValue80.Set(call.host, network::kValue80.Get(net.data()));
    kValue76.Set(call.host, network::kValue76.Get(net.data()));
    kValue88.Set(call.host, network::kValue88.Get(net.data()));
    kValid.Set(call.host, 1);
    for (int k = 0; k < netswitch::kEntries; ++k) {
        // Entry k's switch lies k strides further into the block, while the host has its flags in
        // adjacent bytes. Any non-zero device value becomes 1, so 5 is reported as 1.
        const I32 entrySwitch = Nth(netswitch::kSwitch, netswitch::kEntryStride, static_cast<std::size_t>(k));
        Nth(kSwitch0, 1, static_cast<std::size_t>(k)).Set(call.host, entrySwitch.Get(switches.data()) != 0 ? 1 : 0);
    }
    return true;
}

// Updates block 20 and then the switch block, each by reading it, changing the known fields and
// writing it back, so the device's other bytes survive. The result tells whether block 20 could be
// read, not whether a write was accepted.
bool WriteNetParams(const WriteCall& call) {
    using namespace netparam_record;
    const DeviceBlocks device(call.context, call.handle);
    const bool addressesOnly = call.option != 0;

    // A malformed address is refused before anything is read or written: a device given a
    // wrapped or defaulted address may become unreachable under it.
    Ipv4Bytes addresses[std::size(kAddresses)];
    // All three addresses must parse, also in the addresses-only mode; one empty field refuses the
    // whole call.
    for (std::size_t i = 0; i < std::size(kAddresses); ++i) {
        const std::optional<Ipv4Bytes> parsed = ParseDottedQuad(kAddresses[i].host.Text(call.host));
        if (!parsed) return false;
        addresses[i] = *parsed;
    }

    WorkBlock net = NewBlock(network::kSize);
    const bool haveNetwork = Succeeded(device.Read(network::kBlock, kAllChannels, net, kPrepareWaitMs));
    // Without the device's own copy the buffer would carry zeros in the fields not set here, so a
    // failed read skips the write.
    if (haveNetwork) {
        if (!addressesOnly) {
            StoreLocalText(net.data(), network::kText, kText.Text(call.host));
            network::kValue88.Set(net.data(), kValue88.Get(call.host));
            network::kValue76.Set(net.data(), kValue76.Get(call.host));
        }
        for (std::size_t i = 0; i < std::size(kAddresses); ++i) {
            StoreAddress(net.data(), kAddresses[i].block, addresses[i]);
        }
        // Outside the condition above: this value is written along with the addresses in both
        // modes.
        network::kValue80.Set(net.data(), kValue80.Get(call.host));
        // The answer does not wait for this write: a device that takes a new address of its own
        // may drop the connection before it answers.
        device.Write(network::kBlock, call.channel, net, kWriteWaitMs);
    }

    if (!addressesOnly) {
        WorkBlock switches = NewBlock(netswitch::kSize);
        if (Succeeded(device.Read(netswitch::kBlock, kAllChannels, switches, kSecondaryWaitMs))) {
            for (int k = 0; k < netswitch::kEntries; ++k) {
                const std::size_t at = static_cast<std::size_t>(k);
                // The host byte is stored as it is, not reduced to 0 or 1 as on the read.
                Nth(netswitch::kSwitch, netswitch::kEntryStride, at)
                    .Set(switches.data(), Nth(kSwitch0, 1, at).Get(call.host));
            }
            device.Write(netswitch::kBlock, call.channel, switches, kSecondaryWaitMs);
        }
    }
    return haveNetwork;
}

// The record is put together aside and copied at the end, so a failed read of block 18 leaves the
// host record alone. If block 20 does not read, block 18's own bytes stay in the network head and
// the call still succeeds.
bool ReadDeviceSettings(const ReadCall& call) {
    using namespace settings_record;
    const DeviceBlocks device(call.context, call.handle);
    WorkBlock record = NewBlock(settings::kSize);
    if (!Succeeded(device.Read(settings::kBlock, 0, record, kReadWaitMs))) return false;
    WorkBlock net = NewBlock(network::kSize);
    if (Succeeded(device.Read(network::kBlock, kAllChannels, net, kNetworkWaitMs))) {
        std::memcpy(settings::kNetworkHead.In(record.data()), network::kHead.In(net.data()), network::kHead.width);
    }
    std::memcpy(call.host, record.data(), record.size());
    return true;
}

// Splits one host record over three blocks: network head, clock, then the full settings block.
// Only the last write decides the answer; failures of the first two go unreported.
bool WriteDeviceSettings(const WriteCall& call) {
    using namespace settings_record;
    const DeviceBlocks device(call.context, call.handle);
    WorkBlock record(call.host, call.host + settings::kSize);

    WorkBlock net = NewBlock(network::kSize);
    // The head is laid over the block just read; with no such block nothing is written, so zeros
    // never replace the rest of the network settings.
    if (Succeeded(device.Read(network::kBlock, kAllChannels, net, kNetworkWaitMs))) {
        std::memcpy(network::kHead.In(net.data()), settings::kNetworkHead.In(record.data()), network::kHead.width);
        device.Write(network::kBlock, kAllChannels, net, kNetworkWaitMs);
    }
    WorkBlock clock(settings::kClock.In(record.data()), settings::kClock.In(record.data()) + settings::kClock.width);
    device.Write(settings::kClockBlock, kAllChannels, clock, kWriteWaitMs);
    return device.AcceptedOrRestarted(device.Write(settings::kBlock, 0, record, kWriteWaitMs));
}

// The block is read aside, and the host record is changed only after that read succeeds.
bool ReadAddresses(const ReadCall& call) {
    const DeviceBlocks device(call.context, call.handle);
    WorkBlock block = NewBlock(addresses::kSize);
    if (!Succeeded(device.Read(addresses::kBlock, kAllChannels, block, call.wait))) return false;
    using namespace address_record;
    StoreDotted(call.host, kAddress1, AddressAt(block.data(), addresses::kAddress1));
    StoreDotted(call.host, kAddress2, AddressAt(block.data(), addresses::kAddress2));
    StoreDotted(call.host, kAddress3, AddressAt(block.data(), addresses::kAddress3));
    std::memcpy(kTail.In(call.host), addresses::kTail.In(block.data()), kTail.width);
    return true;
}

}  // namespace kvs::config
