// How a script's address list becomes race entries: splitting at ";" and the checks on each "host:port".
#include "net/SocketConnector.h"
#include "net/SocketIo.h"
#include <gtest/gtest.h>

namespace {

// A ";" at the very end adds no entry, but a leading or doubled one gives an empty entry, and
// spaces are kept. Splitting judges nothing; the empty and padded pieces are left for
// parseEntry().
TEST(SocketEntries, SplitAtSemicolons) {
    using List = std::vector<std::string>;
    const struct {
        const char* text;
        List entries;
    } rows[] = {
        {"", {}},
        {"a:1", {"a:1"}},
        {"a:1;b:2", {"a:1", "b:2"}},
        {"a:1;b:2;", {"a:1", "b:2"}},
        {";a:1", {"", "a:1"}},
        {"a:1;;b:2", {"a:1", "", "b:2"}},
        {" a:1 ; b:2", {" a:1 ", " b:2"}},
    };
    for (const auto& row : rows) EXPECT_EQ(SocketConnector::splitEntries(row.text), row.entries) << row.text;
}

// Without DNS only dotted addresses pass, so localhost needs useDns. The port is read from its
// leading digits and must lie in 1 to 65535: "7000abc" and "7000:1" both give 7000, while 0, 65536
// and a number too long for an int are refused.
TEST(SocketEntries, UsableEntriesAndTheReasonsOthersAreSkipped) {
    const struct {
        const char* entry;
        bool useDns;
        bool usable;
        const char* host;
        int port;
    } rows[] = {
        {"127.0.0.1:7000", false, true, "127.0.0.1", 7000},
        {"1.2.3.4:7000", false, true, "1.2.3.4", 7000},
        {"10.0.0.1:65535", false, true, "10.0.0.1", 65535},
        {"10.0.0.1:7000abc", false, true, "10.0.0.1", 7000},
        {"localhost:7000", false, false, "", 0},
        {"localhost:7000", true, true, "localhost", 7000},
        {"server-one", true, false, "", 0},
        {"server-one:", true, false, "", 0},
        {"server-one:-1", true, false, "", 0},
        {"server-one:abc", true, false, "", 0},
        {"server-one:0", true, false, "", 0},
        {"server-one:65536", true, false, "", 0},
        {"server-one:99999999999999999999", true, false, "", 0},
        {":7000", true, false, "", 0},
        {"", true, false, "", 0},
        {"10.0.0.1:7000:1", false, true, "10.0.0.1", 7000},
    };
    for (const auto& row : rows) {
        SocketConnector::Entry e;
        std::string why;
        bool usable = SocketConnector::parseEntry(row.entry, row.useDns, &e, &why);
        EXPECT_EQ(usable, row.usable) << row.entry << " dns=" << row.useDns;
        // Refused rows hold only fillers for host and port, so those are compared for usable
        // entries alone; a refusal must give its reason instead.
        if (usable) {
            EXPECT_EQ(e.host, row.host) << row.entry;
            EXPECT_EQ(e.port, row.port) << row.entry;
        } else {
            EXPECT_FALSE(why.empty()) << row.entry;
        }
    }
}

// Peer text in a log line: nothing that ends the line or drives a terminal gets through raw.
TEST(LogText, ControlCharactersAndBrokenUtf8AreEscaped) {
    // A backslash is doubled so that real text cannot pass for an escape. The literal with \x9b is
    // split before "2J" because a hex escape would otherwise take the 2 as another digit.
    const struct {
        std::string text;
        std::string shown;
    } rows[] = {
        {"alpha beta", "alpha beta"},
        {"a\\b", "a\\\\b"},
        {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        {std::string("z\0y", 3), "z\\x00y"},
        {"line\r\nFAKE\x07\x7f", "line\\x0d\\x0aFAKE\\x07\\x7f"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"\xc2\x9b" "2J", "\\xc2\\x9b2J"},              // C1 control (8-bit CSI)
        {"\xff\xfe", "\\xff\\xfe"},                     // not UTF-8
        {"\xe2\x82", "\\xe2\\x82"},                     // cut short
        {"\xc0\x80", "\\xc0\\x80"},                     // overlong zero
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},            // surrogate
    };
    // The label is the escaped form, so a failing row does not print raw control characters
    // itself.
    for (const auto& row : rows) EXPECT_EQ(sockio::printable(row.text), row.shown) << row.shown;
}

} // namespace
