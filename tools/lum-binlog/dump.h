// dump: the items of a log as lines for a person.
#pragma once

#include <string>
#include <vector>

#include "tools/lum-binlog/output.h"

namespace lumlog {

// dump: one line per item; elements indented under their array field.
void DumpItem(Output& out, const Item& item);

}  // namespace lumlog
