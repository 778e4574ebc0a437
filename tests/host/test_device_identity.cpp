// Interface language from the locale and the machine identifier's sources.
#include "host/DeviceIdentity.h"
#include "tests/support/TempDir.h"
#include <cstdlib>
#include <gtest/gtest.h>
#include <regex>
#include <string>

namespace {

// Checks how a locale name becomes a language tag, in which order the environment is searched for
// one, and what shapes the machine identifier can take. The conversions are called directly with
// fixed input; the language search and the machine guid go through the shared DeviceIdentity
// instance. The environment belongs to the whole process, so LocaleEnvironment brackets the test
// that changes it.
TEST(DeviceIdentity, LanguageFromLocaleName) {
    struct Row { const char* locale; const char* expected; };
    // The encoding after the dot and the modifier after @ are cut, the underscore becomes a
    // hyphen, and only the first entry of a colon list counts: "pt_BR:en_US:en" gives "pt-BR". For
    // that reason ":en" gives an empty result although a later entry names a language.
    const Row rows[] = {
        {"en_US.UTF-8", "en-US"}, {"zh_CN", "zh-CN"},       {"de_DE@euro", "de-DE"},
        {"sr_RS.UTF-8@latin", "sr-RS"}, {"fr", "fr"},        {"pt_BR:en_US:en", "pt-BR"},
        {"C", ""},                {"POSIX", ""},            {"C.UTF-8", ""},
        {"", ""},                 {":en", ""},
    };
    for (const Row& row : rows) EXPECT_EQ(DeviceIdentity::languageFromLocaleName(row.locale), row.expected) << row.locale;
}

// Sets the four locale variables for one case and puts the old ones back.
class LocaleEnvironment {
public:
    // Whether a variable was set is kept apart from its text, because unset and set to empty are
    // different states to put back.
    LocaleEnvironment() {
        for (int i = 0; i < 4; ++i) {
            const char* v = std::getenv(kNames[i]);
            _had[i] = v != nullptr;
            if (v) _saved[i] = v;
        }
    }
    // Also runs when an ASSERT leaves the test early, so a failing row does not leak its variables
    // into later tests.
    ~LocaleEnvironment() {
        for (int i = 0; i < 4; ++i) {
            if (_had[i])
                setenv(kNames[i], _saved[i].c_str(), 1);
            else
                unsetenv(kNames[i]);
        }
    }
    // Values stand in the order of kNames. A null removes the variable, while "" leaves it set but
    // empty, and the rows test both.
    void set(const char* const values[4]) {
        for (int i = 0; i < 4; ++i) {
            if (values[i])
                setenv(kNames[i], values[i], 1);
            else
                unsetenv(kNames[i]);
        }
    }
    static constexpr const char* kNames[4] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

private:
    bool _had[4] = {};
    std::string _saved[4];
};

TEST(DeviceIdentity, UiLanguageTakesTheFirstVariableThatNamesALanguage) {
    struct Row { const char* name; const char* values[4]; const char* expected; };
    // Each row starts from "xx" so that "kept as it was" is visible.
    const Row rows[] = {
        {"LANGUAGE first", {"ja_JP", "de_DE.UTF-8", "fr_FR", "en_GB"}, "ja-JP"},
        {"LC_ALL next", {nullptr, "de_DE.UTF-8", "fr_FR", "en_GB"}, "de-DE"},
        {"empty LANGUAGE skipped", {"", nullptr, "fr_FR.UTF-8", "en_GB"}, "fr-FR"},
        {"LANG last", {nullptr, nullptr, nullptr, "en_US.UTF-8"}, "en-US"},
        {"C locale skipped", {nullptr, "C", nullptr, "zh_CN.UTF-8"}, "zh-CN"},
        {"nothing usable keeps the language", {nullptr, "POSIX", nullptr, "C.UTF-8"}, "xx"},
        {"nothing set keeps the language", {nullptr, nullptr, nullptr, nullptr}, "xx"},
    };
    LocaleEnvironment environment;
    DeviceIdentity* identity = DeviceIdentity::getInstance();
    const char* const reset[4] = {"xx", nullptr, nullptr, nullptr};
    for (const Row& row : rows) {
        // Without this reset, a row that finds no language would show the result of the row before
        // it and could not be told from one that loaded it.
        environment.set(reset);
        identity->loadUiLanguage();
        ASSERT_EQ(identity->uiLanguage(), "xx");
        environment.set(row.values);
        identity->loadUiLanguage();
        EXPECT_EQ(identity->uiLanguage(), row.expected) << row.name;
    }
}

TEST(DeviceIdentity, MacAddressFormat) {
    const unsigned char bytes[6] = {0x00, 0x1a, 0x2B, 0xc3, 0xFF, 0x09};
    EXPECT_EQ(formatMacAddress(bytes), "00-1A-2B-C3-FF-09");
}

TEST(DeviceIdentity, GuidFromMachineIdIsStablePerMachineAndHidesTheId) {
    testsupport::TempDir dir;
    std::string a = dir.write("a", "4f0c3a2b9d8e47f1a6b5c4d3e2f10987\n");
    std::string b = dir.write("b", "0123456789abcdef0123456789abcdef\n");
    std::string empty = dir.write("e", "");

    std::string guidA = DeviceIdentity::guidFromMachineIdFile(a);
    EXPECT_TRUE(std::regex_match(guidA, std::regex("guid-[0-9a-f]{16}"))) << guidA;
    EXPECT_EQ(guidA, DeviceIdentity::guidFromMachineIdFile(a));
    EXPECT_NE(guidA, DeviceIdentity::guidFromMachineIdFile(b));
    EXPECT_EQ(guidA.find("4f0c3a2b"), std::string::npos);
    EXPECT_NE(guidA, DeviceIdentity::kFixedGuid);
    // An empty file and a missing one both give an empty string, which cannot be mistaken for a
    // guid.
    EXPECT_EQ(DeviceIdentity::guidFromMachineIdFile(empty), "");
    EXPECT_EQ(DeviceIdentity::guidFromMachineIdFile(dir / "missing"), "");
}

TEST(DeviceIdentity, MachineGuidIsResolvedOnceAndHasAKnownShape) {
    DeviceIdentity* identity = DeviceIdentity::getInstance();
    std::string guid = identity->machineGuid();
    // Which of the three shapes comes out depends on the machine that runs the test: a hardware
    // address, a guid made from an id, or the fixed one.
    EXPECT_TRUE(std::regex_match(guid, std::regex("([0-9A-F]{2}-){5}[0-9A-F]{2}|guid-[0-9a-f]{16}")) ||
                guid == DeviceIdentity::kFixedGuid)
        << guid;
    EXPECT_EQ(identity->ensureMachineGuid(), guid);

    std::string address;
    // Where an Ethernet address can be read it must be the guid, so it ranks above the other
    // sources. On a machine without one the check is passed over.
    if (readEthernetMacAddress(address)) {
        EXPECT_EQ(address, guid);
    }
}

} // namespace
