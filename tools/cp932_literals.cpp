// Rewrites a UTF-8 C++ source so that every narrow string and character
// literal holding non-ASCII text spells its CP932 bytes as octal escapes.
//
// The client's sources are compiled by GCC with -fexec-charset=CP932, which
// converts literals through the C library's iconv. Clang has no such option,
// so sanitizer and fuzzing builds compile the rewritten copy instead. The
// conversion below goes through the same iconv with the same names, so the
// bytes match GCC's exactly; anything iconv cannot convert stops the build,
// as it stops GCC.
//
// Comments, prefixed literals (u8, u, U, L) and ASCII text are copied as they
// are. Three-digit octal escapes are used because they end by themselves: a
// hexadecimal escape would swallow a following digit or letter.
//
// Usage: cp932_literals INPUT OUTPUT
#include <iconv.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace {

bool IsIdentifierChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The identifier standing directly before position `at`.
std::string PrecedingWord(const std::string& text, std::size_t at) {
  std::size_t start = at;
  while (start > 0 && IsIdentifierChar(text[start - 1])) --start;
  return text.substr(start, at - start);
}

std::string ToCp932(const std::string& utf8) {
  iconv_t converter = iconv_open("CP932", "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv has no CP932");
  std::string out(utf8.size() * 2 + 4, '\0');
  char* in_ptr = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* out_ptr = out.data();
  std::size_t out_left = out.size();
  const std::size_t result = iconv(converter, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(converter);
  if (result == static_cast<std::size_t>(-1) || in_left != 0) {
    throw std::runtime_error("cannot convert to CP932: " + utf8);
  }
  out.resize(out.size() - out_left);
  return out;
}

std::string OctalEscapes(const std::string& bytes) {
  std::string out;
  for (const unsigned char byte : bytes) {
    char escape[5];
    std::snprintf(escape, sizeof escape, "\\%03o", byte);
    out += escape;
  }
  return out;
}

class Rewriter {
 public:
  explicit Rewriter(const std::string& text) : text_(text) {}

  std::string Run() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      const char next = at_ + 1 < text_.size() ? text_[at_ + 1] : '\0';
      if (c == '/' && next == '/') {
        CopyUntil("\n");
      } else if (c == '/' && next == '*') {
        CopyUntil("*/");
      } else if (c == '"' || (c == '\'' && !IsDigitSeparator())) {
        Literal(c);
      } else {
        out_ += c;
        ++at_;
      }
    }
    return out_;
  }

 private:
  // A quote inside a number such as 1'000 separates digits.
  bool IsDigitSeparator() const {
    const std::string word = PrecedingWord(text_, at_);
    return !word.empty() && word != "u8" && word != "u" && word != "U" && word != "L";
  }

  void CopyUntil(const std::string& end) {
    const std::size_t found = text_.find(end, at_ + 2);
    const std::size_t stop = found == std::string::npos ? text_.size() : found + end.size();
    out_.append(text_, at_, stop - at_);
    at_ = stop;
  }

  void Literal(char quote) {
    const std::string prefix = PrecedingWord(text_, at_);
    const bool raw = prefix == "R" || prefix == "u8R" || prefix == "uR" || prefix == "UR" || prefix == "LR";
    if (raw && quote == '"') return RawLiteral(prefix);
    const bool narrow = prefix != "u8" && prefix != "u" && prefix != "U" && prefix != "L";
    out_ += quote;
    ++at_;
    std::string pending;  // a run of non-ASCII bytes not yet written
    while (at_ < text_.size() && text_[at_] != quote && text_[at_] != '\n') {
      const char c = text_[at_];
      if (static_cast<unsigned char>(c) >= 0x80 && narrow) {
        pending += c;
        ++at_;
        continue;
      }
      Flush(pending);
      if (c == '\\' && at_ + 1 < text_.size()) {
        out_.append(text_, at_, 2);
        at_ += 2;
        continue;
      }
      out_ += c;
      ++at_;
    }
    Flush(pending);
    if (at_ < text_.size()) out_ += text_[at_++];
  }

  void Flush(std::string& pending) {
    if (pending.empty()) return;
    out_ += OctalEscapes(ToCp932(pending));
    pending.clear();
  }

  // Raw literals are copied; non-ASCII text in a narrow one would need a
  // conversion this tool does not make, so it is refused.
  void RawLiteral(const std::string& prefix) {
    const std::size_t open = text_.find('(', at_);
    if (open == std::string::npos) throw std::runtime_error("unterminated raw literal");
    const std::string terminator = ")" + text_.substr(at_ + 1, open - at_ - 1) + "\"";
    const std::size_t close = text_.find(terminator, open);
    if (close == std::string::npos) throw std::runtime_error("unterminated raw literal");
    const std::size_t stop = close + terminator.size();
    const std::string body = text_.substr(at_, stop - at_);
    const bool narrow = prefix == "R";
    for (const char c : body) {
      if (narrow && static_cast<unsigned char>(c) >= 0x80) {
        throw std::runtime_error("non-ASCII text in a raw literal");
      }
    }
    out_ += body;
    at_ = stop;
  }

  const std::string& text_;
  std::string out_;
  std::size_t at_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: cp932_literals INPUT OUTPUT\n";
    return 2;
  }
  std::ifstream input(argv[1], std::ios::binary);
  if (!input) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
  std::string rewritten;
  try {
    rewritten = Rewriter(text).Run();
  } catch (const std::exception& error) {
    std::cerr << argv[1] << ": " << error.what() << "\n";
    return 1;
  }
  std::ofstream output(argv[2], std::ios::binary | std::ios::trunc);
  output << rewritten;
  return output.good() ? 0 : 1;
}
