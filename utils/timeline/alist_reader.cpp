// The incremental JSON reader: the repairs, then basic_parser driving the
// builder; and the reader's messages.
#include <algorithm>
#include <boost/json/basic_parser_impl.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <memory>
#include <string>

#include "timeline.hpp"
#include "timeline/builder.hpp"
#include "timeline/parse_options.hpp"
#include "timeline/reader.hpp"
#include "timeline/repairs.hpp"

namespace tagspan {

namespace json = boost::json;

namespace {

std::string reader_error(boost::system::error_code ec, std::size_t offset) {
  std::string at = " at byte " + std::to_string(offset);
  if (ec == json::error::too_deep) {
    return "fossil's answer nests arrays or objects more than " +
           std::to_string(detail::kMaxDepth) + " levels deep" + at;
  }
  if (ec == json::error::exponent_overflow) {
    // basic_parser keeps a number's exponent in an int and has no way to
    // pass a larger one on; no fossil writes one.
    return "fossil's answer holds a number whose exponent is beyond "
           "2147483647, which the JSON reader cannot read" +
           at;
  }
  return "fossil's answer is not valid JSON: " + ec.message() + at;
}

// How much of the start of the answer a message at byte 0 quotes.
constexpr std::size_t kQuoted = 60;

// How much of what follows a first document is kept to be read: fossil's
// error documents after its answer take a few hundred bytes each.
constexpr std::size_t kTrailingKept = 65536;

// The first JSON document of `text`; null when it holds none whole.
std::shared_ptr<const Document> first_document(std::string_view text) {
  try {
    return std::make_shared<const Document>(to_alist(text));
  } catch (const SeveralDocuments& several) {
    return several.first();
  } catch (const Failure&) {
    return nullptr;
  }
}

}  // namespace

// The reader's private side: the repairs, the parser, what a message quotes.
class detail::ReaderImpl {
 public:
  explicit ReaderImpl(ConvertOptions options)
      : repairs_(options.fossil_said),
        parser_(detail::reader_parse_options(), options) {}

  void feed(std::string_view chunk) {
    if (!saw_text_) {
      saw_text_ = chunk.find_first_not_of(" \t\r\n") != std::string_view::npos;
    }
    if (head_.size() <= kQuoted) {
      head_.append(chunk.substr(0, kQuoted + 1 - head_.size()));
    }
    offset_ += chunk.size();
    write(repairs_.take(chunk));
  }

  bool saw_text() const { return saw_text_; }

  Document finish() {
    if (!saw_text_) throw Failure("fossil printed no JSON");
    write(repairs_.take({}, true));
    if (first_ != nullptr) throw_several();
    boost::system::error_code ec;
    parser_.write_some(false, nullptr, 0, ec);
    if (ec == json::error::incomplete) {
      throw Failure(
          "fossil's answer is cut short: the JSON document ends "
          "unfinished after " +
          std::to_string(offset_) + " bytes");
    }
    if (ec) throw Failure(reader_error(ec, offset_) + quoted_start(offset_));
    return parser_.handler().take();
  }

 private:
  void write(std::string_view text) {
    if (text.empty()) return;
    if (first_ != nullptr) return keep_trailing(text);
    boost::system::error_code ec;
    std::size_t used = parser_.write_some(true, text.data(), text.size(), ec);
    std::size_t at = repairs_.offset_of(used);
    if (ec) throw Failure(reader_error(ec, at) + quoted_start(at));
    if (used < text.size()) {
      // What follows is read once it has all come: fossil may add its error
      // documents to a whole answer.
      first_ = std::make_shared<const Document>(parser_.handler().take());
      several_message_ =
          "fossil's answer holds more than one JSON document: more text "
          "follows the first at byte " +
          std::to_string(at);
      keep_trailing(text.substr(used));
    }
  }

  void keep_trailing(std::string_view text) {
    trailing_.append(text.substr(0, kTrailingKept - trailing_.size()));
    if (trailing_.size() >= kTrailingKept) throw_several();
  }

  [[noreturn]] void throw_several() {
    throw SeveralDocuments(several_message_, first_, first_document(trailing_));
  }

  // For a failure at byte 0, the answer's first line quoted, cut short but
  // not inside a character.
  std::string quoted_start(std::size_t at) const {
    if (at != 0) return "";
    std::string_view head = head_;
    std::string_view line = head.substr(0, head.find('\n'));
    std::size_t shown = std::min(line.size(), kQuoted);
    for (int i = 0; i < 3 && shown < line.size() &&
                    (static_cast<unsigned char>(line[shown]) & 0xc0) == 0x80;
         ++i) {
      --shown;
    }
    bool newline = shown < head.size() && head[shown] == '\n';
    bool more = offset_ > shown + (newline ? 1 : 0);
    return ", where it begins \"" + std::string(line.substr(0, shown)) +
           (more ? "...\"" : "\"");
  }

  bool saw_text_ = false;
  std::size_t offset_ = 0;  // the bytes fed
  std::string head_;        // the first bytes of the answer, for messages
  detail::Repairs repairs_;
  json::basic_parser<detail::Builder> parser_;
  // Once the first document is whole and more text follows: the document,
  // the message that says where, and what follows, up to kTrailingKept.
  std::shared_ptr<const Document> first_;
  std::string several_message_;
  std::string trailing_;
};

AlistReader::AlistReader(ConvertOptions options)
    : impl_(std::make_unique<detail::ReaderImpl>(options)) {}

AlistReader::~AlistReader() = default;

void AlistReader::feed(std::string_view chunk) {
  impl_->feed(chunk);
}

bool AlistReader::saw_text() const {
  return impl_->saw_text();
}

Document AlistReader::finish() {
  return impl_->finish();
}

Document to_alist(std::string_view json, ConvertOptions options) {
  AlistReader reader(options);
  reader.feed(json);
  return reader.finish();
}

}  // namespace tagspan
