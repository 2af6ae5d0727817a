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

// The cloud account service (KVS_LoginKvUser): the API host looked up by name (the default is a
// reserved example domain: a real installation names its own), the service port for the
// service and the best server, the service tag, the client version and the application
// identification. The application key is a secret of the installation and never shown.
inline constexpr kvs::SettingDef kCloudApiHost{"cloud/api-host", "KVSDK_CLOUD_API_HOST",
                                               "api.cloud.example.com"};
inline constexpr kvs::SettingDef kCloudPort{"cloud/port", "KVSDK_CLOUD_PORT", "8888"};
inline constexpr kvs::SettingDef kCloudServiceTag{"cloud/service-tag", "KVSDK_CLOUD_SERVICE_TAG",
                                                  "ulmora_http"};
inline constexpr kvs::SettingDef kCloudClientVersion{"cloud/client-version",
                                                     "KVSDK_CLOUD_CLIENT_VERSION", "c2.5.1.4"};
inline constexpr kvs::SettingDef kCloudAppId{"cloud/app-id", "KVSDK_CLOUD_APP_ID", "4711825369"};
inline constexpr kvs::SettingDef kCloudAppKey{"cloud/app-key", "KVSDK_CLOUD_APP_KEY",
                                              "5c0e7a1f93b2d648"};

// The vendor-call trace (common/vendor_trace.h): on with 1, true, on or yes; read at Kvs_InitSDK.
inline constexpr kvs::SettingDef kTraceVendorCalls{"trace/vendor-calls", "KVSDK_TRACE_VENDOR_CALLS", "0"};

}  // namespace kvsdk::settings
