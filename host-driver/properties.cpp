// The system properties as the library's host stand-in keeps them.
//
// The driver links only the library's exported runtime, which has no general
// property reader, so it reads the stand-in's file itself, by the same rules:
// "key=value" lines, blank lines and lines starting with '#' skipped, spaces
// around key and value ignored, a later line for the same key winning. The
// file is <device root>/data/local.prop; the device root comes from where
// the library mapped this driver, so the shipped library (driver at
// /vendor/lib64/egl/) and the test flavour (at ./vendor/lib64/egl/) each
// find the file their own platform layer reads.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host_driver.h"

namespace host_driver {

namespace {

constexpr char kDriverSuffix[] = "/vendor/lib64/egl/libLUMGLESv2_talven.so";
constexpr char kPropertyFile[] = "/data/local.prop";

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The property file's path, or false when the driver was not mapped from
// its fixed path (then there is no device root to go by). A program that
// loaded the driver first as its GLES library (lib/libGLESv2.so.2) sees it
// under that name; then the device root is the one of the two fixed paths,
// the device's and the test flavour's, at which the library found this
// same object.
bool PropertyFilePath(char* path, size_t size) {
  Dl_info info;
  if (dladdr(reinterpret_cast<const void*>(&PropertyFilePath), &info) == 0 || info.dli_fname == nullptr) {
    return false;
  }
  const size_t length = strlen(info.dli_fname);
  const size_t suffix = sizeof kDriverSuffix - 1;
  if (length >= suffix && strcmp(info.dli_fname + length - suffix, kDriverSuffix) == 0) {
    const int n = snprintf(path, size, "%.*s%s", static_cast<int>(length - suffix), info.dli_fname, kPropertyFile);
    return n > 0 && static_cast<size_t>(n) < size;
  }
  void* self = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  if (self == nullptr) return false;
  bool found = false;
  static const char* const kRoots[] = {".", ""};
  for (const char* root : kRoots) {
    char driver[64];
    snprintf(driver, sizeof driver, "%s%s", root, kDriverSuffix);
    void* mapped = dlopen(driver, RTLD_LAZY | RTLD_NOLOAD);
    if (mapped != nullptr) dlclose(mapped);
    if (mapped == self) {
      const int n = snprintf(path, size, "%s%s", root, kPropertyFile);
      found = n > 0 && static_cast<size_t>(n) < size;
      break;
    }
  }
  dlclose(self);
  return found;
}

}  // namespace

bool PropertyGet(const char* key, char* value, unsigned size) {
  char path[4096];
  if (size == 0 || !PropertyFilePath(path, sizeof path)) return false;
  FILE* file = fopen(path, "re");
  if (file == nullptr) return false;
  bool hit = false;
  char line[1024];
  bool skipping = false;  // inside the rest of an overlong line
  while (fgets(line, sizeof line, file) != nullptr) {
    const size_t length = strlen(line);
    const bool whole = length > 0 && line[length - 1] == '\n';
    if (skipping || (!whole && !feof(file))) {
      skipping = !whole;
      continue;
    }
    char* start = line;
    while (IsSpace(*start)) ++start;
    if (*start == '\0' || *start == '#') continue;
    char* equals = strchr(start, '=');
    if (equals == nullptr) continue;
    char* keyEnd = equals;
    while (keyEnd > start && IsSpace(keyEnd[-1])) --keyEnd;
    *keyEnd = '\0';
    if (strcmp(start, key) != 0) continue;
    char* text = equals + 1;
    while (IsSpace(*text)) ++text;
    char* textEnd = text + strlen(text);
    while (textEnd > text && IsSpace(textEnd[-1])) --textEnd;
    *textEnd = '\0';
    snprintf(value, size, "%s", text);
    hit = value[0] != '\0';
  }
  fclose(file);
  return hit;
}

bool PropertyGetBool(const char* key, bool defaultValue) {
  char value[92];
  if (!PropertyGet(key, value, sizeof value)) return defaultValue;
  static const char* const kTrue[] = {"1", "y", "yes", "on", "true"};
  static const char* const kFalse[] = {"0", "n", "no", "off", "false"};
  for (const char* word : kTrue) {
    if (strcmp(value, word) == 0) return true;
  }
  for (const char* word : kFalse) {
    if (strcmp(value, word) == 0) return false;
  }
  return defaultValue;
}

uint32_t PropertyGetUint(const char* key, uint32_t defaultValue) {
  char value[92];
  if (!PropertyGet(key, value, sizeof value)) return defaultValue;
  char* end = nullptr;
  const unsigned long number = strtoul(value, &end, 0);
  return (end != value && *end == '\0') ? static_cast<uint32_t>(number) : defaultValue;
}

}  // namespace host_driver
