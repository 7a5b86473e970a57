// One file encryption from the window's logic with the real formats: Tea, password "secret".
#include <cstdio>

#include "app/main_form.h"
#include "jobs/formats.h"
#include "testing/fake_toolkit.h"
using namespace encdec;
using namespace encdec::app;
int main(int argc, char** argv) {
  // Without a path argument it exits with 2 before building anything.
  if (argc < 2) return 2;
  fake::FakeToolkit toolkit;
  MainForm form(toolkit, Formats(), 1);
  toolkit.texts = {
      {Control::kInputText, u""}, {Control::kOutputText, u""}, {Control::kPassword, u"secret"}};
  form.Load();
  // The list index is the format's position plus one; tea stays 0 when no format is named Tea.
  int tea = 0;
  for (std::size_t i = 0; i < Formats().size(); ++i)
    if (Formats()[i].item == "Tea") tea = int(i) + 1;
  toolkit.SetListIndex(tea);
  // The path from the first argument is queued as the answer to the file prompt the encrypt click
  // raises.
  toolkit.open_answers = {std::filesystem::path(argv[1])};
  toolkit.Click(Control::kEncryptFile);
  // The status is read only after the background work has finished.
  toolkit.FinishBackground();
  std::printf("%s\n", std::string(toolkit.status.begin(), toolkit.status.end()).c_str());
  return 0;
}
