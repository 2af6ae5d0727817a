/* Control interface of the simulated devices behind the stand-in vendor libraries.
 *
 * Plain C so that any host language can drive it. Tests and kvshost use it to read the journal
 * of vendor calls, to make vendor calls fail on purpose, to raise alarms and events on the
 * libraries' own threads and to edit the simulated devices. Every function is thread-safe. */
#ifndef KVS_SIM_CONTROL_H
#define KVS_SIM_CONTROL_H

#if defined(_WIN32)
#  if defined(KVS_BUILDING_SIM)
#    define SIM_API __declspec(dllexport)
#  else
#    define SIM_API __declspec(dllimport)
#  endif
#else
#  define SIM_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Lets every stand-in drop what it holds (sessions, streams, threads: their open counts go back
 * to 0), restores the built-in devices (or the devices file named by KVS_SIM_DEVICES), and clears
 * the journal and the faults. */
SIM_API void Sim_Reset(void);

/* Replaces the device model with the devices of a file (format: docs/simulator.md).
 * 0 on success; -1 when the file cannot be read or has an error (the model is unchanged). */
SIM_API int Sim_LoadDevicesFile(const char* path);

/* The journal: one line per vendor call, in the order the calls returned. */
SIM_API int Sim_JournalCount(void);
/* Copies line `index` (0-based) into buffer, NUL-terminated and cut to size - 1; answers the
 * line's full length, or -1 for an index out of range. */
SIM_API int Sim_JournalLine(int index, char* buffer, int size);
/* All lines, each ended by '\n'; answers the full length (call with size 0 to ask for it). */
SIM_API int Sim_JournalText(char* buffer, int size);
SIM_API void Sim_JournalClear(void);

/* Faults, by operation name as the journal shows it ("Login", "NET_DVR_Login_V30", ...). A faulty
 * call answers `result` without doing its work; where the operation also reports a vendor error
 * code, Sim_FaultError sets the code that the failed call leaves behind. Operations that serve
 * several cases also take faults for one case under "Operation#CASE" (the configuration
 * operations by block number: "SetConfig#92", "GetConfig#17"); a fault of the case comes before
 * one of the operation. */
SIM_API void Sim_FaultNext(const char* operation, long long result);   /* the next call only */
SIM_API void Sim_FaultAlways(const char* operation, long long result); /* every call until cleared */
SIM_API void Sim_FaultCall(const char* operation, int nth, long long result); /* the nth call from now, 1-based */
SIM_API void Sim_FaultError(const char* operation, int vendorError);
SIM_API void Sim_FaultClear(void);
/* A slow vendor call on purpose: the next call of `operation` does its work and is then held
 * before it answers, until Sim_ReleaseHeld (at most 10 s). Sim_WaitHeld waits up to timeoutMs for
 * a call to be held: 1 when one is, else 0. Sim_Reset releases a held call and disarms. */
SIM_API void Sim_HoldNext(const char* operation);
SIM_API int Sim_WaitHeld(int timeoutMs);
SIM_API void Sim_ReleaseHeld(void);

/* Raises an alarm of a device on the library's alarm thread: the stand-in of the device's family
 * reports it to the callback the adapter registered. Answers 0, or -1 when no device has the
 * address or its library has no alarm receiver registered. The meaning of `type` and `state` is
 * the family's own (docs/simulator.md). */
SIM_API int Sim_RaiseAlarm(const char* address, int channel, int type, int state);

/* Sim_RaiseAlarm with the kind of message the alarm travels in, in the numbering of the device's
 * family (docs/simulator.md; for "hc" the command code of the message callback, such as
 * COMM_ALARM 0x1100 or COMM_ALARM_V30 0x4000, or any other code). -1 as kind is the family's
 * usual kind, as Sim_RaiseAlarm uses. Answers 0, or -1 as Sim_RaiseAlarm does, and also when
 * the family does not know the kind or the channel. */
SIM_API int Sim_RaiseAlarmKind(const char* address, int kind, int channel, int type, int state);

/* Waits until every alarm and event raised so far has been delivered (or dropped) by its
 * library's thread. Not to be called from within a callback of a stand-in. */
SIM_API void Sim_WaitRaised(void);

/* Raises a library event with three words (family "kv" or "hc"); 0, or -1 when nobody listens. */
SIM_API int Sim_RaiseEvent(const char* family, int word1, int word2, int word3);

/* Reports a new online state of a device (by address or device id) on its library's thread, to
 * the status callback registered with the library. 0, or -1 when no device has that address or
 * id, or its library has no status callback. */
SIM_API int Sim_RaiseDevStatus(const char* device, int state);

/* Reads or edits one attribute of a device, by address (or device id) and attribute name as in
 * the devices file; attributes with no typed meaning are kept as text for the stand-ins.
 * 0 on success, -1 for an unknown device or a value that does not parse. Reading "user" gives the
 * first account as the devices file writes it ("NAME PASSWORD"); -1 when it has none. */
