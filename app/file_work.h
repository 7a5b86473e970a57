#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "jobs/age_settings.h"
#include "jobs/codec.h"
#include "jobs/job.h"
#include "secure/secret.h"
#include "text/password.h"

namespace encdec::app {

// One file job, shared by the window and the worker thread. The worker
// writes the outcome; the window reads it after the worker has returned.
struct FileWork {
  enum class Outcome { kDone, kCancelled, kFailed };

  Job job;
  // The password the job's object is keyed with: the box's, or the one the
  // current choice last received; and its forms, made once for the job.
  SecretText password;
  PasswordForms forms;
  JobObserver observer;
  std::atomic<bool> cancel{false};
  // Set once the first piece is done: the cipher's stream is open, so a
  // non-empty password has become the object's key.
  std::atomic<bool> key_applied{false};
  // The worker's own: the input's length and the last percentage sent.
  std::uint64_t size = 0;
  int percent_sent = -1;

  // Run with the list's algorithm, not one the file was identified as.
  bool of_the_list = true;
  // What an age job encrypts to and decrypts with: the chosen keys, or the
  // password as passphrase.
  std::optional<AgeSettings> age;
  bool age_keys = false;

  Outcome outcome = Outcome::kDone;
  std::u16string message;
  bool refused = false;  // refused before any work, the message in plain words
  std::u16string cause;
  std::u16string advice;

  // On the worker thread: runs the job and notes how it went.
  void Run();
};

// A text for age, transformed on the worker thread: scrypt takes about a
// second, which the window would otherwise stand still for.
struct TextWork {
  Direction dir = Direction::kEncrypt;
  std::shared_ptr<Cipher> cipher;
  // The chosen keys rather than the passphrase, when there are any.
  std::optional<AgeSettings> keys;
  std::u16string text;
  PasswordForms password;
  std::u16string result;
  std::exception_ptr error;
  std::atomic<bool> cancelled{false};

  // On the worker thread.
  void Run();
};

}  // namespace encdec::app
