/* NetSdkModule: the codes and fixed values kvsdk hands the library's operations, and the answers
 * it tests for, as the interface the adapter was built to gives them. Each list is an X-macro of
 * (name, value) with an enum of its names; the adapter uses the names, and kvshost's
 * vendor-layouts report lists every entry from the same macros, so that the two cannot differ.
 * Plain C and C++. */
#ifndef NETSDK_CODES_H
#define NETSDK_CODES_H

/* PtzControl's codes (third argument). Codes 22 to 25, 30, 32 and 35 have no meaning of ours: the
 * adapter passes them for the host codes that ask for them. */
#define NETSDK_PTZ_CODES(X) \
    X(NET_PTZ_TILT_UP, 0) X(NET_PTZ_TILT_DOWN, 1) X(NET_PTZ_PAN_LEFT, 2) X(NET_PTZ_PAN_RIGHT, 3) \
    X(NET_PTZ_UP_LEFT, 4) X(NET_PTZ_DOWN_LEFT, 5) X(NET_PTZ_UP_RIGHT, 6) X(NET_PTZ_DOWN_RIGHT, 7) \
    X(NET_PTZ_ZOOM_OUT, 8) X(NET_PTZ_ZOOM_IN, 9) X(NET_PTZ_FOCUS_FAR, 10) X(NET_PTZ_FOCUS_NEAR, 11) \
    X(NET_PTZ_IRIS_OPEN, 12) X(NET_PTZ_IRIS_CLOSE, 13) X(NET_PTZ_SET_PRESET, 17) \
    X(NET_PTZ_CLEAR_PRESET, 18) X(NET_PTZ_GOTO_PRESET, 19) X(NET_PTZ_AUTO_PAN_START, 20) \
    X(NET_PTZ_AUTO_PAN_STOP, 21) X(NET_PTZ_ACTION_22, 22) X(NET_PTZ_ACTION_23, 23) \
    X(NET_PTZ_ACTION_24, 24) X(NET_PTZ_ACTION_25, 25) X(NET_PTZ_ADD_CRUISE_POINT, 26) \
    X(NET_PTZ_DELETE_CRUISE_POINT, 27) X(NET_PTZ_RUN_CRUISE, 28) X(NET_PTZ_STOP_CRUISE, 29) \
    X(NET_PTZ_ACTION_30, 30) X(NET_PTZ_ACTION_32, 32) X(NET_PTZ_ACTION_35, 35)

/* PlayBackControl's commands (second argument). */
#define NETSDK_PLAYBACK_COMMANDS(X) \
    X(NET_PLAY_PAUSE, 0) X(NET_PLAY_RESUME, 1) X(NET_PLAY_SET_POSITION, 2) \
    X(NET_PLAY_CONTROL_MODE1, 3) /* the host's playback control with mode 1 */ \
    X(NET_PLAY_CONTROL_OTHER, 4) /* the host's playback control with any other mode */

/* DeviceControl's codes (second argument). */
#define NETSDK_DEVICE_CONTROLS(X) \
    X(NET_CONTROL_RESTART, 0) \
    X(NET_CONTROL_LIST_COMMAND, 1) /* the write of configuration id 32 */

/* Answers the adapter tests for: SetConfig's "the device must restart to apply the change" and
 * "busy with the change", CheckPreLink's "not pre-linked". */
#define NETSDK_ANSWERS(X) \
    X(NET_CONFIG_RESTART_REQUIRED, -11401) X(NET_CONFIG_BUSY, -10005) X(NET_PRELINK_PENDING, -10000)

/* Fixed arguments: the channel of a device-wide block, the values 4 and 5 of SetClientInfo, the
 * login flags of each login method (the direct and the HS P2P login pass the login type's
 * sub-type with bit 0 set instead) and the last Login argument of the HS P2P login, the last
 * arguments of UpgradeFirmware and LanSearch, the sizes GetChannelTable and QueryList are given. */
