/*
 * Runs the window's folder batch on RC4 files in three passes and checks the counts it reports and
 * what it leaves on disk. Two letters are encrypted under one password, and their originals are
 * removed. A plain file is added, and the folder is then decrypted under a wrong password, the
 * right one, and the right one again.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/batch_work.h"
#include "ciphers/registry.h"
#include "jobs/job.h"
#include "testing/sandbox.h"

namespace encdec::app {
namespace {

namespace fs = std::filesystem;

std::string Letter() {
  std::string text;
  while (text.size() < 600)
    text += "A letter kept for years, line " + std::to_string(text.size()) + ".\n";
  return text;
}

BatchSummary RunFolder(Direction direction, const Algorithm& algorithm, const fs::path& folder,
                       std::u16string_view password) {
  // Plans one batch over the single folder and ignores the progress callback.
  BatchWork work(PlanBatch(direction, algorithm, {folder}), algorithm, PasswordForms(password), 2);
  work.Run([](int) {});
  return work.Summary();
}

// The window's folder Decrypt judges as the command line does: RC4 under a
// wrong password writes nothing, a plain file is skipped as not encrypted,
// and a second run leaves its own ".DECRYPTED" results alone.
TEST(WindowBatch, DecryptionIsJudgedAndNeverReadsItsOwnResults) {
  testing::Sandbox box;
  box.Folder("f");
  const Algorithm& rc4 = *FindAlgorithm("RC4");
  for (const char* name : {"f/a.txt", "f/b.txt"}) box.Write(name, Letter());
  ASSERT_EQ(RunFolder(Direction::kEncrypt, rc4, box.Root() / "f", u"right").done, 2u);
  // With the plain originals gone, the folder holds just the two .ENCRYPTED files and plain.txt.
  fs::remove(box.Root() / "f" / "a.txt");
  fs::remove(box.Root() / "f" / "b.txt");
  box.Write("f/plain.txt", Letter());

  // The tree is snapshotted before the wrong-password run to show that the run writes nothing.
  const auto before = box.Snapshot();
  BatchSummary wrong = RunFolder(Direction::kDecrypt, rc4, box.Root() / "f", u"wrong");
  EXPECT_EQ(wrong.done, 0u);
  // Both encrypted files fail, and plain.txt counts as skipped, not as failed.
  EXPECT_EQ(wrong.failed, 2u);
  EXPECT_EQ(wrong.skipped_kinds["not encrypted"], 1u);
  EXPECT_EQ(box.Snapshot(), before) << "a wrong password writes nothing";

  BatchSummary right = RunFolder(Direction::kDecrypt, rc4, box.Root() / "f", u"right");
  EXPECT_EQ(right.done, 2u);
  EXPECT_EQ(right.failed, 0u);
  EXPECT_EQ(SummaryText(right, 0), "2 done, 0 failed, 1 skipped (1 not encrypted)");
  const auto decrypted = box.Snapshot();
  // This third run meets the .DECRYPTED files of the second; an unchanged file count shows that no
  // new results were made from them.
  BatchSummary again = RunFolder(Direction::kDecrypt, rc4, box.Root() / "f", u"right");
  EXPECT_EQ(again.failed, 0u) << "the .DECRYPTED results are not taken again";
  EXPECT_EQ(box.Snapshot().size(), decrypted.size());
}

}  // namespace
}  // namespace encdec::app
