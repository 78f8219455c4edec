// csv: one kind of a log's records as a CSV table.
#pragma once

#include <string>
#include <vector>

#include "tools/lum-binlog/output.h"

namespace lumlog {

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
  // The first header line written, and the last.
  const std::string& firstHeader() const { return first_; }
  const std::string& header() const { return header_; }
  // Cells before every row (each followed by a comma), and their names
  // before the header's: the log's file of a table of many logs.
  void Prefix(std::string header, std::string row) {
    headerPrefix_ = std::move(header);
    rowPrefix_ = std::move(row);
  }

 private:
  void Header(Output& out, const KindDef& k);
  void Row(Output& out, const Record& rec, const Record* parent);
  void Visit(Output& out, const Record& rec, const Record* parent);
  bool Matches(const KindDef* kind);
  std::string kind_;
  const KindDef* headerKind_ = nullptr;  // the kind of the rows so far
  bool headerElement_ = false;
  std::string header_;  // the header line written last
  std::string headerPrefix_, rowPrefix_;
  std::string first_;
  struct Match {
    const KindDef* kind = nullptr;
    bool match = false;
  };
  std::vector<Match> matches_ = std::vector<Match>(256);  // by kind id
  bool found_ = false;
};

}  // namespace lumlog
