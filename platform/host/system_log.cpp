// Host stand-in of the Android system log: one readable line per call on
// standard error, "P/tag: text", where P is the priority letter.
#include "platform/system_log.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

namespace lum_platform {

namespace {

// The device log keeps about 4 KB of payload per entry; lines longer than
// this buffer are cut here likewise.
constexpr size_t kLineBytes = 4096;

char PriorityLetter(int priority) {
  switch (priority) {
    case kLogVerbose: return 'V';
    case kLogDebug: return 'D';
    case kLogInfo: return 'I';
    case kLogWarn: return 'W';
    case kLogError: return 'E';
    case kLogFatal: return 'F';
    default: return '?';
  }
}

// Appends as much of `text` as fits before `end`; returns the new cursor.
char* Append(char* cursor, const char* end, const char* text) {
  size_t room = static_cast<size_t>(end - cursor);
  size_t length = strnlen(text, room);
  memcpy(cursor, text, length);
  return cursor + length;
}

}  // namespace

void LogWrite(int priority, const char* tag, const char* text) {
  // The whole line goes out in one write(2), so lines of concurrent threads
  // and processes sharing the descriptor never interleave.
  char line[kLineBytes];
  char* const last = line + sizeof line - 1;  // kept for the newline
  char* cursor = line;
  *cursor++ = PriorityLetter(priority);
  *cursor++ = '/';
  cursor = Append(cursor, last, tag != nullptr ? tag : "");
  cursor = Append(cursor, last, ": ");
  cursor = Append(cursor, last, text != nullptr ? text : "(null)");
  *cursor++ = '\n';

  const size_t length = static_cast<size_t>(cursor - line);
  while (write(STDERR_FILENO, line, length) < 0 && errno == EINTR) {
  }
}

}  // namespace lum_platform
