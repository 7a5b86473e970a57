#include "identify/content_judge.h"

#include <magic.h>

#include <mutex>

#include "error/error.h"
#include "identify/file_signatures.h"
#include "identify/plain_text.h"

namespace encdec {

// A libmagic handle is not safe to share between threads: calls take turns.
struct ContentJudge::Magic {
  magic_t handle = nullptr;
  std::mutex mutex;
};

ContentJudge::ContentJudge() : magic_(std::make_unique<Magic>()) {
  // Text is judged by our own rule, so libmagic's text and encoding tests are
  // off; so is looking inside compressed data.
  magic_->handle = magic_open(MAGIC_MIME_TYPE | MAGIC_NO_CHECK_TEXT | MAGIC_NO_CHECK_ENCODING |
                              MAGIC_NO_CHECK_COMPRESS | MAGIC_ERROR);
  if (magic_->handle == nullptr || magic_load(magic_->handle, nullptr) != 0) {
    const std::string reason = magic_->handle && magic_error(magic_->handle)
                                   ? magic_error(magic_->handle)
                                   : "out of memory";
    if (magic_->handle) magic_close(magic_->handle);
    throw OwnError("Cannot load the file type database (" + reason +
                   "): install the package libmagic-mgc");
  }
}

ContentJudge::~ContentJudge() {
  magic_close(magic_->handle);
}

std::string ContentJudge::MimeType(std::span<const std::uint8_t> bytes) const {
  const std::lock_guard lock(magic_->mutex);
  const char* type = magic_buffer(magic_->handle, bytes.data(), bytes.size());
  return type ? type : "";
}

ContentVerdict ContentJudge::Judge(std::span<const std::uint8_t> bytes, bool truncated) const {
  if (bytes.empty() && !truncated) return {Recognition::kRecognised, "empty", "empty file"};
  // The signature first: it is cheap, and random bytes almost never reach
  // libmagic, which takes a fraction of a millisecond.
  if (const FileType* type = MatchTrustedSignature(bytes)) {
    std::string mime = MimeType(bytes);
    if (type->HasMimeType(mime)) {
      return {Recognition::kRecognised, std::move(mime), std::string(type->name)};
    }
  }
  if (LooksLikeText(bytes, truncated)) {
    const bool enough = RandomTextChance(bytes.size()) <= kTextChanceLimit;
    return {enough ? Recognition::kRecognised : Recognition::kTooShortToTell, "text", "text"};
  }
  return {};
}

}  // namespace encdec
