/*
 * Turns the values of KHR debug messages into text for people. A caller first asks KhrFieldOf what
 * a field is, then hands a severity's number to KhrSeverityText or an enumeration name to
 * KhrEnumText.
 */
#include "tools/lum-binlog/display.h"

#include <fmt/format.h>

namespace lumlog {

KhrField KhrFieldOf(const KindDef& kind, size_t i) {
  if (kind.name != "KHRDebug" || i >= kind.fields.size()) return KhrField::kNone;
  const std::string& n = kind.fields[i].name;
  if (n == "eKhr Debug Source") return KhrField::kSource;
  if (n == "eKhr Debug Type") return KhrField::kType;
  if (n == "iSeverity") return KhrField::kSeverity;
  return KhrField::kNone;
}

const char* KhrSeverityName(uint64_t value) {
  switch (value) {
    case 0x9146: return "High";
    case 0x9147: return "Medium";
    case 0x9148: return "Low";
    case 0x826B: return "Notification";
    default: return nullptr;
  }
}

std::string KhrSeverityText(uint64_t value) {
  if (const char* name = KhrSeverityName(value)) return name;
  return fmt::format("{:#x}", value);
}

std::string_view KhrEnumText(KhrField field, std::string_view name) {
  const std::string_view prefix = field == KhrField::kSource ? "LumDebugSource"
                                  : field == KhrField::kType  ? "LumDebugType"
                                                              : "";
  // The strict size test leaves a name that is nothing but the prefix whole: "LumDebugType" stays
  // as it is instead of becoming empty.
  if (!prefix.empty() && name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix)
    name.remove_prefix(prefix.size());
  return name;
}

}  // namespace lumlog
