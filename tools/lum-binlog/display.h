// How a person sees the values of KHR debug messages, the same in dump,
// stats, top, diff and the report: sources and types by the enumeration's
// names without their common prefix ("Api", "Error"), severities by their GL
// names ("High"). The machine outputs (json, csv) keep the file's own values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tools/lum-binlog/reader/binlog_reader.h"

namespace lumlog {

enum class KhrField { kNone, kSource, kType, kSeverity };

// Which KHR field, if any, field `i` of `kind` is: found by the names the
// file gives the kind ("KHRDebug") and its fields.
KhrField KhrFieldOf(const KindDef& kind, size_t i);

// "High", "Medium", "Low", "Notification", or null for another value.
const char* KhrSeverityName(uint64_t value);
// The severity as shown: its GL name, or the number in hex.
std::string KhrSeverityText(uint64_t value);
// A source's or a type's enumeration name as shown: "LumDebugSourceApi" is
// "Api", "LumDebugTypeError" is "Error"; other names stay as they are.
std::string_view KhrEnumText(KhrField field, std::string_view name);

}  // namespace lumlog
