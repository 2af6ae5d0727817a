/* The alarm record NetSdkModule hands to the alarm callback (netsdk_module.h). The library's
 * record may be longer; the adapter reads and writes only these three words. Plain C and C++. */
#ifndef NETSDK_ALARM_H
#define NETSDK_ALARM_H

#include <stddef.h>
#include <stdint.h>

struct NetAlarmInfo {
    int32_t channel;    /* 0: channel of the alarm, 0-based */
    int32_t alarmType;  /* 4: the library's alarm type */
    int32_t state;      /* 8: 0 = the condition is active; the receiver may write this word */
};

#ifdef __cplusplus
static_assert(sizeof(NetAlarmInfo) == 12, "NetAlarmInfo is three words");
static_assert(offsetof(NetAlarmInfo, channel) == 0, "NetAlarmInfo.channel");
static_assert(offsetof(NetAlarmInfo, alarmType) == 4, "NetAlarmInfo.alarmType");
static_assert(offsetof(NetAlarmInfo, state) == 8, "NetAlarmInfo.state");
#endif

#endif /* NETSDK_ALARM_H */
