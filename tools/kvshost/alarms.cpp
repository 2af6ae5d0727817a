// Alarms: the host's MessageCallback and EventCallback, and the `alarms` command.
#include "tools/kvshost/alarms.h"

#include <QDateTime>
#include <QJsonArray>
#include <chrono>

#include "tools/kvshost/cli.h"
#include "tools/kvshost/codes.h"
#include "tools/kvshost/commands.h"
#include "tools/kvshost/session.h"
#include "tools/kvshost/terminal.h"
#include "tools/kvshost/timetext.h"

namespace kvshost {

// The stateCount field holds the number the library reported, which may exceed the array, so the
// loop is bounded by both. States 1,0,0,1 give "0, 3".
QString AlarmEntry::ActiveChannels() const {
  QStringList channels;
  for (int c = 0; c < stateCount && c < KVS_MSG_CHANNEL_COUNT; ++c)
    if (states[static_cast<size_t>(c)] != 0) channels << QString::number(c);
  return channels.isEmpty() ? QStringLiteral("none") : channels.join(QStringLiteral(", "));
}

QString AlarmEntry::Text() const {
  QString when = QDateTime::fromMSecsSinceEpoch(receivedMs).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
  if (isEvent) return QStringLiteral("%1  event %2 %3 %4").arg(when).arg(words[0]).arg(words[1]).arg(words[2]);
  return QStringLiteral("%1  login %2  code %3 %4  channels %5")
      .arg(when).arg(login).arg(code).arg(MessageCodeName(code), ActiveChannels());
}

// The time is converted to its own local UTC offset so that the ISO text carries that offset.
// Events leave early with just their three words; messages get the login, code and channel fields.
QJsonObject AlarmEntry::Json() const {
  QJsonObject object{{"time", QDateTime::fromMSecsSinceEpoch(receivedMs).toOffsetFromUtc(
                                  QDateTime::fromMSecsSinceEpoch(receivedMs).offsetFromUtc()).toString(Qt::ISODateWithMs)}};
  if (isEvent) {
    object.insert("event", QJsonArray{words[0], words[1], words[2]});
    return object;
  }
  QJsonArray active;
  for (int c = 0; c < stateCount && c < KVS_MSG_CHANNEL_COUNT; ++c)
    if (states[static_cast<size_t>(c)] != 0) active.append(c);
  object.insert("login", login);
  object.insert("code", code);
  object.insert("name", MessageCodeName(code));
  object.insert("stateCount", stateCount);
  object.insert("activeChannels", active);
  return object;
}

// The user pointer must be the AlarmLog given at registration; a null one drops the call. The
// count is stored as reported, while copying stops at the array's size, so later readers must
// bound by both.
void KVS_CALLBACK AlarmLog::OnMessage(int login, int code, const uint8_t* states, int count, void* user) {
  if (user == nullptr) return;
  AlarmEntry entry;
  entry.receivedMs = QDateTime::currentMSecsSinceEpoch();
  entry.login = login;
  entry.code = code;
  entry.stateCount = count;
  if (states != nullptr)
    for (int c = 0; c < count && c < KVS_MSG_CHANNEL_COUNT; ++c) entry.states[static_cast<size_t>(c)] = states[c];
  static_cast<AlarmLog*>(user)->Add(entry);
}

void KVS_CALLBACK AlarmLog::OnEvent(int word1, int word2, int word3, void* user) {
  if (user == nullptr) return;
  AlarmEntry entry;
  entry.receivedMs = QDateTime::currentMSecsSinceEpoch();
  entry.isEvent = true;
  entry.words[0] = word1;
  entry.words[1] = word2;
  entry.words[2] = word3;
  static_cast<AlarmLog*>(user)->Add(entry);
}

// The lock is released before the notification, so a woken WaitFor does not run straight into a
// mutex still held here.
void AlarmLog::Add(const AlarmEntry& entry) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.push_back(entry);
  }
  m_added.notify_all();
}

std::vector<AlarmEntry> AlarmLog::Entries() const { return Since(0); }

// Returns a copy, so the caller can print or convert entries without holding up the callbacks. An
// index at or past the end gives an empty list.
std::vector<AlarmEntry> AlarmLog::Since(size_t from) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (from >= m_entries.size()) return {};
  return std::vector<AlarmEntry>(m_entries.begin() + static_cast<std::ptrdiff_t>(from), m_entries.end());
}