SIM_API int Sim_DeviceSet(const char* device, const char* attribute, const char* value);
SIM_API int Sim_DeviceGet(const char* device, const char* attribute, char* buffer, int size);
/* The video the simulated cameras stream: frame `index` (0-based) of the built-in clip of that
 * resolution, an H.264 access unit (Annex B). Sets *data and *size and answers 1 for a key frame,
 * 0 for another frame, -1 when there is no such clip or frame. Tests compare a block's payload
 * with it. */
SIM_API int Sim_ClipFrame(int width, int height, int index, const unsigned char** data, int* size);
/* The number of frames of the clip of that resolution (25 a second), or -1 without one. */
SIM_API int Sim_ClipFrames(int width, int height);
/* 1 when the `size` bytes at `data` are exactly that frame, else 0 (also for no such frame). */
SIM_API int Sim_ClipFrameMatches(int width, int height, int index, const unsigned char* data, int size);
/* The address (or, for a device without one, the id) of the index-th device (0-based, in the
 * order of the model) of a family ("kv", "hc"; null or "" for every family), usable as the
 * device argument above. 0, or -1 when there is no such device. */
SIM_API int Sim_DeviceAt(const char* family, int index, char* buffer, int size);

/* The same for a service of the model (by name, e.g. "hs-relay", or by kind, e.g. "relay"):
 * address, port, reachable, user (adds an account "NAME PASSWORD"), users (= none) and the
 * service's own attributes (docs/simulator.md). Reading "user" gives the first account ("NAME
 * PASSWORD"); -1 when it has none. */
SIM_API int Sim_ServiceSet(const char* service, const char* attribute, const char* value);
SIM_API int Sim_ServiceGet(const char* service, const char* attribute, char* buffer, int size);

/* A device's configuration block (by address or device id) as its library keeps it: what a read
 * of that block and channel would answer, without a journal line or a fault. Get copies at most
 * size bytes and answers the block's byte count; Set replaces the block (size 0: its whole size)
 * and answers 0. Both answer -1 for an unknown device, a block the device does not hold or a
 * channel it does not offer. */
SIM_API int Sim_ConfigBlockGet(const char* device, int block, int channel, void* buffer, int size);
SIM_API int Sim_ConfigBlockSet(const char* device, int block, int channel, const void* data, int size);

/* Out-records larger than the adapters declare them. While on (non-zero), every stand-in call
 * that fills a fixed-size record for its caller through a bare pointer (a login's device
 * information, a cruise route, a found file, a device kind record, a channel block, the relay
 * and cloud services' address and server texts, a page of cloud devices) writes the
 * record as usual and then as many bytes again of 0xA5 right after it: a vendor record of twice
 * the size the adapter declared. Off after Sim_Reset. */
SIM_API void Sim_OversizeOutRecords(int on);

/* Number of objects of a kind the stand-ins hold open ("NetSdkModule.login",
 * "NetSdkModule.stream", "HCNetSDK.login", ...): what a test checks for leaks. */
SIM_API int Sim_OpenCount(const char* kind);
/* Sum over every kind: 0 when nothing at all is left open. */
SIM_API int Sim_OpenTotal(void);

/* What a recording holds, as the stand-in of the device's family serves it (what a download of
 * it writes): copies up to `size` bytes from byte `offset` of the recording named `name` of a device
 * (by address or id) into buffer. Answers the number of bytes copied (0 at or past its end), or -1
 * for an unknown device or recording, a negative offset or size, or a family whose stand-in is not
 * loaded. The recording's size is its "size" in the record list. */
SIM_API long long Sim_RecordingContent(const char* device, const char* name, long long offset,
                                       unsigned char* buffer, long long size);

/* Hostile mode: the stand-ins behave as badly as the real libraries may (docs/simulator.md,
 * "Hostile mode"), each behaviour chosen by its flag, every random choice drawn from one sequence
 * derived from the seed. Sim_Hostile(seed, flags) sets it for the process until the next call or
 * Sim_Reset; Sim_Reset goes back to the run's setting from the environment variable
 * KVS_SIM_HOSTILE ("SEED" for every behaviour, "SEED:FLAGS"; unset: off). Flags 0: off. */
#define SIM_HOSTILE_DELAYS       0x01 /* random delays on vendor calls and before callbacks */
#define SIM_HOSTILE_EARLY        0x02 /* first blocks, header, progress before the opening call returns */
#define SIM_HOSTILE_REUSE        0x04 /* handle numbers reused at once after a close, lowest free first */
#define SIM_HOSTILE_RELAY_WINDOW 0x08 /* the relay's new services take a real connect window */
#define SIM_HOSTILE_CLEANUP      0x10 /* a library clean-up fails now and then and keeps delivering */
#define SIM_HOSTILE_IN_FLIGHT    0x20 /* a stop meets a block in flight on the library's thread */
#define SIM_HOSTILE_ALL          0x3f
SIM_API void Sim_Hostile(unsigned int seed, int flags);
SIM_API int Sim_HostileFlags(void);
SIM_API unsigned int Sim_HostileSeed(void);

#ifdef __cplusplus
}
#endif

#endif /* KVS_SIM_CONTROL_H */
