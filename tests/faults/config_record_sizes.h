// Host record sizes of the configuration command ids, per direction, as the host allocates them.
// The sweep and the fuzz target hand the dispatch buffers of exactly these sizes, so that a
// converter that reads or writes past its record is caught by AddressSanitizer.
#pragma once

#include <cstddef>
#include <map>
#include <utility>

namespace kvs_test {

enum class ConfigDirection { kGet, kSet };

// 0 when the direction is not provided for the id.
inline std::size_t ConfigRecordSize(int id, ConfigDirection direction, int channel = 0) {
  static const std::map<int, std::pair<std::size_t, std::size_t>> kSizes = {
      // id, {read record, written record}
      {1, {8448, 0}},      {2, {16, 0}},         {7, {520, 0}},        {31, {884, 0}},
      {32, {20484, 1}},    {33, {100, 0}},       {34, {512, 0}},       {41, {112, 112}},
      {42, {11328, 11328}}, {43, {3840, 3840}},  {44, {3840, 3840}},   {45, {3204, 0}},
      {46, {3204, 0}},     {47, {192, 192}},     {48, {128, 0}},       {49, {2708996, 2708996}},
      {50, {25344, 25344}}, {52, {9220, 0}},     {53, {1028, 0}},      {54, {252, 0}},
      {55, {48, 0}},       {56, {80, 5120}},     {57, {24, 24}},       {58, {212, 212}},
      {59, {36, 0}},       {61, {135432, 135432}}, {62, {256, 256}},   {63, {717336, 717336}},
      {64, {239128, 239128}}, {65, {239128, 239128}}, {66, {4664, 4664}}, {67, {96, 96}},
      {68, {8, 8}},        {69, {2184, 2184}},   {81, {65536, 0}},     {82, {65536, 0}},
      {83, {65536, 0}},    {84, {0, 40}},        {85, {124, 124}},     {101, {99328, 99328}},
      {110, {4692, 0}},    {111, {516, 516}},    {112, {324, 0}},      {113, {1680, 1680}},
      {114, {524, 524}},   {115, {540, 540}},    {116, {604, 0}},      {117, {604, 0}},
      {118, {1720, 1720}}, {119, {16, 16}},      {120, {208, 208}},    {121, {332, 332}},
      {122, {144, 144}},   {123, {284, 284}},    {124, {4484, 0}},     {125, {216, 216}},
      {126, {212, 212}},   {127, {208, 208}},    {128, {412, 412}},    {129, {472, 472}},
      {130, {1380, 1380}}, {131, {68, 68}},      {132, {124, 124}},    {133, {68, 68}},
      {134, {921364, 0}},  {135, {0, 8336}},     {136, {0, 8368}},     {137, {0, 8336}},
      {138, {0, 8260}},    {139, {0, 8292}},     {140, {0, 8260}},     {141, {0, 100}},
      {142, {2504, 0}},    {143, {0, 24}},       {144, {0, 1}},        {145, {324, 324}},
      {146, {4, 4}},       {147, {2052, 0}},     {148, {10500, 0}},    {149, {288, 288}},
      {150, {1640, 1640}}, {152, {200, 0}},      {153, {104, 104}},    {154, {8, 8}},
      {155, {8196, 0}},    {156, {196, 0}},      {157, {4, 0}},        {158, {93, 0}},
      {168, {260, 260}},   {169, {1280, 0}},
  };
  auto it = kSizes.find(id);
  if (it == kSizes.end()) return 0;
  if (id == 110 && direction == ConfigDirection::kGet && channel == 0) return 24;  // the capability flags
  return direction == ConfigDirection::kGet ? it->second.first : it->second.second;
}

// Condition block sizes of the reads that take one (ids 32, 116, 117, 148).
inline std::size_t ConfigConditionSize(int id) {
  switch (id) {
    case 32: return 64;
    case 116: return 524;
    case 117: return 540;
    case 148: return 32;
    default: return 0;
  }
}

}  // namespace kvs_test
