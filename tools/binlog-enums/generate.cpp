// Writes include/lum_bin_log_enums.h, the public enums of the binary log's
// enumerations, from binlog/schema.h (the one place their names and numbers
// live). tools/update-binlog-enums runs it; a test holds the checked-in
// header to its output, and schema.h checks each row at compile time.
//
// An enumerator is its type's prefix followed by the log's value name with
// spaces and dashes taken out and each word capitalised, as schema.h's
// check spells it.
#define LUM_BINLOG_ENUMS_GENERATOR 1
#include <cstdio>
#include <string>

#include "binlog/schema.h"

namespace {

struct PublicEnum {
  LumBinLog::StructIndex index;
  const char* macro;   // of the row list: LUM_BIN_LOG_<macro>_VALUES
  const char* type;    // null: declared elsewhere, from the rows
  const char* prefix;  // of every enumerator
  const char* use;     // where a driver passes the numbers
};

// The C++ names of the enumerations; the values come from the schema.
constexpr PublicEnum kPublic[] = {
    {LumBinLog::StructIndexFlushReason, "FLUSH_REASON", "LumFlushReason", "LumFlushReason", "LumBinLog::Flush"},
    {LumBinLog::StructIndexRenderMode, "RENDER_MODE", "LumRenderMode", "LumRenderMode",
     "LumBinLog::BucketProcessingStart's renderMode"},
    {LumBinLog::StructIndexRenderModeReason, "RENDER_MODE_REASON", "LumRenderModeReason", "LumRenderModeReason",
     "LumBinLog::BucketProcessingStart's renderModeReason"},
    {LumBinLog::StructIndexGraphicsMemoryType, "GRAPHICS_MEMORY_TYPE", "LumGraphicsMemoryType", "LumGraphicsMemoryType",
     "LumResource::gfxMemType"},
    {LumBinLog::StructIndexKhrDebugSource, "KHR_DEBUG_SOURCE", nullptr, "", "LumKhrDebugSource (lum_khr_debug.h)"},
    {LumBinLog::StructIndexKhrDebugType, "KHR_DEBUG_TYPE", nullptr, "", "LumKhrDebugType (lum_khr_debug.h)"},
    {LumBinLog::StructIndexBucketEndReason, "BUCKET_END_REASON", "LumBucketEndReason", "LumBucketEndReason",
     "LumBinLog::NextBucketEndReason"},
    {LumBinLog::StructIndexBltLibEngine, "BLT_LIB_ENGINE", "BltLibEngine", "BltLibEngine", "LumBinLog::Clear"},
};
static_assert(sizeof(kPublic) / sizeof(kPublic[0]) == LumBinLog::StructIndexCount - LumBinLog::StructIndexFlushReason,
              "every enumeration of the schema");

std::string Enumerator(const char* prefix, const char* name) {
  std::string out = prefix;
  bool wordStart = true;
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c == ' ' || *c == '-') {
      wordStart = true;
      continue;
    }
    out += wordStart && *c >= 'a' && *c <= 'z' ? static_cast<char>(*c - 'a' + 'A') : *c;
    wordStart = false;
  }
  return out;
}

}  // namespace

int main() {
  printf(
      "// Numbers of the binary log's enumerations, for the values a driver passes\n"
      "// to LumBinLog and reads back from lum-binlog (\"Flush Reason=Swap\" is\n"
      "// LumFlushReasonSwap, 1).\n"
      "//\n"
      "// Generated from binlog/schema.h, the one place the names and numbers live,\n"
      "// by tools/update-binlog-enums: do not edit. The library's build checks every\n"
      "// row against the schema. An enumerator is its type's prefix and the log's\n"
      "// name with spaces and dashes taken out, each word capitalised; the log's\n"
      "// name is in the comment where it differs.\n"
      "#pragma once\n"
      "\n"
      "#include <cstdint>\n"
      "\n"
      "// A row: X(enumerator, number).\n"
      "#define LUM_BIN_LOG_ENUMERATOR(name, number) name = number,\n");
  for (const PublicEnum& e : kPublic) {
    const lum_binlog::EnumSchema& schema = lum_binlog::kEnums[e.index - LumBinLog::StructIndexFlushReason];
    printf("\n// \"%s\": %s.\n", schema.name, e.use);
    printf("#define LUM_BIN_LOG_%s_VALUES(X)", e.macro);
    for (uint32_t i = 0; i < schema.count; ++i) {
      const std::string name = Enumerator(e.prefix, schema.values[i]);
      printf(" \\\n  X(%s, %u)", name.c_str(), i);
      if (name.substr(std::string(e.prefix).size()) != schema.values[i]) printf("  /* \"%s\" */", schema.values[i]);
    }
    printf("\n#define LUM_BIN_LOG_%s_COUNT %u\n", e.macro, schema.count);
    if (e.type != nullptr) {
      printf("enum %s : uint32_t {\n  LUM_BIN_LOG_%s_VALUES(LUM_BIN_LOG_ENUMERATOR)\n  %sCount = %u,\n};\n", e.type,
             e.macro, e.prefix, schema.count);
    }
  }
  return ferror(stdout) ? 1 : 0;
}