#define NETSDK_FIXED_VALUES(X) \
    X(NET_CHANNEL_DEVICE_WIDE, -1) X(NET_CLIENT_INFO_VALUE4, 101) X(NET_CLIENT_INFO_VALUE5, 2) \
    X(NET_LOGIN_FLAGS_PRELINK, 0x101) X(NET_LOGIN_FLAGS_TUTK_P2P, 0x201) \
    X(NET_LOGIN_FLAGS_VENDOR_P2P, 0x401) X(NET_LOGIN_FLAGS_801, 0x801) \
    X(NET_LOGIN_FLAGS_1001, 0x1001) X(NET_LOGIN_EXTRA_HS_P2P, 1) \
    X(NET_UPGRADE_VALUE6, 0) X(NET_LAN_SEARCH_VALUE5, 0) X(NET_CHANNEL_TABLE_SIZE, 328) \
    X(NET_LIST_SIZE, 20484)

/* The alarm types of the alarm record (second word) that the adapter reports; any other type is
 * not reported. Types 1 and 2 are alarm inputs, 4 motion, 5 video loss, 6 tampering; the others'
 * meanings are the library's. */
#define NETSDK_ALARM_TYPES(X) \
    X(NET_ALARM_INPUT, 1) X(NET_ALARM_INPUT_2, 2) X(NET_ALARM_MOTION, 4) X(NET_ALARM_VIDEO_LOSS, 5) \
    X(NET_ALARM_TAMPER, 6) X(NET_ALARM_TYPE_11, 11) X(NET_ALARM_TYPE_12, 12) X(NET_ALARM_TYPE_15, 15) \
    X(NET_ALARM_TYPE_16, 16) X(NET_ALARM_TYPE_25, 25) X(NET_ALARM_TYPE_29, 29) \
    X(NET_ALARM_TYPE_30, 30) X(NET_ALARM_TYPE_39, 39)

/* The configuration blocks the adapter's converters read and write (GetConfig, SetConfig): (name,
 * block number, bytes of one record, channels). A block of 64 channels moves one channel's record
 * (channel 0..63) or all 64 at once (channel -1); the source blocks move 32 channels at a time
 * (channels -1 and -2); a block of 1 channel is one record. Where one block is moved in two sizes
 * (the firmware-dated blocks; the clock block, written whole by the login and as its first 32 bytes
 * otherwise) it has a line per size. The login's clock set reads block 18 and writes block 45 with
 * block 18's 192 bytes. */
#define NETSDK_CONVERTED_BLOCKS(X) \
    X(NET_BLOCK_ACCOUNT_LIST, 1, 921364, 1) \
    X(NET_BLOCK_ACCOUNT_135, 2, 8336, 1) X(NET_BLOCK_ACCOUNT_136, 3, 8368, 1) \
    X(NET_BLOCK_ACCOUNT_137, 4, 8336, 1) X(NET_BLOCK_ACCOUNT_138, 5, 8260, 1) \
    X(NET_BLOCK_ACCOUNT_139, 6, 8292, 1) X(NET_BLOCK_ACCOUNT_140, 7, 8260, 1) \
    X(NET_BLOCK_CAPABILITY, 9, 252, 1) X(NET_BLOCK_CAPABILITY_TABLE, 10, 4692, 1) \
    X(NET_BLOCK_GRID_SIZE, 13, 8, 64) X(NET_BLOCK_DEVICE_INFORMATION, 17, 408, 1) \
    X(NET_BLOCK_SETTINGS, 18, 192, 1) X(NET_BLOCK_GATED, 19, 396, 64) X(NET_BLOCK_NETWORK, 20, 144, 1) \
    X(NET_BLOCK_ALARM_24, 24, 2132, 64) X(NET_BLOCK_ALARM_25, 25, 2004, 64) \
    X(NET_BLOCK_ALARM_26, 26, 2000, 64) X(NET_BLOCK_ALARM_27, 27, 2004, 64) \
    X(NET_BLOCK_OVERLAY, 30, 348, 1) X(NET_BLOCK_TITLES, 31, 4096, 1) \
    X(NET_BLOCK_PAIR_FIRST, 32, 12, 1) X(NET_BLOCK_NETWORK_SWITCHES, 37, 144, 1) \
    X(NET_BLOCK_DATED_129, 44, 1816, 1) X(NET_BLOCK_DATED_129_OLDER, 44, 472, 1) \
    X(NET_BLOCK_CLOCK, 45, 32, 1) X(NET_BLOCK_DATED_121, 59, 332, 1) \
    X(NET_BLOCK_DATED_121_OLDER, 59, 268, 1) X(NET_BLOCK_OVERLAY_EXTRA_B, 75, 48, 1) \
    X(NET_BLOCK_SOURCES_OLDER, 79, 2296, 32) X(NET_BLOCK_PAIR_SECOND, 86, 108, 1) \
    X(NET_BLOCK_OVERLAY_EXTRA_A, 92, 520, 1) X(NET_BLOCK_SOURCES, 106, 2952, 32) \
    X(NET_BLOCK_CAPABILITY2, 135, 36, 1) X(NET_BLOCK_ALARM_160, 160, 2040, 64) \
    X(NET_BLOCK_ALARM_161, 161, 2128, 64) X(NET_BLOCK_ADDRESSES, 164, 112, 1)

