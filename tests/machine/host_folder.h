#pragma once
// The file tests' fixture: a fresh machine, its folder seen from the host
// (DOS's files, the tools' outputs). Names are UTF-8, on Windows too.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "machine/machine.h"
#include "machine/sim/sim.h"
#include "machine/utf8_paths.h"

class HostFolder : public ::testing::Test {
protected:
    void SetUp() override { sim::reset(); }

    std::string hostFile(const std::string& name) { return sim::directory() + "/" + name; }
    std::filesystem::path hostPath(const std::string& name) { return utf8Path(hostFile(name)); }
    void writeHost(const std::string& name, const std::string& bytes) {
        std::ofstream(hostPath(name), std::ios::binary) << bytes;
    }
    std::string readHost(const std::string& name) {
        std::ifstream in(hostPath(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Write permission taken away or given back: the read-only attribute on Windows.
    void setReadOnly(const std::string& name, bool readOnly) {
        using std::filesystem::perms;
        std::filesystem::permissions(
            hostPath(name), perms::owner_write | perms::group_write | perms::others_write,
            readOnly ? std::filesystem::perm_options::remove : std::filesystem::perm_options::add);
    }
    std::set<std::string> hostNames() {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(utf8Path(sim::directory())))
            names.insert(utf8Name(entry.path().filename()));
        return names;
    }
    std::string readAll(uint16_t handle) {
        char buffer[256];
        uint16_t done = 0;
        EXPECT_EQ(dosReadFile(handle, buffer, sizeof buffer, done), 0);
        return std::string(buffer, done);
    }
};

// The DOS file services' tests, in the files of every host and of one.
class DosFiles : public HostFolder {};
