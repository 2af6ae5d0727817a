// kvshost's own pieces: argument parsers, the 80-column tables, the code tables and the
// collectors that host callbacks feed.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>
#include <chrono>
#include <cstring>
#include <thread>
#include <optional>
#include <vector>

#include "sim/hcnetsdk/stream_format.h"
#include "sim/netsdk/stream_block.h"
#include "tools/kvshost/adapter.h"
#include "tools/kvshost/alarms.h"
#include "tools/kvshost/check.h"
#include "tools/kvshost/cli.h"
#include "tools/kvshost/codes.h"
#include "tools/kvshost/live.h"
#include "tools/kvshost/output.h"
#include "tools/kvshost/ptz.h"
#include "tools/kvshost/timetext.h"

namespace kvshost {
namespace {

// Gives the expected instants in seconds since the epoch. The time spec is Qt::UTC, so the result
// doesn't depend on the zone the tests run in and can be held against what the local-time
// functions return.
qint64 Utc(int y, int mo, int d, int h, int mi, int s) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC).toSecsSinceEpoch();
}

// The tests run with TZ=Asia/Shanghai: local time is UTC + 8 hours, without daylight saving.
TEST(TimeText, LocalIsoTimesAndSecondsAreRead) {
  // An empty `seconds` means that ParseTime has to refuse the text.
  struct Case {
    const char* text;
    std::optional<qint64> seconds;
  };
  // Text without an offset is local time: a bare 2026-12-01 is local midnight, which is 16:00 UTC
  // on November 30. A written offset wins over the local zone, so 08:00+01:00 is 07:00 UTC. Digits
  // alone are seconds since the epoch. A time of day without a date is refused, not taken as
  // today.
  const Case cases[] = {
      {"2026-12-01T08:00:00", Utc(2026, 12, 1, 0, 0, 0)},
      {"2026-12-01 08:00", Utc(2026, 12, 1, 0, 0, 0)},
      {"2026-12-01", Utc(2026, 11, 30, 16, 0, 0)},
      {"2026-12-01T08:00:00Z", Utc(2026, 12, 1, 8, 0, 0)},
      {"2026-12-01T08:00:00+01:00", Utc(2026, 12, 1, 7, 0, 0)},
      {"1700000000", 1700000000},
      {"2026-13-01", std::nullopt},
      {"2026-12-01T25:00", std::nullopt},
      {"tomorrow", std::nullopt},
      {"12:00", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseTime(QString::fromLatin1(c.text)), c.seconds) << c.text;
  // Both functions give the same local clock time; only IsoTimeText adds the offset, so only its
  // text still names one instant when read in another zone.
  EXPECT_EQ(LocalTimeText(Utc(2026, 12, 1, 0, 0, 0)), QStringLiteral("2026-12-01T08:00:00"));
  EXPECT_EQ(IsoTimeText(Utc(2026, 12, 1, 0, 0, 0)), QStringLiteral("2026-12-01T08:00:00+08:00"));
}

TEST(DeviceArgument, AddressWithOptionalPort) {
  struct Case {
    const char* text;
    const char* address;  // null: a usage error
    // 0 when the text names no port. A written port 0 is refused, so the two cases can't be
    // confused.
    int port;
  };
  // Ports run from 1 to 65535: cam:65535 is the last one taken, x:65536 and x:0 are usage errors.
  // The address part is not limited to IP addresses, but it can't be empty or contain a space.
  const Case cases[] = {
      {"192.0.2.10", "192.0.2.10", 0}, {"192.0.2.10:6036", "192.0.2.10", 6036}, {"KV000001NVR", "KV000001NVR", 0},
      {"cam:65535", "cam", 65535},     {"a:b", nullptr, 0},                     {":80", nullptr, 0},
      {"x:0", nullptr, 0},             {"x:65536", nullptr, 0},                 {"a b", nullptr, 0},
      {"", nullptr, 0},
  };
  for (const Case& c : cases) {
    QString address;
    // Starts at a value that no case expects, so an expected 0 shows that ParseAddress wrote the
    // port even when the text has none.
    int port = -1;
    if (c.address == nullptr) {
      EXPECT_THROW(ParseAddress(QString::fromLatin1(c.text), address, port), UsageError) << c.text;
      continue;
    }
    ParseAddress(QString::fromLatin1(c.text), address, port);
    EXPECT_EQ(address, QString::fromLatin1(c.address));
    EXPECT_EQ(port, c.port);
  }
}

TEST(AdapterChoice, NamesMeanTheBuiltLibrariesAndPathsAreTakenAsGiven) {
  // The arguments are the adapter's name or path, the directory for the named libraries, and the
  // family, empty when the user gives none. A known name settles the family by itself.
  AdapterChoice kv = ChooseAdapter("kvsdk", "/opt/host", "");
  // The file name comes from Library::FileName, so the test holds for whatever prefix and ending
  // that function gives.
  EXPECT_EQ(kv.path, "/opt/host/" + Library::FileName("kvsdk"));
  EXPECT_EQ(kv.family, Family::Kvsdk);
  // Text with a path separator is kept unchanged, without the directory in front. This file name
  // says nothing about the family, so the third argument supplies it.
  AdapterChoice path = ChooseAdapter("./libother.so", "/opt/host", "hcsdk");
  EXPECT_EQ(path.path, "./libother.so");
  EXPECT_EQ(path.family, Family::Hcsdk);
  // Backslashes mark a path too, so this is not looked up as a name. A path whose family can't be
  // told leaves `family` empty instead of throwing; callers must check it before use.
  EXPECT_FALSE(ChooseAdapter("C:\\host\\adapter", "/opt", "").family.has_value());
  EXPECT_THROW(ChooseAdapter("other", "/opt/host", ""), UsageError);
  // An unknown family is an error even where the name alone would have settled it.
  EXPECT_THROW(ChooseAdapter("kvsdk", "/opt/host", "zz"), UsageError);
  // The base name loses the directory, a leading "lib" and everything from the library ending on,
  // version number included.
  EXPECT_EQ(BaseNameOf("/x/libkvsdk.so.1"), "kvsdk");
  EXPECT_EQ(BaseNameOf("C:\\x\\hcsdk.dll"), "hcsdk");
}

TEST(TextTable, FitsEightyColumnsAndWrapsTheLastColumn) {
  // Each column has a key and a heading: Json() uses the key, Render() prints the heading.
  TextTable table({{"step", "STEP"}, {"result", "RESULT"}, {"detail", "WHAT CAME BACK"}});
  // The last word has 70 characters. The first two columns need at least 8 and 6 for "keyframe"
  // and "FAILED", which leaves at most 66 of the 80, so wrapping at spaces is not enough and the
  // word must be cut.
  const QString longText = QStringLiteral("ch0 125 blocks, 1.2 MiB, 2.0 Mbit/s; ch1 124 blocks, 1.1 MiB, 1.9 Mbit/s; "
                                          "a_rather_long_file_name_without_any_space_in_it_at_all_to_cut_hard.rec");
  table.AddRow({"live", Cell("ok"), longText});
  // A Cell with two texts shows the first in the table and gives the second to the JSON, so
  // scripts don't depend on the wording for people.
  table.AddRow({"keyframe", Cell("FAILED", "failed"), "Kvs_MakeKeyFrame returned false"});
  QStringList lines = table.Render(80);
  // The least possible is the heading, two lines for the long row and one for the short row. It is
  // an ASSERT because lines[0] is read next.
  ASSERT_GE(lines.size(), 4);
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("STEP")));
  QString joined;
  for (const QString& line : lines) {
    EXPECT_LE(line.size(), 80) << line.toStdString();
    // Cuts the first two columns off each line, from the place where the last heading starts, and
    // collects what the last column holds.
    joined += line.mid(lines[0].indexOf(QStringLiteral("WHAT"))).trimmed() + QLatin1Char(' ');
  }
  // Nothing of the wrapped text is lost.
  QString words = joined.simplified().remove(QLatin1Char(' '));
  // Spaces are removed on both sides, because joining the lines puts one into the middle of the
  // word that was cut.
  EXPECT_TRUE(words.contains(QString(longText).remove(QLatin1Char(' ')))) << joined.toStdString();
  QJsonArray json = table.Json();
  ASSERT_EQ(json.size(), 2);
  EXPECT_EQ(json[1].toObject().value("result").toString(), QStringLiteral("failed"));
  // The JSON carries the text whole: wrapping belongs to Render() alone.
  EXPECT_EQ(json[0].toObject().value("detail").toString(), longText);
}

