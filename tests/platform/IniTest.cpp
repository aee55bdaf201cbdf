/*
 * Writes a small ini file into a temporary folder before each test, then reads it back through the
 * profile calls and compares the results. Single values mostly go through Read, which makes the
 * call, checks the terminator and returns the text as a string. Section reads call the platform
 * function directly, because their result holds zeros between the lines.
 */
#include "platform/Ini.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/Files.h"
#include "platform/TempFolder.h"

namespace {

class IniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string text =
        "; movies to play at start\r\n"
        "[Movies]\r\n"
        "  Intro = logo.bik , intro.bik \r\n"
        "Quoted=\"  spaced  \"\r\n"
        "Single='x'\r\n"
        "Half=\"open\r\n"
        "NoValue\r\n"
        "Empty=\r\n"
        "\r\n"
        "intro=second wins never\r\n"
        "[ Lights ]\r\n"
        "Hour06 = 1,2,3\r\n"
        "[movies]\r\n"
        "Late=from a repeated section\r\n";
    path = folder / "movie.ini";
    ASSERT_TRUE(plat::WriteWholeFile(path, text.data(), text.size()));
  }
  std::string Read(const char* section, const char* key, const char* def = "dflt", size_t size = 256) {
    // The 0xAA fill gives the terminator check its meaning: a zero at buffer[n], for n below size,
    // can only have been written by the call.
    std::string buffer(size, '\xAA');
    size_t n = plat::ReadProfileString(section, key, def, buffer.data(), size, path.c_str());
    EXPECT_EQ(buffer[n], '\0');
    return buffer.substr(0, n);
  }
  plat::TempFolder folder;
  std::string path;
};

TEST_F(IniTest, KeysAndSectionsMatchIgnoringCaseAndBlanks) {
  EXPECT_EQ(Read("movies", "INTRO"), "logo.bik , intro.bik");
  EXPECT_EQ(Read("LIGHTS", "hour06"), "1,2,3");
  EXPECT_EQ(Read("Movies", "Quoted"), "  spaced  ");
  EXPECT_EQ(Read("Movies", "Single"), "x");
  EXPECT_EQ(Read("Movies", "Half"), "\"open");
  EXPECT_EQ(Read("Movies", "NoValue"), "");
  EXPECT_EQ(Read("Movies", "Empty"), "");
  EXPECT_EQ(Read("Movies", "Late"), "dflt");  // only the first section of a name counts
  EXPECT_EQ(Read("Movies", "Missing"), "dflt");
  // The default is trimmed at its end too.
  EXPECT_EQ(Read("Nope", "Intro", "fallback  "), "fallback");
  EXPECT_EQ(Read("Movies", "Missing", nullptr), "");
  // Without a file, a null buffer of size 0 gives 0, while eight bytes receive the default "d" and
  // give 1.
  EXPECT_EQ(plat::ReadProfileString("Movies", "Intro", "d", nullptr, 0, (folder / "none.ini").c_str()), 0u);
  std::string buffer(8, 'x');
  EXPECT_EQ(plat::ReadProfileString("Movies", "Intro", "d", buffer.data(), 8, (folder / "none.ini").c_str()), 1u);
}

TEST_F(IniTest, LongValuesAreCutToTheBuffer) {
  // Five bytes hold four characters and the terminator; one byte holds the terminator alone.
  EXPECT_EQ(Read("Movies", "Intro", "", 5), "logo");
  EXPECT_EQ(Read("Movies", "Intro", "", 1), "");
}

TEST_F(IniTest, SectionReadGivesTrimmedLinesAndIsCutWithTwoZeros) {
  char buffer[256];
  size_t n = plat::ReadProfileSection("MOVIES", buffer, sizeof buffer, path.c_str());
  // The zeros are added one by one because a zero inside a literal would end the string there. The
  // count includes the zero after the last line, but not the extra one at buffer[n].
  const std::string expected = std::string("Intro = logo.bik , intro.bik") + '\0' + "Quoted=\"  spaced  \"" + '\0' +
                               "Single='x'" + '\0' + "Half=\"open" + '\0' + "NoValue" + '\0' + "Empty=" + '\0' +
                               "intro=second wins never" + '\0';
  ASSERT_EQ(n, expected.size());
  EXPECT_EQ(std::string(buffer, n), expected);
  EXPECT_EQ(buffer[n], '\0');

  char small[12];
  n = plat::ReadProfileSection("Movies", small, sizeof small, path.c_str());
  // Twelve bytes keep ten of text, as the last two are reserved for the closing zeros.
  EXPECT_EQ(n, sizeof small - 2);
  EXPECT_EQ(std::string(small, 10), "Intro = lo");
  EXPECT_EQ(small[10], '\0');
  EXPECT_EQ(small[11], '\0');

  EXPECT_EQ(plat::ReadProfileSection("None", buffer, sizeof buffer, path.c_str()), 0u);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(buffer[1], '\0');
}

}  // namespace
