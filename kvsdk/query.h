// Record query: the paging of FindFile and the turning of the library's file entries into the
// host's RecordFileInfo, as functions the query thread runs (and tests drive with their own
// FindFile).
#pragma once

#include <cstdint>

#include "contract/kvs_contract.h"
#include "kvsdk/vendor/netsdk_module.h"
#include "kvsdk/vendor/netsdk_types.h"

namespace kvsdk {

// Entries per FindFile page, the page buffer's size in bytes, and the wait of each page.
constexpr int kFindFilePageEntries = 64;
constexpr int kFindFilePageBytes = kFindFilePageEntries * static_cast<int>(sizeof(NetRecordFile));
static_assert(kFindFilePageBytes == 11776, "a FindFile page holds 64 entries of 184 bytes");
constexpr int kFindFileWaitMs = 5000;

// FindFile's shape, so that the paging runs over the library or over a test's pages.
using FindFileFn = int(KVS_STDCALL*)(int loginHandle, const NetFileCondition* condition,
                                     NetRecordFile* files, int bufferSize, int* count, int waitMs);

// Asked between pages: true ends the paging with what was gathered so far.
using StopRequestedFn = bool (*)();

// The capacity a query asks for, with a value of 0 or less taken as 0.
int QueryCapacity(const RecordQuery& query);

// The condition of the first page: channel, record type and extra selector of the query, its
// start and end as local date-times, every other byte zero.
NetFileCondition FirstPageCondition(const RecordQuery& query);

// The host record of one file: the query's tag, the high-type mark and the record type, the
// file's channel byte, the two times, the file name's 108 bytes and the size; every other byte 0.
void FillRecordFileInfo(const RecordQuery& query, const NetRecordFile& file, uint32_t start,
                        uint32_t end, RecordFileInfo* record);

// Takes the entries of one page in order while `next` is below capacity: every entry sets
// *lastEnd to its end time; an entry is written at results[next] (and next advances) when it
// ends after the query's start on the day it starts, or when it runs past midnight (then with
// the query's end as its end). Answers the next result index.
int ProcessRecordPage(const RecordQuery& query, const NetRecordFile* page, int entries,
                      RecordFileInfo* results, int capacity, int next, uint64_t* lastEnd);

// Pages through FindFile for the query into results (room for capacity entries; page is a
// buffer of kFindFilePageEntries entries). Answers the fill count: -1 when the first page
// failed, else the number of results written (never more than capacity).
int RunRecordSearch(const RecordQuery& query, FindFileFn findFile, NetRecordFile* page,
                    RecordFileInfo* results, int capacity, StopRequestedFn stopRequested);

}  // namespace kvsdk
