// The user's interface language and an anonymous machine identifier for the development menus and usage events.
#include "host/DeviceIdentity.h"
#include "platform/System.h"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if_arp.h>
#include <sys/socket.h>
#include <sys/stat.h>

DeviceIdentity* DeviceIdentity::getInstance() {
    static DeviceIdentity* instance = [] {
        auto* identity = new DeviceIdentity();
        identity->resolve();
        return identity;
    }();
    return instance;
}

void DeviceIdentity::resolve() {
    loadUiLanguage();
    ensureMachineGuid();
}

std::string DeviceIdentity::languageFromLocaleName(const std::string& localeName) {
    // LANGUAGE may list several, "de_DE:en"; the first is preferred.
    std::string name = localeName.substr(0, localeName.find(':'));
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") return "";
    for (char& c : name)
        if (c == '_') c = '-';
    return name;
}

void DeviceIdentity::loadUiLanguage() {
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value) continue;
        std::string language = languageFromLocaleName(value);
        if (!language.empty()) {
            _uiLanguage = language;
            return;
        }
    }
}

std::string DeviceIdentity::guidFromMachineIdFile(const std::string& path) {
    std::ifstream in(path);
    std::string id;
    if (!in || !std::getline(in, id) || id.empty()) return "";
    // FNV-1a over an application-specific prefix: the system's id must not be
    // handed out as it is (others use it as a secret), but ours must stay stable.
    char text[32];
    std::snprintf(text, sizeof(text), "guid-%016llx", platform::fnv1a64("gamehost-simulator/" + id));
    return text;
}

std::string DeviceIdentity::ensureMachineGuid() {
    if (_machineGuid.empty()) {
        std::string address;
        if (readEthernetMacAddress(address)) {
            _machineGuid = address;
        } else {
            for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
                _machineGuid = guidFromMachineIdFile(file);
                if (!_machineGuid.empty()) break;
            }
            if (_machineGuid.empty()) _machineGuid = kFixedGuid;
        }
    }
    return _machineGuid;
}

std::string formatMacAddress(const unsigned char bytes[6]) {
    char text[18];
    std::snprintf(text, sizeof(text), "%02X-%02X-%02X-%02X-%02X-%02X", bytes[0], bytes[1], bytes[2], bytes[3],
                  bytes[4], bytes[5]);
    return text;
}

namespace {

bool sysfsEntryExists(const char* interfaceName, const char* entry) {
    struct stat st;
    std::string path = std::string("/sys/class/net/") + interfaceName + "/" + entry;
    return stat(path.c_str(), &st) == 0;
}

// Only an adapter backed by a device keeps its address across boots (bridges,
// veth pairs and ifb devices get random ones); wireless adapters also present
// themselves as Ethernet and are told apart by their sysfs entry.
bool isWiredAdapter(const char* interfaceName) {
    return sysfsEntryExists(interfaceName, "device") && !sysfsEntryExists(interfaceName, "wireless");
}

} // namespace

bool readEthernetMacAddress(std::string& address) {
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool found = false;
    for (struct ifaddrs* it = list; it && !found; it = it->ifa_next) {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_PACKET) continue;
        const auto* link = reinterpret_cast<const struct sockaddr_ll*>(it->ifa_addr);
        if (link->sll_hatype != ARPHRD_ETHER || link->sll_halen != 6) continue;
        bool allZero = true;
        for (int i = 0; i < 6; ++i) allZero = allZero && link->sll_addr[i] == 0;
        if (allZero || !isWiredAdapter(it->ifa_name)) continue;
        address = formatMacAddress(link->sll_addr);
        found = true;
    }
    freeifaddrs(list);
    return found;
}