// Names from the cloud list come in Chinese: wide characters take two terminal columns, so the
// next column still starts at the same place on every line.
TEST(TextTable, WideCharactersKeepTheColumnsAligned) {
  struct Case {
    const char* text;
    int width;
  };
  // Width is neither the byte count nor the character count. The second text has two wide
  // characters, 4 columns, plus a space and three letters, 8 in all; the fourth is two code points
  // that share one column.
  const Case cases[] = {{"kv-ipc", 6}, {"\xE5\x89\x8D\xE9\x97\xA8 NVR", 8}, {"\xEF\xBC\xA1", 2}, {"e\xCC\x81", 1}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(DisplayWidth(QString::fromUtf8(c.text)), c.width) << c.text;

  TextTable table({{"name", "NAME"}, {"id", "DEVICE ID"}});
  for (const Case& c : cases) table.AddRow({QString::fromUtf8(c.text), QStringLiteral("ID")});
  QStringList lines = table.Render(80);
  ASSERT_EQ(lines.size(), static_cast<int>(std::size(cases)) + 1);
  // The heading is plain ASCII, so here the index in the string is also the terminal column.
  const int column = lines[0].indexOf(QStringLiteral("DEVICE ID"));
  ASSERT_GT(column, 0);
  for (int i = 1; i < lines.size(); ++i) {
    // An index counts characters, not columns: after two wide characters "ID" is found two places
    // earlier than the heading's column. That is why the text before it is measured with
    // DisplayWidth. No name contains "ID", so the first match is the second column.
    const int at = lines[i].indexOf(QStringLiteral("ID"));
    EXPECT_EQ(DisplayWidth(lines[i].left(at)), column) << lines[i].toStdString();
  }
}

// Long lines for a person are wrapped to 80 columns: "Label: value" lines go on under the value,
// others by two spaces; nothing is lost and short lines stay as they are.
TEST(FitLine, WrapsUnderTheValueAndKeepsEveryWord) {
  struct Case {
    QString text;
    int indent;  // of the continuation lines; -1: the line fits
  };
  // "Written: " is 9 characters long, hence the indent of 9; the later colon after the file name
  // does not move it. The last text is exactly 80 characters, the longest that stays on one line.
  const Case cases[] = {
      {QStringLiteral("Written: /tmp/t.rec: 4194304 bytes, sha256 7413269530e2f524, the size the record list gives; "
                      "the content is the device's recording"),
       9},
      {QStringLiteral("a line without a label that goes on and on and on well past the eightieth column of a terminal"), 2},
      {QStringLiteral("Short: fits"), -1},
      {QString(80, QLatin1Char('x')), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    QStringList lines = FitLine(c.text, 80);
    if (c.indent < 0) {
      EXPECT_EQ(lines, QStringList{c.text});
      continue;
    }
    ASSERT_GE(lines.size(), 2);
    for (int i = 0; i < lines.size(); ++i) {
      EXPECT_LE(lines[i].size(), 80) << lines[i].toStdString();
      if (i > 0) {
        EXPECT_TRUE(lines[i].startsWith(QString(c.indent, QLatin1Char(' '))));
        // With the check above this fixes the indent exactly: a deeper one would have a space
        // here.
        EXPECT_NE(lines[i][c.indent], QLatin1Char(' '));
      }
    }
    // simplified() reduces the indents to single spaces, so what is compared is the words and
    // their order.
    EXPECT_EQ(lines.join(QLatin1Char(' ')).simplified(), c.text.simplified());
  }
}

TEST(Codes, ContractCodesHaveTheirMeaningAndOthersAreTheVendors) {
  struct Case {
    int code;
    const char* meaning;
  };
  // Both 47 and 0 get the fallback text, so ErrorMeaning has an answer for a number outside its
  // table and for zero as well.
  const Case cases[] = {
      {-11301, "wrong user name or password"},    {-11302, "user does not exist"},
      {-11303, "user locked"},                    {-11307, "connection to the device failed"},
      {-10005, "device did not answer in time"},  {7, "device busy"},
      {-10009, "live view refused"},              {47, "the vendor library's own error code"},
      {0, "the vendor library's own error code"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorMeaning(c.code), QString::fromLatin1(c.meaning)) << c.code;
  EXPECT_EQ(DeviceKindName(4), QStringLiteral("NVR"));
  // A number without a name is shown with its value, so the user can still look it up; message
  // codes do the same below.
  EXPECT_EQ(DeviceKindName(6), QStringLiteral("kind 6"));
  EXPECT_EQ(MessageCodeName(1), QStringLiteral("motion"));
  EXPECT_EQ(MessageCodeName(8), QStringLiteral("vendor class 8"));
}

// The same record type number means the query's type in kvsdk and the file's own in hcsdk.
TEST(Codes, RecordTypeNamesDependOnTheAdapter) {
  struct Case {
    int type;
    const char* kvsdk;
    const char* hcsdk;
  };
  // Type 3 is "scheduled" for one family and "manual" for the other, so a name is right only
  // together with the family the record came from. A number that a family has no name for is
  // printed as it is: 4 for hcsdk, 255 for kvsdk.
  const Case cases[] = {{0, "all", "scheduled"}, {1, "alarm", "alarm"}, {3, "scheduled", "manual"},
                        {4, "manual", "4"},      {12, "12", "12"},     {255, "255", "other"}};
  for (const Case& c : cases) {
    EXPECT_EQ(FileRecordTypeName(Family::Kvsdk, c.type), QString::fromLatin1(c.kvsdk)) << c.type;
    EXPECT_EQ(FileRecordTypeName(Family::Hcsdk, c.type), QString::fromLatin1(c.hcsdk)) << c.type;
  }
  // The parser takes a name or a number and reports unknown words by its result, not by an
  // exception as ParseAddress does.
  int type = -1;
  EXPECT_TRUE(ParseQueryRecordType("motion", type));
  EXPECT_EQ(type, 2);
  EXPECT_TRUE(ParseQueryRecordType("11", type));
  EXPECT_EQ(type, 11);
  EXPECT_FALSE(ParseQueryRecordType("often", type));
}

TEST(Ptz, CommandsByNameOrCodeWithTheAdaptersThatAcceptThem) {
  struct Case {
    const char* text;
    int code;  // -1: unknown
    bool kvsdk;
    bool hcsdk;
  };
  // The digits in a name need not be the code: vendor-30 is code 39. A number is looked up as
  // well, not passed through, so "10" is as unknown as "spin".
  const Case cases[] = {{"left", 2, true, true},         {"3", 3, true, true},        {"read-cruises", 36, false, true},
                        {"vendor-30", 39, true, false},  {"68", 68, true, false},     {"light-on", 53, false, true},
                        {"10", -1, false, false},        {"spin", -1, false, false}};
  for (const Case& c : cases) {
    const PtzCommandDef* command = FindPtzCommand(QString::fromLatin1(c.text));
    if (c.code < 0) {
      EXPECT_EQ(command, nullptr) << c.text;
      continue;
    }
    // An ASSERT, because the lines below dereference the pointer.
    ASSERT_NE(command, nullptr) << c.text;
    EXPECT_EQ(command->code, c.code);
    EXPECT_EQ(PtzAccepts(*command, Family::Kvsdk), c.kvsdk) << c.text;
    EXPECT_EQ(PtzAccepts(*command, Family::Hcsdk), c.hcsdk) << c.text;
  }
}

// What MessageCallback hands over is copied: the channel states are valid only during the call.
TEST(AlarmLog, CopiesEachCallAndFindsAnActiveChannel) {
  AlarmLog log;
  // The index is the channel number, and a value other than 0 marks the channel as active.
  uint8_t states[KVS_MSG_CHANNEL_COUNT] = {};
  states[1] = 1;
  // The callbacks are plain functions without an object; the last argument, the user value, leads
  // them to the log.
  AlarmLog::OnMessage(1000, KVS_MSG_MOTION, states, KVS_MSG_CHANNEL_COUNT, &log);
  // The same array is changed and used again on purpose. Had the log kept the pointer, the first
  // entry would now show channel 3 instead of 1.
  states[1] = 0;
  states[3] = 1;
  AlarmLog::OnMessage(1000, KVS_MSG_VIDEO_LOSS, states, KVS_MSG_CHANNEL_COUNT, &log);
  AlarmLog::OnEvent(1, 2, 3, &log);
  AlarmLog::OnMessage(1000, KVS_MSG_MOTION, states, KVS_MSG_CHANNEL_COUNT, nullptr);  // no user value: ignored

  auto entries = log.Entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].ActiveChannels(), QStringLiteral("1"));
  EXPECT_EQ(entries[1].ActiveChannels(), QStringLiteral("3"));
  EXPECT_TRUE(entries[2].isEvent);
  AlarmEntry found;
  // The matching entry is already in the log, so a timeout of 0 is enough.
  EXPECT_TRUE(log.WaitFor(KVS_MSG_MOTION, 1, 0, &found));
  EXPECT_EQ(found.login, 1000);
  // Channel 3 was active only in the video loss message. Code and channel must match within one
  // entry, so this wait runs out.
  EXPECT_FALSE(log.WaitFor(KVS_MSG_MOTION, 3, 10));
}

TEST(BlockCounter, CountsTypesDuplicatesAndBlocksAfterTheStop) {
  BlockCounter counter;
  counter.Begin();
  const uint8_t header[4] = {1, 2, 3, 4};
  const uint8_t data[3] = {9, 9, 9};
  const uint8_t other[3] = {9, 9, 8};
  counter.Add(1, header, 4);
  counter.Add(2, data, 3);
  counter.Add(2, data, 3);
  counter.Add(2, other, 3);
  counter.Add(99, other, 3);
  // From here on a block counts only as late: the one added next changes neither `blocks` nor
  // `bytes` nor its type's count.
  counter.MarkStopped();
  counter.Add(2, data, 3);
  StreamStats stats = counter.Snapshot();
  EXPECT_EQ(stats.blocks, 5u);
  // The 4 header bytes and four blocks of 3 bytes; the late block's 3 are left out.
  EXPECT_EQ(stats.bytes, 16u);
  EXPECT_EQ(stats.duplicates, 2u);  // the second {9,9,9}, and the type-99 block equal to the one before
  EXPECT_EQ(stats.types[1], 1u);
  EXPECT_EQ(stats.types[2], 3u);
  EXPECT_EQ(stats.otherTypes, 1u);
  EXPECT_EQ(stats.late, 1u);
  EXPECT_GE(stats.firstBlockMs, 0);
}

// Blocks that carry sequence numbers (the simulated streams) show losses, repeats and order.
TEST(BlockCounter, ReadsTheSequenceOfSimulatedStreamBlocks) {
  // Four bytes with the sequence number's value follow the header, so blocks with the same number
  // are equal byte for byte and others differ.
  auto block = [](uint32_t magic, uint32_t sequence, bool key) {
    hcsim::BlockHeader header{magic, sequence, static_cast<uint8_t>(key ? 1 : 0), 0, 33, 4, 704, 576, 0};
    std::vector<uint8_t> bytes(sizeof header + 4, static_cast<uint8_t>(sequence));
    std::memcpy(bytes.data(), &header, sizeof header);
    return bytes;
  };
  BlockCounter counter;
  counter.Begin();
  const std::pair<uint32_t, bool> received[] = {{0, true}, {1, false}, {4, false}, {4, false}, {2, false}, {5, true}};
  // The header block has sequence 0 like the first data block, yet that data block is not counted
  // as a repeat: only data blocks take part in the numbering.
  auto head = block(hcsim::kHeaderMagic, 0, false);
  counter.Add(1, head.data(), static_cast<int>(head.size()));
  for (const auto& [sequence, key] : received) {
    auto bytes = block(hcsim::kDataMagic, sequence, key);
    counter.Add(2, bytes.data(), static_cast<int>(bytes.size()));
  }
  StreamStats stats = counter.Snapshot();
  EXPECT_TRUE(stats.sequenced);
  EXPECT_EQ(stats.blocks, 7u);
  // The late arrival of 2 does not lower the count. Nor does 5 after 2 add a gap, because it is
  // compared with the highest number seen, 4.
  EXPECT_EQ(stats.missing, 2u);     // 2 and 3 were not there when 4 came
  EXPECT_EQ(stats.duplicates, 1u);  // 4 twice
  EXPECT_EQ(stats.outOfOrder, 1u);  // 2 after 4
  EXPECT_EQ(stats.keyFrames, 2u);
  EXPECT_FALSE(stats.Intact());
}

TEST(BlockCounter, ReadsTheSequenceOfNetSdkModuleBlocks) {
  auto block = [](uint32_t sequence, bool key) {
    netsdk::block::Header header{netsdk::block::kMagic, sequence, key ? netsdk::block::kFlagKeyFrame : 0u, 0, 0, 40, 1001, 0, 704, 576, 0};
    // The block is a header without a frame. The 40 bytes must hold the whole header, since memcpy
    // copies all of it.
    std::vector<uint8_t> bytes(40, 0);
    std::memcpy(bytes.data(), &header, sizeof header);
    return bytes;
  };
  BlockCounter counter;
  counter.Begin();
  for (const auto& [sequence, key] : std::vector<std::pair<uint32_t, bool>>{{0, true}, {1, false}, {3, false}, {25, true}}) {
    auto bytes = block(sequence, key);
    // Key frames come as type 1 here, so the sequence has to be read from both types; skipping
    // type 1 would miss the gap before 25.
    counter.Add(key ? 1 : 2, bytes.data(), static_cast<int>(bytes.size()));
  }
  StreamStats stats = counter.Snapshot();
  EXPECT_TRUE(stats.sequenced);
  // One block, 2, is missing before 3, and 21 blocks, 4 to 24, before 25.
  EXPECT_EQ(stats.missing, 22u);
  EXPECT_EQ(stats.keyFrames, 2u);
  EXPECT_EQ(stats.outOfOrder, 0u);
}

// A recorded file of either family's framing gives its frames' bytes one after the other: the
// header block dropped, a last block cut off by the end left out; a file in no known framing, or
// with a length shorter than its header, gives nothing.
TEST(ElementaryStream, TakesTheFramesOfARecordedFile) {
  // The lengths are given because the bytes contain zeros, at which a plain C string would end.
  const QByteArray frameA("\x00\x00\x00\x01\x09\xf0\x00\x00\x00\x01\x65\x88", 12), frameB("\x00\x00\x00\x01\x09\xf0\x41", 7);
  // In this framing the length field covers the header and the frame together.
  auto kv = [](const QByteArray& frame, uint32_t sequence, bool key) {
    netsdk::block::Header header{netsdk::block::kMagic, sequence, key ? netsdk::block::kFlagKeyFrame : 0u, 0,
                                 netsdk::block::kSelectorRecorded, static_cast<uint32_t>(sizeof header + frame.size()),
                                 0, sequence * 40, 704, 576, sequence};
    return QByteArray(reinterpret_cast<const char*>(&header), sizeof header) + frame;
  };
  // In this framing the length field covers the frame alone, so a reader has to add the header's
  // size to reach the next block.
  auto hc = [](const QByteArray& frame, uint32_t sequence, bool key) {
    hcsim::PlayBlockHeader header{hcsim::kPlayDataMagic, sequence, 0, 0, 0, 0, static_cast<uint32_t>(frame.size()),
                                  static_cast<uint16_t>(sequence), static_cast<uint8_t>(key ? 1 : 0), 0};
    return QByteArray(reinterpret_cast<const char*>(&header), sizeof header) + frame;
  };
  hcsim::PlayBlockHeader head{hcsim::kHeaderMagic, 0, 0, 0, 0, 0, sizeof(hcsim::StreamInfo), 0, 0, 0};
  const hcsim::StreamInfo info{hcsim::kCodecH264, 704, 576, 25, 0};
  const QByteArray hcHead = QByteArray(reinterpret_cast<const char*>(&head), sizeof head) +
                            QByteArray(reinterpret_cast<const char*>(&info), sizeof info);
  const QByteArray kvFile = kv(frameA, 0, true) + kv(frameB, 1, false);
  const QByteArray hcFile = hcHead + hc(frameA, 0, true) + hc(frameB, 1, false);
  // The block is shorter than 256 bytes, so the higher bytes of its length are zero and changing
  // the lowest one is enough to make the length 8.
  QByteArray badLength = kv(frameA, 0, true);
  badLength[20] = 8;  // shorter than its own header
  // `known` is about the framing, not the content: a file that is cut off, has only a header block
  // or is empty still counts as known, with as many frames as are complete.
  const struct {
    const char* what;
    QByteArray file;
    bool known;
    QByteArray video;
    uint64_t frames, keyFrames;
  } cases[] = {
      {"kv", kvFile, true, frameA + frameB, 2, 1},
      {"kv cut in the last frame", kvFile.left(kvFile.size() - 3), true, frameA, 1, 1},
      {"kv cut in the last header", kvFile.left(kv(frameA, 0, true).size() + 10), true, frameA, 1, 1},
      {"hc", hcFile, true, frameA + frameB, 2, 1},
      {"hc header block only", hcHead, true, QByteArray(), 0, 0},
      {"hc cut in the last frame", hcFile.left(hcFile.size() - 1), true, frameA, 1, 1},
      {"not a recording", QByteArray("\x00\x00\x00\x01\x09\xf0 plain H.264", 19), false, QByteArray(), 0, 0},
      {"a length shorter than the header", badLength, false, QByteArray(), 0, 0},
      {"empty", QByteArray(), true, QByteArray(), 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts with old content to show that the output is replaced, not appended to, and is emptied
    // even when the file is refused.
    QByteArray bare("left over");
    ElementaryStream stream;
    EXPECT_EQ(WriteElementaryStream(c.file, bare, stream), c.known);
    EXPECT_EQ(bare, c.video);
    EXPECT_EQ(stream.frames, c.frames);
    EXPECT_EQ(stream.keyFrames, c.keyFrames);
    EXPECT_EQ(stream.bytes, static_cast<uint64_t>(c.video.size()));
  }
}

// The key frame that answers a request is timed from the request and, with the gaps on both
// sides of it, kept out of the device's own interval.
TEST(BlockCounter, TimesTheRequestedKeyFrameApartFromTheDevicesInterval) {
  auto key = [](uint32_t sequence) {
    netsdk::block::Header header{netsdk::block::kMagic, sequence, netsdk::block::kFlagKeyFrame, 0, 0, 40, 1001, 0, 704, 576, 0};
    std::vector<uint8_t> bytes(40, 0);
    std::memcpy(bytes.data(), &header, sizeof header);
    return bytes;
  };
  BlockCounter counter;
  counter.Begin();
  // Sleeps first and adds afterwards, so the number is the least gap before this block. sleep_for
  // may take longer, which is why the times below are checked only from below.
  auto add = [&](uint32_t sequence, int sleepMsBefore) {
    std::this_thread::sleep_for(std::chrono::milliseconds(sleepMsBefore));
    auto bytes = key(sequence);
    counter.Add(1, bytes.data(), static_cast<int>(bytes.size()));
  };
  add(0, 0);
  add(1, 60);   // the device's own interval: 60 ms
  // Without a call to WatchKeyFrame a key frame answers no request, and the value stays at -1.
  EXPECT_EQ(counter.Snapshot().keyFrameAfterRequestMs, -1);
  counter.WatchKeyFrame();
  add(2, 20);   // the requested one, 20 ms after the request
  add(3, 5);    // the device's next: the short gaps around the requested one do not count
  add(4, 60);
  StreamStats stats = counter.Snapshot();
  EXPECT_GE(stats.keyFrameAfterRequestMs, 20);
  // The gaps are about 60, 20, 5 and 60 ms. Without the two around the requested frame 60 remains;
  // the mean of all four would be about 36 and fail here.
  EXPECT_GE(stats.keyFrameIntervalMs, 60);
  // The requested frame is left out of the interval only, not out of the count.
  EXPECT_EQ(stats.keyFrames, 5u);
}

TEST(CheckPage, EscapesEveryTextAndPlotsEachSample) {
  CheckReport report;
  // "%5" looks like a placeholder of QString::arg: if the page were filled by chained calls, a
  // later argument would replace it.
  report.device = QStringLiteral("<b>&%5");
  report.adapter = QStringLiteral("kvsdk");
  report.steps.push_back({QStringLiteral("login"), QStringLiteral("what"), Verdict::Failed,
                          QStringLiteral("<script>alert(1)</script>"), {}});
  report.steps.push_back({QStringLiteral("ptz"), QString(), Verdict::Skipped, QStringLiteral("not asked for"), {}});
  report.streams.push_back({QStringLiteral("ch0 main"), 0.25, {1000, 4000, 2500}});
  report.streams.push_back({QStringLiteral("ch1 main"), 0.25, {}});
  const QString page = CheckPage(report);
  // The search covers the whole page, so the page can't have a script element of its own either.
  EXPECT_FALSE(page.contains(QStringLiteral("<script")));
  EXPECT_TRUE(page.contains(QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt;")));
  EXPECT_TRUE(page.contains(QStringLiteral("&lt;b&gt;&amp;%5"))) << "no later argument lands in the device text";
  EXPECT_TRUE(page.contains(QStringLiteral("1 failed, 0 not supported, 1 skipped")));
  EXPECT_TRUE(page.contains(QStringLiteral("<tr class=\"failed\">")));
  // A stream without samples still gets its chart, with "no data" in it, so the number of charts
  // equals the number of streams.
  EXPECT_EQ(page.count(QStringLiteral("<svg")), 2);
  EXPECT_TRUE(page.contains(QStringLiteral("no data"))) << "the stream without samples";

  const QString svg = BitrateSvg(report.streams[0]);
  QRegularExpression polyline(QStringLiteral("points=\"([^\"]*)\""));
  auto match = polyline.match(svg);
  ASSERT_TRUE(match.hasMatch());
  // The points are separated by single spaces, one for each of the three samples.
  EXPECT_EQ(match.captured(1).split(QLatin1Char(' ')).size(), 3);
  EXPECT_TRUE(svg.contains(QStringLiteral("5 Mbit/s"))) << "the axis is rounded up from the 4 Mbit/s peak";
}

}  // namespace
}  // namespace kvshost