#define NETSDK_CODE_ENUMERATOR(name, value) name = (value),
#define NETSDK_BLOCK_ENUMERATOR(name, number, bytes, channels) name = (number), name##_SIZE = (bytes),
enum NetConvertedBlock { NETSDK_CONVERTED_BLOCKS(NETSDK_BLOCK_ENUMERATOR) };
#undef NETSDK_BLOCK_ENUMERATOR
enum NetPtzCode { NETSDK_PTZ_CODES(NETSDK_CODE_ENUMERATOR) };
enum NetPlaybackCommand { NETSDK_PLAYBACK_COMMANDS(NETSDK_CODE_ENUMERATOR) };
enum NetDeviceControl { NETSDK_DEVICE_CONTROLS(NETSDK_CODE_ENUMERATOR) };
enum NetAnswer { NETSDK_ANSWERS(NETSDK_CODE_ENUMERATOR) };
enum NetFixedValue { NETSDK_FIXED_VALUES(NETSDK_CODE_ENUMERATOR) };
enum NetAlarmType { NETSDK_ALARM_TYPES(NETSDK_CODE_ENUMERATOR) };
#undef NETSDK_CODE_ENUMERATOR

/* The configuration blocks of the plain configuration ids: (host id, direction, operation, block
 * number, block bytes). The number is the DeviceControl code for DeviceControl and 0 for
 * GetChannelBlock (which takes none); the bytes are one channel's slot for the per-channel arrays
 * (ids 43, 44, 101: 64 slots, moved one or all at once), 0 for DeviceControl. The ids with
 * converters move the blocks of NETSDK_CONVERTED_BLOCKS. kvsdk's command table is checked against
 * this list when it compiles. */
