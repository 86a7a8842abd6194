// The library as a host sees it from outside: its exported names, and the
// installed package that a host project finds with find_package(Vornhal).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <unistd.h>

namespace {

// Runs the command through the shell with its standard error joined to standard output, so a
// failing step's messages end up in the returned text. status gets the wait status from pclose,
// which is 0 only for a normal exit with code 0, or -1 when popen itself fails and nothing ran.
std::string runAndRead(const std::string& command, int& status) {
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) {
        status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    // Reads until fread returns 0, which happens at end of output or on a read error; append takes
    // the byte count, so the output is kept as read.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    status = pclose(p);
    return out;
}

// Wraps s in single quotes so that paths holding spaces or other shell characters reach the
// command as one word.
std::string shellQuoted(const std::string& s) {
    return "'" + s + "'";
}

} // namespace

#ifndef __APPLE__
TEST(Package, ExportsExactlyTheInterfaceFunctions) {
    int status = 0;
    // nm -D --defined-only lists only the symbols this shared object defines in its dynamic table;
    // awk keeps the third column, the name.
    std::string symbols = runAndRead(
        "nm -D --defined-only " + shellQuoted(VH_LIBRARY_FILE) + " | awk '{print $3}'", status);
    ASSERT_EQ(status, 0) << symbols;
    std::set<std::string> found;
    // Matches plain interface names or their mangled form, which starts with _Z and the name's
    // length, as in _Z15VornhalDll_Initv; exported names without the VornhalDll_ part are not
    // checked.
    std::regex interface("^(_Z[0-9]+)?VornhalDll_.*");
    size_t start = 0;
    while (start < symbols.size()) {
        // A last line without a trailing newline still counts, because npos is turned into the end
        // of the text.
        size_t end = symbols.find('\n', start);
        if (end == std::string::npos) end = symbols.size();
        std::string name = symbols.substr(start, end - start);
        if (std::regex_match(name, interface)) found.insert(name);
        start = end + 1;
    }
    std::set<std::string> expected = {"_Z15VornhalDll_Initv", "_Z19VornhalDll_Shutdownv"};
    for (const char* name : {"GetPhosvantixDSPs",
                             "GetNextPhosvantixDSP",
                             "Connect",
                             "GetLastError",
                             "LoadBoot",
                             "SetPicture",
                             "SetPictureRGB",
                             "SetGlobalValue",
                             "GetGlobalValue",
                             "SetGlobalValues",
                             "GetGlobalValues",
                             "SetFaderValues",
                             "GetFaderValues",
                             "SetFaderButtons",
                             "GetFaderButtons",
                             "SetSharedVars",
                             "GetSharedVars",
                             "SetDmxOut",
                             "SetGlobalText",
                             "GetEntries",
                             "GetEntryName",
                             "GetAnimationNames",
                             "GetNextAnimationName",
                             "GetCatalogNames",
                             "GetNextCatalogName",
                             "GetPictureNames",
                             "GetNextPictureName",
                             "Goto",
                             "RootMode",
                             "ExeCmd"})
        expected.insert(std::string("VornhalDll_") + name);
    // 30 plain names plus the 2 mangled ones; this catches a repeated or dropped entry in the list
    // above, which the set would otherwise hide.
    ASSERT_EQ(expected.size(), 32u);
    // Init and Shutdown have no plain C names.
    EXPECT_EQ(found, expected);
}
#endif

// Installs the built tree into a fresh prefix, then configures, builds and
// runs a C and a C++ host project that only knows that prefix.
TEST(Package, InstalledPackageServesAHostProject) {
    // mkdtemp fills in the X's in place, so the template must be a writable array; it also creates
    // the directory under the resulting unique name.
    char dirTemplate[] = "/tmp/vornhal-package-XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    std::string root = dirTemplate;
    std::string prefix = root + "/prefix", build = root + "/build";
    int status = 0;
    // Installs the contents of the build tree into prefix, which is the only location the host
    // project is told about below.
    std::string out =
        runAndRead(std::string(VH_CMAKE) + " --install " + shellQuoted(VH_BINARY_DIR) +
                       " --prefix " + shellQuoted(prefix),
                   status);
    ASSERT_EQ(status, 0) << out;

    // The host projects are compiled and linked with these same flags, so a library built with a
    // sanitizer is loaded by executables that carry the same runtime.
    std::string flags = VH_SANITIZE_FLAGS;
    std::string configure =
        std::string(VH_CMAKE) + " -S " + shellQuoted(VH_CONSUMER_DIR) + " -B " +
        shellQuoted(build) + " -G Ninja -DCMAKE_PREFIX_PATH=" + shellQuoted(prefix) +
        " -DCMAKE_C_COMPILER=" + shellQuoted(VH_C_COMPILER) +
        " -DCMAKE_CXX_COMPILER=" + shellQuoted(VH_CXX_COMPILER) +
        " -DCMAKE_C_FLAGS=" + shellQuoted(flags) + " -DCMAKE_CXX_FLAGS=" + shellQuoted(flags) +
        " -DCMAKE_EXE_LINKER_FLAGS=" + shellQuoted(flags);
    out = runAndRead(configure, status);
    ASSERT_EQ(status, 0) << out;
    out = runAndRead(std::string(VH_CMAKE) + " --build " + shellQuoted(build), status);
    ASSERT_EQ(status, 0) << out;

    // The installed library is found through the executables' own run path.
    out = runAndRead(shellQuoted(build + "/consumer_c"), status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("consumer_c ok"), std::string::npos) << out;
    out = runAndRead(shellQuoted(build + "/consumer_cxx"), status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("consumer_cxx ok"), std::string::npos) << out;

    // Reached only when every ASSERT above passed, since a failed ASSERT returns from the test;
    // otherwise the temporary tree stays behind.
    runAndRead("rm -rf " + shellQuoted(root), status);
}
