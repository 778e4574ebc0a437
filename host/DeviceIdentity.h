// The user's interface language and an anonymous machine identifier for the development menus and usage events.
#pragma once
#include <string>

class DeviceIdentity {
public:
    // Created and resolved on first use.
    static DeviceIdentity* getInstance();

    void resolve();
    std::string uiLanguage() const { return _uiLanguage; }
    std::string machineGuid() const { return _machineGuid; }

    // From the locale variables LANGUAGE, LC_ALL, LC_MESSAGES and LANG, the first
    // that names a language; the language stays as it was when none does.
    void loadUiLanguage();
    // The first Ethernet adapter's address; without one, a value derived from the
    // system's machine id; only when that too is missing, a fixed text.
    std::string ensureMachineGuid();

    // "en_US.UTF-8" -> "en-US"; "" for the C/POSIX locale or an empty name.
    static std::string languageFromLocaleName(const std::string& localeName);
    // "guid-" and 16 hexadecimal digits hashed from the machine-id file's first
    // line, so that the id differs per machine without exposing the machine id
    // itself; "" when the file is missing or empty.
    static std::string guidFromMachineIdFile(const std::string& path);

    static constexpr const char* kFixedGuid = "guid-fixed-1234567890";

private:
    DeviceIdentity() = default;

    std::string _uiLanguage = "en";
    std::string _machineGuid;
};

// Fills the text with the first wired Ethernet adapter's hardware address as
// "%02X-%02X-%02X-%02X-%02X-%02X"; false when there is none.
bool readEthernetMacAddress(std::string& address);
// The address format used by readEthernetMacAddress.
std::string formatMacAddress(const unsigned char bytes[6]);
