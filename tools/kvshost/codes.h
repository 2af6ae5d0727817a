// Names of the contract's codes, as kvshost prints them: error codes with their meaning, device
// kinds, message codes and record types.
#pragma once

#include <QString>

namespace kvshost {

enum class Family;

// Meaning of a code written to the error argument of Kvs_LoginDevice / Kvs_StartRealPlay.
// A code the contract does not list is the vendor library's own, passed on unchanged.
QString ErrorMeaning(int code);

// "NVR", "IP camera", ...; "kind N" for a code the contract does not list.
QString DeviceKindName(int kind);

// "motion", "video loss", ...; "vendor class N" for the kvsdk-only codes without a meaning.
QString MessageCodeName(int code);

// The record type of a RecordFileInfo entry: kvsdk repeats the query's type (all, alarm,
// motion, scheduled, manual, 10 and up), hcsdk reports the file's own (scheduled, alarm,
// motion, manual, other): the same number means different things.
QString FileRecordTypeName(Family family, int type);

// The record types a query can ask for, by name: "all", "alarm", "motion", "scheduled",
// "manual", or a number. False for a text that is neither.
bool ParseQueryRecordType(const QString& text, int& type);
QString QueryRecordTypeNames();

}  // namespace kvshost
