#include "common/settings.h"

#include <QSettings>
#include <QtGlobal>

#include "common/platform/module_path.h"

namespace kvs {

QString SettingsFilePath() {
  return QString::fromStdString(platform::ThisModuleDirectory()) + QStringLiteral("/") +
         QString::fromStdString(platform::ThisModuleBaseName()) + QStringLiteral(".ini");
}

QString ReadSetting(const SettingDef& setting) {
  if (setting.environment != nullptr && qEnvironmentVariableIsSet(setting.environment))
    return qEnvironmentVariable(setting.environment);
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
