// The text outputs of lum-binlog: dump lines, JSON Lines and CSV tables,
// written through one buffered sink.
#pragma once

#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tools/lum-binlog/reader/binlog_reader.h"

namespace lumlog {

// A buffered writer to a stdio stream; remembers a failed write.
class Output {
 public:
  explicit Output(FILE* f) : f_(f) {}
  ~Output() { Flush(); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  fmt::memory_buffer& buf() { return buf_; }
  void Append(std::string_view s) { buf_.append(s.data(), s.data() + s.size()); }
  void Put(char c) { buf_.push_back(c); }
  void Number(uint64_t v) {
    fmt::format_int f(v);
    buf_.append(f.data(), f.data() + f.size());
  }
  void Hex(uint64_t v);
  // Sends the buffer on once it holds enough to be worth a write.
  void MaybeFlush() {
    if (buf_.size() >= (256u << 10)) Flush();
  }
  void Flush();
  bool ok() const { return ok_; }

 private:
  FILE* f_;
  fmt::memory_buffer buf_;
  bool ok_ = true;
};

// For a person: s as Visible() shows it, without quotes (names) or quoted
// with C-style escapes (texts).
void AppendShown(Output& out, std::string_view s, char quote = 0);
void AppendEscaped(Output& out, std::string_view s);
// For machines, always valid UTF-8: a JSON string, or the text alone. A
// byte that is not part of valid UTF-8 becomes the private-use character
// U+10FF00 plus the byte's value; a character of that range in the text
// goes out as its four bytes in the same form, so the bytes always come back.
void AppendJsonString(Output& out, std::string_view s);
void AppendUtf8(Output& out, std::string_view s);

// One value as a person reads it: enumeration names, hex addresses, quoted
// texts; arrays as their element count.
void AppendValue(Output& out, const FieldDef& field, const Value& value, const Record& rec);

// dump: one line per item; elements indented under their array field.
void DumpItem(Output& out, const Item& item);

// json: one object per line, with "type" in every object.
class JsonWriter {
 public:
  void Write(Output& out, const Item& item);

 private:
  void WriteRecord(Output& out, const Record& rec, bool element, bool grouped);
  struct Keys {
    const KindDef* kind = nullptr;
    std::string head;               // "kind":"...","offset":
    std::vector<std::string> keys;  // "key": for each field
  };
  const Keys& KeysFor(const KindDef* kind);
  // The value's name as a JSON string, or null when it has none.
  const std::string* EnumJson(const FieldDef& field, uint64_t v);
  std::vector<Keys> cache_ = std::vector<Keys>(256);  // by kind id
  struct EnumNames {
    const EnumDef* def = nullptr;
    std::vector<std::string> json;
  };
  std::vector<EnumNames> enums_ = std::vector<EnumNames>(256);  // by enumeration id
};

// csv --kind: one table; elements of the kind anywhere get rows too, with
// the offset of the record that holds them. When the columns change (the
// kind defined again with other fields, or named later by an element array),
// an empty line ends the table and a new header starts the next one, so that
// every table keeps one width.
class CsvWriter {
 public:
  explicit CsvWriter(std::string kind) : kind_(std::move(kind)) {}
  void Write(Output& out, const Item& item);
  bool found() const { return found_; }

 private:
  void Header(Output& out, const KindDef& k);
  void Row(Output& out, const Record& rec, const Record* parent);
  void Visit(Output& out, const Record& rec, const Record* parent);
  bool Matches(const KindDef* kind);
  void AppendCell(Output& out, std::string_view s);
  std::string kind_;
  const KindDef* headerKind_ = nullptr;  // the kind of the rows so far
  bool headerElement_ = false;
  std::string header_;  // the header line written last
  struct Match {
    const KindDef* kind = nullptr;
    bool match = false;
  };
  std::vector<Match> matches_ = std::vector<Match>(256);  // by kind id
  bool found_ = false;
};

}  // namespace lumlog
