// The settings of kvsdk: INI keys of "kvsdk.ini" beside the library, the environment variables
// that override them, and the built-in defaults (common/settings.h reads them; docs/settings.md
// lists them). Read at start-up and login time only.
#pragma once

#include "common/settings.h"

namespace kvsdk::settings {

// Client identification handed to the vendor library at start-up (Kvs_InitSDK).
inline constexpr kvs::SettingDef kClientName{"client/name", "KVSDK_CLIENT_NAME", "ZuRiradi"};
inline constexpr kvs::SettingDef kClientDate{"client/date", "KVSDK_CLIENT_DATE", "20141102"};
inline constexpr kvs::SettingDef kClientCode{"client/code", "KVSDK_CLIENT_CODE", "5928174063"};

}  // namespace kvsdk::settings