#define NETSDK_CONFIG_TRANSFERS(X) \
    X(7, get, GetConfig, 92, 520) \
    X(32, set, DeviceControl, NET_CONTROL_LIST_COMMAND, 0) \
    X(43, get, GetConfig, 21, 60) \
    X(43, set, SetConfig, 21, 60) \
    X(44, get, GetConfig, 83, 60) \
    X(44, set, SetConfig, 83, 60) \
    X(45, get, GetConfig, 11, 3204) \
    X(46, get, GetConfig, 84, 3204) \
    X(48, get, GetConfig, 9, 252) \
    X(52, get, GetChannelBlock, 0, 9220) \
    X(53, get, GetConfig, 93, 1028) \
    X(54, get, GetConfig, 9, 252) \
    X(55, get, GetConfig, 88, 48) \
    X(56, get, GetConfig, 78, 80) \
    X(56, set, SetConfig, 78, 5120) \
    X(57, get, GetConfig, 78, 24) \
    X(57, set, SetConfig, 78, 24) \
    X(58, get, GetConfig, 134, 212) \
    X(58, set, SetConfig, 134, 212) \
    X(59, get, GetConfig, 135, 36) \
    X(62, get, GetConfig, 28, 256) \
    X(62, set, SetConfig, 28, 256) \
    X(66, get, GetConfig, 89, 4664) \
    X(66, set, SetConfig, 89, 4664) \
    X(67, get, GetConfig, 143, 96) \
    X(67, set, SetConfig, 143, 96) \
    X(68, get, GetConfig, 43, 8) \
    X(68, set, SetConfig, 43, 8) \
    X(69, get, GetConfig, 85, 2184) \
    X(69, set, SetConfig, 85, 2184) \
    X(81, get, GetConfig, 53, 65536) \
    X(82, get, GetConfig, 51, 65536) \
    X(83, get, GetConfig, 52, 65536) \
    X(84, set, SetConfig, 33, 40) \
    X(101, get, GetConfig, 23, 1552) \
    X(101, set, SetConfig, 23, 1552) \
    X(111, get, GetConfig, 36, 516) \
    X(111, set, SetConfig, 36, 516) \
    X(112, get, GetConfig, 15, 324) \
    X(113, get, GetConfig, 38, 1680) \
    X(113, set, SetConfig, 38, 1680) \
    X(114, get, GetConfig, 39, 524) \
    X(114, set, SetConfig, 39, 524) \
    X(115, get, GetConfig, 39, 540) \
    X(115, set, SetConfig, 39, 540) \
    X(116, get, NET_SDK_GetDevConfigV2, 101, 604) \
    X(117, get, NET_SDK_GetDevConfigV2, 101, 604) \
    X(118, get, GetConfig, 57, 1720) \
    X(118, set, SetConfig, 57, 1720) \
    X(119, get, GetConfig, 65, 16) \
    X(119, set, SetConfig, 65, 16) \
    X(120, get, GetConfig, 60, 208) \
    X(120, set, SetConfig, 60, 208) \
    X(122, get, GetConfig, 37, 144) \
    X(122, set, SetConfig, 37, 144) \
    X(123, get, GetConfig, 66, 284) \
    X(123, set, SetConfig, 66, 284) \
    X(124, get, GetConfig, 67, 4484) \
    X(125, get, GetConfig, 41, 216) \
    X(125, set, SetConfig, 41, 216) \
    X(126, get, GetConfig, 42, 212) \
    X(126, set, SetConfig, 42, 212) \
    X(127, get, GetConfig, 40, 208) \
    X(127, set, SetConfig, 40, 208) \
    X(128, get, GetConfig, 73, 412) \
    X(128, set, SetConfig, 73, 412) \
    X(130, get, GetConfig, 69, 1380) \
    X(130, set, SetConfig, 69, 1380) \
    X(131, get, GetConfig, 74, 68) \
    X(131, set, SetConfig, 74, 68) \
    X(132, get, GetConfig, 81, 124) \
    X(132, set, SetConfig, 81, 124) \
    X(133, get, GetConfig, 82, 68) \
    X(133, set, SetConfig, 82, 68) \
    X(141, set, SetConfig, 8, 100) \
    X(142, get, GetConfig, 34, 2504) \
    X(143, set, SetConfig, 29, 24) \
    X(144, set, DeviceControl, NET_CONTROL_RESTART, 0) \
    X(145, get, GetConfig, 115, 324) \
    X(145, set, SetConfig, 115, 324) \
    X(146, get, GetConfig, 114, 4) \
    X(146, set, SetConfig, 114, 4) \
    X(147, get, GetConfig, 116, 2052) \
    X(148, get, NET_SDK_GetDevConfigV2, 117, 10500) \
    X(149, get, GetConfig, 111, 288) \
    X(149, set, SetConfig, 111, 288) \
    X(150, get, GetConfig, 111, 1640) \
    X(150, set, SetConfig, 111, 1640) \
    X(152, get, GetConfig, 61, 200) \
    X(153, get, GetConfig, 104, 104) \
    X(153, set, SetConfig, 104, 104) \
    X(154, get, GetConfig, 112, 8) \
    X(154, set, SetConfig, 112, 8) \
    X(155, get, GetConfig, 48, 8196) \
    X(156, get, GetConfig, 64, 196) \
    X(157, get, GetConfig, 156, 4) \
    X(168, get, GetConfig, 168, 260) \
    X(168, set, SetConfig, 168, 260) \
    X(169, get, GetConfig, 171, 1280)

#endif /* NETSDK_CODES_H */
