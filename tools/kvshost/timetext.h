// Times as kvshost reads and shows them. The interface carries seconds since 1970 UTC; people
// read and write local time in ISO 8601.
#pragma once

#include <QString>
#include <optional>

namespace kvshost {

// "2026-12-01T08:00:00", "2026-12-01 08:00", "2026-12-01" (midnight), local time unless the
// text carries "Z" or an offset; or a plain number of seconds since 1970.
std::optional<qint64> ParseTime(const QString& text);

// Local time: "2026-12-01T08:00:00".
QString LocalTimeText(qint64 seconds);
// Local time with its offset, for scripts: "2026-12-01T08:00:00+08:00".
QString IsoTimeText(qint64 seconds);

}  // namespace kvshost
