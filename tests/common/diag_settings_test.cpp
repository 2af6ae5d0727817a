// The diagnostic sink and settings lookup.
#include <gtest/gtest.h>

#include <QFile>
#include <string>
#include <vector>

#include "common/diag.h"
#include "common/settings.h"

namespace {

// Checks that the diagnostic capture gets each line as written or formatted, and that a setting
// resolves from environment, then file, then default. The capture's user pointer carries the
// test's vector, to which each line is appended as a copy.
void Collect(const char* text, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(text); }

TEST(Diag, CaptureSeesLinesExactlyAndPrintfCutsAt255) {
  std::vector<std::string> lines;
  kvs::diag::SetCapture(&Collect, &lines);
  kvs::diag::Line("ConnectChanel\n");
  kvs::diag::Printf("login %d of %s", 7, "x");
  kvs::diag::Printf("%s", std::string(400, 'a').c_str());
  // Ends the capture while the vector still exists; the line after it must not arrive, so the
  // count stays 3.
  kvs::diag::SetCapture(nullptr, nullptr);
  kvs::diag::Line("not captured");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "ConnectChanel\n");
  EXPECT_EQ(lines[1], "login 7 of x");
  EXPECT_EQ(lines[2], std::string(255, 'a'));
}

TEST(Settings, EnvironmentBeatsFileBeatsDefault) {
  const kvs::SettingDef def{"test/value", "KVS_TEST_SETTING_VALUE", "fallback"};
  qunsetenv("KVS_TEST_SETTING_VALUE");
  QFile::remove(kvs::SettingsFilePath());
  EXPECT_EQ(kvs::ReadSetting(def), "fallback");
  {
    // The inner scope closes the file, flushing its buffer before the setting is read.
    QFile file(kvs::SettingsFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[test]\nvalue=from-file\n");
  }
  EXPECT_EQ(kvs::ReadSetting(def), "from-file");
  // The file still holds its value, so this proves precedence.
  qputenv("KVS_TEST_SETTING_VALUE", "from-env");
  EXPECT_EQ(kvs::ReadSetting(def), "from-env");
  qunsetenv("KVS_TEST_SETTING_VALUE");
  QFile::remove(kvs::SettingsFilePath());

  // Above 4294967295, so a cut to 32 bits would show.
  const kvs::SettingDef number{"test/number", "KVS_TEST_SETTING_NUMBER", "5928174063"};
  EXPECT_EQ(kvs::ReadSettingNumber(number), 5928174063LL);
  // Text that is no number yields the default, not 0.
  qputenv("KVS_TEST_SETTING_NUMBER", "abc");
  EXPECT_EQ(kvs::ReadSettingNumber(number), 5928174063LL);
  qunsetenv("KVS_TEST_SETTING_NUMBER");
}

}  // namespace
