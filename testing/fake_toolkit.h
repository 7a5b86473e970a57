#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/toolkit.h"

namespace encdec::app::fake {

// A toolkit that records what the window asks of it. Dialog answers are queued
// by the test; background work waits until the test runs it, so the state
// while a file job runs can be looked at.
class FakeToolkit : public Toolkit {
 public:
  struct Box {
    std::u16string text;
    std::u16string title;
    MessageIcon icon;
    std::u16string details = {};  // none unless given
  };
  // The file-open dialog's answer: one file (an empty path for a cancelled
  // dialog), or several.
  struct OpenAnswer {
    OpenAnswer(const std::filesystem::path& file) {  // NOLINT: one file is the usual answer
      if (!file.empty()) files.push_back(file);
    }
    OpenAnswer(std::vector<std::filesystem::path> several) : files(std::move(several)) {}
    std::vector<std::filesystem::path> files;
  };
  struct Question {
    std::u16string text;
    std::u16string title;
  };
  struct FileQuestion {
    std::u16string text;
    bool offer_convert = false;
  };
  struct ReplaceQuestion {
    std::u16string text;
    bool for_all = false;
  };

  std::map<Control, std::u16string> texts;
  std::vector<std::u16string> items;
  int index = -1;
  std::optional<Control> focus;
  std::set<Control> disabled;
  std::vector<Box> boxes;
  std::deque<OpenAnswer> open_answers;  // none left = cancelled
  std::vector<OpenRequest> open_requests;
  FileAction ask_answer = FileAction::kNone;
  std::vector<FileQuestion> asked;
  ReplaceAction replace_answer = ReplaceAction::kCancel;
  std::vector<ReplaceQuestion> replace_asked;
  bool yes_answer = true;
  // What the user does in the "Convert to age" assistant; none set = Cancel.
  std::function<void(ConversionAssistant&)> assistant_answer;
  std::vector<std::vector<std::filesystem::path>> assistant_sources;  // as it opened
  std::vector<std::filesystem::path> opened;  // files opened in the desktop's program
  std::u16string protection;
  // Passphrases typed for key files, in order; none left = Cancel.
  std::deque<std::string> passphrase_answers;
  std::vector<std::u16string> passphrase_prompts;
  std::vector<Question> questions;
  bool progress_visible = false;
  std::vector<int> progress;
  std::u16string status;
  // Called each time the background work posts to the window, while it runs:
  // what a user does meanwhile (a click on Cancel).
  std::function<void()> while_posting;

  void OnClick(Control control, std::function<void()> handler) override {
    clicks_[control] = std::move(handler);
  }
  void OnFilesDropped(
      std::function<void(const std::vector<std::filesystem::path>&)> handler) override {
    drop_ = std::move(handler);
  }
  void OnClose(std::function<void()> handler) override { close_ = std::move(handler); }

  // What a user does: click a control, drop a file or several, close the window.
  void Click(Control control) {
    if (auto it = clicks_.find(control); it != clicks_.end()) it->second();
  }
  void Drop(const std::filesystem::path& file) { Drop(std::vector<std::filesystem::path>{file}); }
  void Drop(const std::vector<std::filesystem::path>& files) {
    if (drop_) drop_(files);
  }
  void Close() {
    if (close_) close_();
  }

