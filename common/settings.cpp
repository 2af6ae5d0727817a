#include "common/settings.h"

#include <QSettings>
#include <QtGlobal>

#include "common/platform/module_path.h"
#include "common/sync.h"

namespace kvs {
namespace {

// QSettings objects share Qt's cache of parsed files, guarded inside Qt by a lock the thread
// sanitizer cannot see; reading one setting at a time makes the hand-over between threads
// visible (and costs nothing: settings are read at start-up, login and search time only).
Mutex g_readMutex;

}  // namespace

QString SettingsFilePath() {
  return QString::fromStdString(platform::ThisModuleDirectory()) + QStringLiteral("/") +
         QString::fromStdString(platform::ThisModuleBaseName()) + QStringLiteral(".ini");
}

QString ReadSetting(const SettingDef& setting) {
  if (setting.environment != nullptr && qEnvironmentVariableIsSet(setting.environment))
    return qEnvironmentVariable(setting.environment);
  MutexLocker lock(&g_readMutex);
  QSettings file(SettingsFilePath(), QSettings::IniFormat);
  return file.value(QString::fromLatin1(setting.key), QString::fromUtf8(setting.defaultValue))
      .toString();
}

qint64 ReadSettingNumber(const SettingDef& setting) {
  bool ok = false;
  qint64 value = ReadSetting(setting).toLongLong(&ok);
  return ok ? value : QString::fromUtf8(setting.defaultValue).toLongLong();
}

}  // namespace kvs
