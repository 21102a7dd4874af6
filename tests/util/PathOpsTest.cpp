/*
 * Runs tables of paths through the four helpers that add, remove, join at or split at a backslash.
 * They work on the text alone, so no row needs a file or drive to exist. Outputs that a helper
 * fills start as "poison", to show that the old content is replaced.
 */
#include <gtest/gtest.h>

#include "util/PathOps.h"

namespace {

struct BackslashCase
{
    const char* in;
    int keepRoot;
    const char* out;
};

TEST(PathOps, RemoveTrailingBackslash)
{
    // At most one backslash goes, so two at the end leave one. With keepRoot a bare drive comes
    // out as its root, even when "C:" came in without a backslash; without it "C:\" becomes "C:".
    const BackslashCase cases[] = {
        {"C:\\A\\", 1, "C:\\A"},   {"C:\\", 1, "C:\\"},   {"C:", 1, "C:\\"},
        {"\\", 1, ""},             {"", 1, ""},           {"C:\\A\\\\", 1, "C:\\A\\"},
        {"C:\\", 0, "C:"},         {"C:\\A", 1, "C:\\A"}, {"x:\\", 1, "x:\\"},
    };
    for (const BackslashCase& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.in + "\" keepRoot " + (c.keepRoot ? "1" : "0"));
        CString path("poison");
        path = c.in;
        RemoveTrailingBackslash(path, c.keepRoot);
        EXPECT_STREQ(c.out, path) << "row \"" << c.in << "\" keepRoot " << c.keepRoot;
    }
}

TEST(PathOps, AppendBackslash)
{
    // Empty text stays empty, since a backslash alone would name the root of the current drive.
    const char* cases[][2] = {
        {"", ""}, {"C:", "C:\\"}, {"C:\\A", "C:\\A\\"}, {"C:\\A\\", "C:\\A\\"}, {"\\\\s\\x", "\\\\s\\x\\"},
    };
    for (auto& c : cases) {
        CString path(c[0]);
        EXPECT_STREQ(c[1], AppendBackslash(path)) << "row \"" << c[0] << "\"";
    }
}

TEST(PathOps, JoinPath)
{
    const char* cases[][3] = {
        {"C:\\A", "B", "C:\\A\\B"}, {"C:\\A\\", "B", "C:\\A\\B"}, {"", "B", "B"}, {"C:\\", "RVREG.INI", "C:\\RVREG.INI"},
    };
    for (auto& c : cases) {
        CString out("poison");
        JoinPath(out, c[0], c[1]);
        EXPECT_STREQ(c[2], out) << "row \"" << c[0] << "\" + \"" << c[1] << "\"";
    }
}

TEST(PathOps, SplitPath)
{
    // The cut falls after the last backslash, or after the colon when there is none. Arguments are
    // not recognised: the last row is cut inside "/x C:\B".
    const char* cases[][3] = {
        {"C:\\A\\B.TXT", "C:\\A\\", "B.TXT"},
        {"C:B.TXT", "C:", "B.TXT"},
        {"B.TXT", "", "B.TXT"},
        {"C:\\A\\", "C:\\A\\", ""},
        {"", "", ""},
        {"C:\\A\\run.exe /x C:\\B", "C:\\A\\run.exe /x C:\\", "B"},
    };
    for (auto& c : cases) {
        CString dir("poison"), name("poison");
        SplitPath(c[0], &dir, &name);
        EXPECT_STREQ(c[1], dir) << "row \"" << c[0] << "\"";
        EXPECT_STREQ(c[2], name) << "row \"" << c[0] << "\"";
        CString onlyDir("poison");
        SplitPath(c[0], &onlyDir, nullptr);
        EXPECT_STREQ(c[1], onlyDir) << "row \"" << c[0] << "\" without a name output";
    }
}

} // namespace
