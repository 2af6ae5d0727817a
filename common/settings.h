// Settings of an adapter: an INI file beside the library ("kvsdk.ini" beside kvsdk), each key
// overridable by an environment variable, with built-in defaults. Read at start-up and login
// time only, never on a data path.
#pragma once

#include <QString>

namespace kvs {

struct SettingDef {
  const char* key;           // INI key, "section/name"
  const char* environment;   // environment variable that overrides the file
  const char* defaultValue;  // value when neither the variable nor the file has one
};

// Environment variable first, then the INI file beside this library, then the default.
QString ReadSetting(const SettingDef& setting);

// The same, as a number; a value that is not a number gives the default.
qint64 ReadSettingNumber(const SettingDef& setting);

// Path of the INI file that ReadSetting consults.
QString SettingsFilePath();

}  // namespace kvs
