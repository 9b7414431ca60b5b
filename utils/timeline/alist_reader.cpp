// The incremental JSON reader: basic_parser driving the builder, and the
// reader's error messages.
#include <boost/json/basic_parser_impl.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <string>

#include "timeline.hpp"
#include "timeline/builder.hpp"
#include "timeline/control_bytes.hpp"
#include "timeline/parse_options.hpp"
#include "timeline/preamble.hpp"
#include "timeline/reader.hpp"
#include "timeline/surrogates.hpp"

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
  AlistReader reader;
  try {
    reader.feed(text);
    return std::make_shared<const Document>(reader.finish());
  } catch (const SeveralDocuments& several) {
    return several.first();
  } catch (const Failure&) {
    return nullptr;
  }
}

}  // namespace

// The reader's private side: the parser, and the mending and escaping of
// what fossil writes on its way in.
class detail::ReaderImpl {
 public:
  explicit ReaderImpl(ConvertOptions options)
      : fossil_said_(options.fossil_said),
        parser_(detail::reader_parse_options(), options) {}

  std::size_t write(bool more, const char* data, std::size_t size,
                    boost::system::error_code& ec) {
    return parser_.write_some(more, data, size, ec);
  }

  // The document built; the reader is spent after.
  Document take() { return parser_.handler().take(); }

  detail::ControlBytes& control_bytes() { return control_bytes_; }
  detail::Surrogates& surrogates() { return surrogates_; }
  detail::Preamble& preamble() { return preamble_; }
  std::string& head() { return head_; }
  void (*fossil_said() const)(std::string_view) { return fossil_said_; }

  // Once the first document is whole and more text follows: the document,
  // the message that says where, and what follows, up to kTrailingKept.
  std::shared_ptr<const Document> first;
  std::string several_message;
  std::string trailing;

 private:
  void (*fossil_said_)(std::string_view);
  std::string head_;  // the first bytes of the answer, for messages
  detail::Preamble preamble_;
  detail::Surrogates surrogates_;
  detail::ControlBytes control_bytes_;
  json::basic_parser<detail::Builder> parser_;
};

AlistReader::AlistReader(ConvertOptions options)
    : impl_(std::make_unique<detail::ReaderImpl>(options)) {}

AlistReader::~AlistReader() = default;

bool AlistReader::saw_text() const {
  return saw_text_;
}

void AlistReader::feed(std::string_view chunk) {
  if (!saw_text_) {
    saw_text_ = chunk.find_first_not_of(" \t\r\n") != std::string_view::npos;
  }
  std::string& head = impl_->head();
  if (head.size() <= kQuoted) {
    head.append(chunk.substr(0, kQuoted + 1 - head.size()));
  }
  std::size_t start = offset_;
  offset_ += chunk.size();
  pass(impl_->preamble().take(chunk, start));
}

void AlistReader::pass(const detail::PreamblePart& part) {
  if (!part.lines.empty() && impl_->fossil_said() != nullptr) {
    impl_->fossil_said()(part.lines);
  }
  if (part.text.empty()) return;
  detail::Surrogates& surrogates = impl_->surrogates();
  std::string_view mended = surrogates.mend(part.text);
  write(mended, part.start - surrogates.carried());
}

void AlistReader::write(std::string_view mended, std::size_t start) {
  detail::ControlBytes& control_bytes = impl_->control_bytes();
  std::string_view text = control_bytes.escape(mended);
  if (impl_->first != nullptr) {
    keep_trailing(text);
    return;
  }
  boost::system::error_code ec;
  std::size_t used = impl_->write(true, text.data(), text.size(), ec);
  // Messages count the bytes fossil wrote, not the escapes put in for it.
  std::size_t at = start + control_bytes.original_offset(used);
  if (ec) throw Failure(reader_error(ec, at) + quoted_start(at));
  if (used < text.size()) {
    // What follows is read once it has all come: fossil may add its error
    // documents to a whole answer.
    impl_->first = std::make_shared<const Document>(impl_->take());
    impl_->several_message =
        "fossil's answer holds more than one JSON document: more text "
        "follows the first at byte " +
        std::to_string(at);
    keep_trailing(text.substr(used));
  }
}

void AlistReader::keep_trailing(std::string_view text) {
  std::string& trailing = impl_->trailing;
  trailing.append(text.substr(0, kTrailingKept - trailing.size()));
  if (trailing.size() >= kTrailingKept) throw_several();
}

void AlistReader::throw_several() {
  throw SeveralDocuments(impl_->several_message, impl_->first,
                         first_document(impl_->trailing));
}

std::string AlistReader::quoted_start(std::size_t at) const {
  if (at != 0) return "";
  // Its first line, cut short, and not inside a character.
  std::string_view head = impl_->head();
  std::string_view line = head.substr(0, head.find('\n'));
  std::string_view shown = line.substr(0, kQuoted);
  while (!shown.empty() && shown.size() < line.size() &&
         (static_cast<unsigned char>(line[shown.size()]) & 0xc0) == 0x80 &&
         line.size() - shown.size() < 4) {
    shown.remove_suffix(1);
  }
  std::size_t newline =
      shown.size() < head.size() && head[shown.size()] == '\n';
  bool more = offset_ > shown.size() + newline;
  return ", where it begins \"" + std::string(shown) + (more ? "...\"" : "\"");
}

Document AlistReader::finish() {
  if (!saw_text_) throw Failure("fossil printed no JSON");
  pass(impl_->preamble().finish());
  std::string_view rest = impl_->surrogates().flush();
  if (!rest.empty()) write(rest, offset_ - rest.size());
  if (impl_->first != nullptr) throw_several();
  boost::system::error_code ec;
  impl_->write(false, nullptr, 0, ec);
  if (ec == json::error::incomplete) {
    throw Failure(
        "fossil's answer is cut short: the JSON document ends "
        "unfinished after " +
        std::to_string(offset_) + " bytes");
  }
  if (ec) throw Failure(reader_error(ec, offset_) + quoted_start(offset_));
  return impl_->take();
}

Document to_alist(std::string_view json, ConvertOptions options) {
  AlistReader reader(options);
  reader.feed(json);
  return reader.finish();
}

}  // namespace tagspan