size_t AlarmLog::Count() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_entries.size();
}

// Scans the log from its start, so a message that arrived before the call counts and returns at
// once. A channel outside the array matches nothing and the full timeout passes. The predicate
// runs with the mutex held, so it must not call the log's other methods.
bool AlarmLog::WaitFor(int code, int channel, int timeoutMs, AlarmEntry* found) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  auto matches = [&] {
    for (const auto& entry : m_entries)
      if (!entry.isEvent && entry.code == code && channel >= 0 && channel < KVS_MSG_CHANNEL_COUNT &&
          entry.states[static_cast<size_t>(channel)] != 0) {
        if (found != nullptr) *found = entry;
        return true;
      }
    return false;
  };
  return m_added.wait_for(lock, std::chrono::milliseconds(timeoutMs), matches);
}

// ---------------------------------------------------------------------------------------------
// alarms [DEVICE] [--seconds S] [--raise CHANNEL:TYPE:STATE ...]

void AlarmsOptions(QCommandLineParser& parser) {
  parser.addOption({"seconds", "How long to listen (default 10; Ctrl-C ends early).", "S", "10"});
  parser.addOption({"raise", "Have the simulator raise an alarm after login, in the vendor's terms of that "
                             "adapter (may be repeated).", "CHANNEL:TYPE:STATE"});
}

int RunAlarms(CommandContext& context) {
  context.ExpectPositionals(0, 1);
  DeviceArgs args = context.Device(context.Positionals().value(0));
  const int seconds = context.Int("seconds", 10, 0, 86400);
  struct Raise {
    int channel, type, state;
  };
  std::vector<Raise> raises;
  for (const QString& text : context.parser.values(QStringLiteral("raise"))) {
    QStringList parts = text.split(QLatin1Char(':'));
    bool ok[3] = {false, false, false};
    // A part that is not a number still lands in the vector, but the check below then throws and
    // the vector goes with it.
    if (parts.size() == 3) raises.push_back({parts[0].toInt(&ok[0]), parts[1].toInt(&ok[1]), parts[2].toInt(&ok[2])});
    if (parts.size() != 3 || !ok[0] || !ok[1] || !ok[2])
      throw UsageError{QStringLiteral("--raise wants CHANNEL:TYPE:STATE, not '%1'").arg(text)};
  }

  Adapter& adapter = context.LoadAdapter();
  DeviceTarget target = context.Resolve(args);
  if (!raises.empty() && context.Sim() == nullptr)
    throw UsageError{QStringLiteral("--raise needs the simulator beside the adapter")};

  AlarmLog log;  // outlives the session: callbacks may come until Kvs_UnInitSDK
  Session session(adapter, context.out);
  session.Init();
  session.ListenForAlarms(log);
  session.Login(target);
  context.out.Line(QStringLiteral("Listening for %1 s to alarms of %2 (login %3)")
                       .arg(seconds).arg(target.Text()).arg(session.login()));
  // Alarms are raised after login and after the callbacks are registered, so that they can reach
  // the log. A refusal is a warning and listening goes on.
  for (const Raise& raise : raises)
    if (context.Sim()->RaiseAlarm(target.address, raise.channel, raise.type, raise.state) != 0)
      context.out.Warn(QStringLiteral("the simulator did not raise %1:%2:%3").arg(raise.channel).arg(raise.type).arg(raise.state));

  CatchInterrupt();
  // Entries are only appended to the log, so the count already printed is also the index of the
  // next new one.
  size_t shown = 0;
  auto showNew = [&] {
    for (const auto& entry : log.Since(shown)) {
      context.out.Line(entry.Text());
      ++shown;
    }
  };
  // Polls about every 50 ms until the time is up or SleepFor reports Ctrl-C. With --seconds 0 the
  // loop body does not run, and the showNew after Finish prints what came.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end && SleepFor(50)) showNew();
  // Finish ends the session before the last showNew, so alarms that came after the last poll or
  // during shut-down are printed and counted too.
  int exit = session.Finish();
  showNew();
  QJsonArray entries;
  for (const auto& entry : log.Entries()) entries.append(entry.Json());
  context.out.Set("alarms", entries);
  context.out.Line(QStringLiteral("%1 callback(s) received").arg(entries.size()));
  return exit;
}

}  // namespace kvshost
