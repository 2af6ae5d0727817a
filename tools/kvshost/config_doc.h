// docs/config-records.md as kvshost writes it from the record descriptions.
#pragma once

#include <QString>

namespace kvshost {

// The whole document; `make config-records` writes it, a unit test compares it with the file.
QString ConfigRecordsMarkdown();

}  // namespace kvshost
