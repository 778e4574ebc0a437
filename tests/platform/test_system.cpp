// System services with observable results: the machine id handed to scripts.
#include "platform/System.h"
#include <gtest/gtest.h>
#include <fstream>
#include <regex>

namespace {

// The pattern wants upper-case hex in groups of 8, 4, 4, 4 and 12. An empty id gives an empty
// string, not the UUID of nothing.
TEST(MachineId, OnlyAnApplicationSpecificUuidOfTheMachineIdLeaves) {
    const std::string id = "0123456789abcdef0123456789abcdef";
    const std::string uuid = platform::uuidFromMachineId(id);
    EXPECT_TRUE(std::regex_match(uuid, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"))) << uuid;
    EXPECT_EQ(uuid, platform::uuidFromMachineId(id)) << "stable";
    EXPECT_NE(uuid, platform::uuidFromMachineId("fedcba9876543210fedcba9876543210"));
    EXPECT_EQ(platform::uuidFromMachineId(""), "");
    // No run of the id's own characters survives in it.
    std::string lower;
    for (char c : uuid) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // An id merely cut into groups would show 01234567 unbroken in its first group, before any
    // hyphen.
    EXPECT_EQ(lower.find("01234567"), std::string::npos);
}

TEST(MachineId, TheMachineIdFileNeverComesBackAsItIs) {
    std::ifstream in("/etc/machine-id");
    std::string raw;
    // With no file or an empty first line there is nothing to compare, so the case is skipped, not
    // failed.
    if (!std::getline(in, raw) || raw.empty()) GTEST_SKIP() << "no /etc/machine-id";
    EXPECT_NE(platform::machineUuid(), raw);
}

TEST(Fnv1a64, KnownValues) {
    EXPECT_EQ(platform::fnv1a64(""), 0xcbf29ce484222325ULL);
    // One byte, one round: the basis xor 0x61, then times the FNV prime, modulo 2^64.
    EXPECT_EQ(platform::fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
}

} // namespace
