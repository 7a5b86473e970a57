/*
 * Runs one file job or one text transformation on the worker thread. It records the outcome, or
 * the failure in the window's wording, for the window to read after the worker returns.
 */
#include "app/file_work.h"

#include <new>

#include "app/failure_words.h"
#include "app/shown_text.h"
#include "jobs/batch.h"
#include "jobs/text_job.h"

namespace encdec::app {

void FileWork::Run() {
  try {
    JobSettings settings;
    settings.password = &forms;
    // settings points into this object, so it is valid only while Run runs.
    if (age) settings.age = &*age;
    RunJob(job, settings, observer);
    outcome = Outcome::kDone;
  } catch (const Cancelled&) {
    outcome = Outcome::kCancelled;
  } catch (const std::bad_alloc&) {
    outcome = Outcome::kFailed;
    message = u"Not enough memory";
  } catch (const std::exception& e) {
    outcome = Outcome::kFailed;
    message = ShownMessage(e);
    refused = !KeySetBefore(e);
    cause = ShownText(LikelyCause(e, job.direction));
    advice = Advice(e, job.direction, false);
  } catch (...) {
    outcome = Outcome::kFailed;
    message = u"Unknown error";
  }
}

void TextWork::Run() {
  try {
    result = keys ? RunAgeTextJob(dir, *keys, text) : RunTextJob(dir, *cipher, text, password);
  } catch (...) {
    // The exception is stored as it is, for the window to deal with.
    error = std::current_exception();
  }
}

}  // namespace encdec::app
