// The export set each adapter library must have, from the lists in kvs_exports.h.
//
//   print_exports kvsdk|hcsdk
//       prints the library's export names as built for this platform, one a line, sorted
//       bytewise (as LC_ALL=C sort);
//   print_exports --check-def kvsdk|hcsdk FILE.def
//       compares the names exported by the library's Windows module-definition file with
//       its Windows export set and lists what is missing, extra or listed twice.
//
// Exit status: 0 as expected, 1 mismatch, 2 usage or unreadable file.
#include "contract/kvs_exports.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char *const kSharedNames[] = {KVS_SHARED_EXPORTS(KVS_EXPORT_NAME_STRING)};
const char *const kMouseClickName[] = {KVS_MOUSECLICK_EXPORT(KVS_EXPORT_NAME_STRING)};
const char *const kKvsdkOnlyNames[] = {KVS_KVSDK_ONLY_EXPORTS(KVS_EXPORT_NAME_STRING)};

// The export names of a library as built for this platform, or as its Windows .def file
// must list them (hcsdk's KVS_MouseClick differs between the two).
bool expectedExports(const std::string &library, bool forDefFile,
                     std::vector<std::string> &names)
{
    names.assign(std::begin(kSharedNames), std::end(kSharedNames));
    if (library == "kvsdk") {
        names.insert(names.end(), std::begin(kMouseClickName), std::end(kMouseClickName));
        names.insert(names.end(), std::begin(kKvsdkOnlyNames), std::end(kKvsdkOnlyNames));
    } else if (library == "hcsdk") {
        names.push_back(forDefFile ? KVS_HCSDK_MOUSECLICK_DECORATED
                                   : KVS_HCSDK_MOUSECLICK_SYMBOL);
    } else {
        return false;
    }
    std::sort(names.begin(), names.end());
    return true;
}

// Export names of a module-definition file: the lines of its EXPORTS section, each
// "name[=internal] [@ordinal] [NONAME|DATA|PRIVATE]"; ';' starts a comment.
bool readDefExports(const std::string &path, std::vector<std::string> &names)
{
    std::ifstream in(path);
    if (!in) {
        return false;
    }
    bool inExports = false;
    std::string line;
    while (std::getline(in, line)) {
        const std::string::size_type comment = line.find(';');
        if (comment != std::string::npos) {
            line.erase(comment);
        }
        std::istringstream words(line);
        std::string first;
        if (!(words >> first)) {
            continue;
        }
        if (first == "EXPORTS") {
            inExports = true;
            continue;
        }
        if (first == "LIBRARY" || first == "NAME" || first == "DESCRIPTION"
            || first == "VERSION" || first == "HEAPSIZE" || first == "STACKSIZE"
            || first == "SECTIONS") {
            inExports = false;
            continue;
        }
        if (inExports) {
            names.push_back(first.substr(0, first.find('=')));
        }
    }
    return true;
}

int checkDef(const std::string &library, const std::string &path)
{
    std::vector<std::string> expected;
    if (!expectedExports(library, true, expected)) {
        std::cerr << "unknown library: " << library << '\n';
        return 2;
    }
    std::vector<std::string> listed;
    if (!readDefExports(path, listed)) {
        std::cerr << "cannot read " << path << '\n';
        return 2;
    }
    std::map<std::string, int> counts;
    for (const std::string &name : listed) {
        ++counts[name];
    }
    int problems = 0;
    for (const std::string &name : expected) {
        if (counts.count(name) == 0) {
            std::cout << path << ": missing " << name << '\n';
            ++problems;
        }
    }
    for (const auto &entry : counts) {
        if (!std::binary_search(expected.begin(), expected.end(), entry.first)) {
            std::cout << path << ": not an export of " << library << ": " << entry.first << '\n';
            ++problems;
        }
        if (entry.second > 1) {
            std::cout << path << ": listed " << entry.second << " times: " << entry.first << '\n';
            ++problems;
        }
    }
    if (problems != 0) {
        return 1;
    }
    std::cout << path << ": the " << expected.size() << " exports of " << library << '\n';
    return 0;
}

int usage()
{
    std::cerr << "usage: print_exports kvsdk|hcsdk\n"
                 "       print_exports --check-def kvsdk|hcsdk FILE.def\n";
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 2) {
        std::vector<std::string> names;
        if (!expectedExports(argv[1], false, names)) {
            return usage();
        }
        for (const std::string &name : names) {
            std::cout << name << '\n';
        }
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "--check-def") == 0) {
        return checkDef(argv[2], argv[3]);
    }
    return usage();
}