  std::u16string Text(Control box) const override {
    auto it = texts.find(box);
    return it == texts.end() ? std::u16string() : it->second;
  }
  void SetText(Control box, const std::u16string& text) override { texts[box] = text; }
  SecretText Password() const override {
    SecretText password;
    password.Assign(Text(Control::kPassword));
    return password;
  }
  void AddItem(const std::u16string& item) override { items.push_back(item); }
  void InsertItem(int at, const std::u16string& item) override {
    items.insert(items.begin() + at, item);
  }
  int ListIndex() const override { return index; }
  void SetListIndex(int i) override {
    index = i;
    Click(Control::kAlgorithmList);
  }
  std::u16string ItemText(int i) const override {
    return i >= 0 && i < static_cast<int>(items.size()) ? items[i] : std::u16string();
  }
  // Chooses the list item with this text, as a user would.
  void SelectItem(const std::u16string& item) {
    int i = 0;
    while (i < static_cast<int>(items.size()) && items[i] != item) ++i;
    SetListIndex(i);
  }
  void SetFocus(Control control) override { focus = control; }
  void SetEnabled(Control control, bool enabled) override {
    if (enabled) {
      disabled.erase(control);
    } else {
      disabled.insert(control);
    }
  }
  void MessageBox(const std::u16string& text, const std::u16string& title, MessageIcon icon,
                  const std::u16string& details) override {
    boxes.push_back({text, title, icon, details});
  }
  std::vector<std::filesystem::path> ShowOpen(const OpenRequest& request) override {
    open_requests.push_back(request);
    if (open_answers.empty()) return {};
    std::vector<std::filesystem::path> answer = open_answers.front().files;
    open_answers.pop_front();
    return answer;
  }
  FileAction AskFileAction(const std::u16string& question, bool offer_convert) override {
    asked.push_back({question, offer_convert});
    return ask_answer;
  }
  ReplaceAction AskReplace(const std::u16string& question, bool for_all) override {
    replace_asked.push_back({question, for_all});
    return replace_answer;
  }
  void ShowConversionAssistant(ConversionAssistant& assistant) override;
  void OpenFile(const std::filesystem::path& file) override { opened.push_back(file); }
  std::optional<SecretBytes> AskPassphraseFromWorker(const std::u16string& prompt) override {
    passphrase_prompts.push_back(prompt);
    if (passphrase_answers.empty()) return std::nullopt;
    const std::string typed = passphrase_answers.front();
    passphrase_answers.pop_front();
    return SecretBytes(typed.begin(), typed.end());
  }
  bool AskYesNo(const std::u16string& text, const std::u16string& title) override {
    questions.push_back({text, title});
    return yes_answer;
  }
  void ShowProgress(bool visible) override { progress_visible = visible; }
  void SetProgress(int percent) override { progress.push_back(percent); }
  void SetStatus(const std::u16string& text) override { status = text; }
  void SetProtection(const std::u16string& text) override { protection = text; }

  void RunInBackground(std::function<void()> work, std::function<void()> done) override {
    work_ = std::move(work);
    done_ = std::move(done);
  }
  void PostToUi(std::function<void()> call) override {
    posted_.push_back(std::move(call));
    if (while_posting) while_posting();
  }
  void WaitForBackground() override {
    if (auto work = std::exchange(work_, nullptr)) work();
  }

  bool WorkPending() const { return work_ != nullptr; }
  // Runs the pending work as the worker thread would, leaving what it posted
  // queued; then RunPosted delivers the posted calls and the completion.
  void RunWork() { WaitForBackground(); }
  void RunPosted() {
    while (!posted_.empty()) {
      auto call = std::move(posted_.front());
      posted_.pop_front();
      call();
    }
    if (auto done = std::exchange(done_, nullptr)) done();
  }
  void FinishBackground() {
    RunWork();
    RunPosted();
  }

 private:
  std::map<Control, std::function<void()>> clicks_;
  std::function<void(const std::vector<std::filesystem::path>&)> drop_;
  std::function<void()> close_;
  std::function<void()> work_;
  std::function<void()> done_;
  std::deque<std::function<void()>> posted_;
};

}  // namespace encdec::app::fake

#include "app/conversion_assistant.h"

namespace encdec::app::fake {

inline void FakeToolkit::ShowConversionAssistant(ConversionAssistant& assistant) {
  assistant_sources.push_back(assistant.sources);
  if (assistant_answer) assistant_answer(assistant);
}

}  // namespace encdec::app::fake
